#pragma once
// The main menu's working copy of the accepted nickname. Not saved: the stored "Nickname" is the
// lasting value.
#include <string>

#include "core/runtime/Describe.h"

namespace kx {

class PlayerData {
    KX_TYPE(PlayerData)
    /// The accepted nickname; empty after an invalid entry.
    std::string playerName;
    int flagIndex = 0;
};

}  // namespace kx
