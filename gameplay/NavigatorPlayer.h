#pragma once
// The minimap's marker on a player's car: the cars that carry it are the ones the map shows.
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class NavigatorPlayer : public Component {
    KX_COMPONENT(NavigatorPlayer, Component)
};

}  // namespace kx
