/*
 * Collects the modules' type registration functions into one list, which callers put in the game's
 * options before they construct the game.
 */
#include "app/Modules.h"

#include "core/audio/AudioTypes.h"
#include "core/graphics/GraphicsTypes.h"
#include "core/network/NetworkTypes.h"
#include "core/scenephysics/PhysicsTypes.h"
#include "core/ui/UiTypes.h"
#include "frontend/FrontendTypes.h"
#include "gameplay/GameplayTypes.h"
#include "missions/MissionTypes.h"
#include "vehicle/VehicleTypes.h"

namespace kx {

std::vector<std::function<void(TypeRegistry&)>> GameModules() {
    // A new module goes after those whose types it builds on.
    return {RegisterPhysicsTypes,  RegisterAudioTypes,    RegisterUiTypes,
            RegisterNetworkTypes,  RegisterGraphicsTypes, RegisterVehicleTypes,
            RegisterFrontendTypes, RegisterMissionTypes,  RegisterGameplayTypes};
}

}  // namespace kx
