#pragma once
// The player's profile on disk, shared by the windowed and the headless game.
#include <memory>
#include <string>
#include <vector>

#include "core/prefs/PrefsStore.h"

namespace kx {

struct OpenedProfile {
    std::unique_ptr<PrefsStore> store;  ///< null when it could not be opened
    std::string logFile;                ///< next to the profile
    std::string path;
    /// What opening said (a damaged profile moved aside, entries that read as missing), for the
    /// game's log once the game exists.
    std::string openError;
    std::vector<std::string> warnings;
};

/// `profileDir`/main.db, or the default profile of the game's data home; problems go to stderr.
OpenedProfile OpenProfile(const std::string& profileDir);

}  // namespace kx
