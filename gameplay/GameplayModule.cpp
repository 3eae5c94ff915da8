/*
 * Hands the gameplay classes to the type registry in four batches, grouped by role. A class's
 * Describe() supplies its fields and operations; these lists supply just the class names.
 */
#include "core/runtime/TypeBuilder.h"
#include "gameplay/FreeDriveCarChoice.h"
#include "gameplay/GameplayTypes.h"
#include "gameplay/InPlayUtilities.h"
#include "gameplay/KX_API.h"
#include "gameplay/KX_GameplayManager.h"
#include "gameplay/KX_Minimap.h"
#include "gameplay/KX_PlayerCars.h"
#include "gameplay/KX_PlayerManager.h"
#include "gameplay/KX_Settings.h"
#include "gameplay/KX_UICanvasManager.h"
#include "gameplay/NavigatorPlayer.h"
#include "gameplay/Parkour.h"
#include "gameplay/PlayerData.h"

namespace kx {

// KX_API is a plain class with no instances, listed among the components for its static
// operations. A new gameplay type with a Describe() needs an entry here too.
void RegisterGameplayTypes(TypeRegistry& registry) {
    registry.Register<KX_Settings, KX_PlayerCars, PlayerData, KX_API, FreeDriveCarChoice>();
    registry.Register<NavigatorPlayer, KX_GameplayManager, KX_PlayerManager, KX_UICanvasManager>();
    registry.Register<ParkourManager, RespawnArea, ParkourRespawnManager, ParkourDeadZone,
                      ParkourFinishLine, RespawnButton, KX_Minimap>();
    registry
        .Register<KX_CheckOutOfBounds, KX_NoDriftZone, KX_PlayerNameTag, KX_Prop, KX_VehicleShadow,
                  KX_SetFOVFromAnim, KX_TextToCameraRotation, GetLocalPlayer, PlayerNickname>();
}

}  // namespace kx
