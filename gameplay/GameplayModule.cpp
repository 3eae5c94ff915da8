#include "core/runtime/TypeBuilder.h"
#include "gameplay/GameplayTypes.h"
#include "gameplay/KX_API.h"
#include "gameplay/KX_PlayerCars.h"
#include "gameplay/KX_Settings.h"
#include "gameplay/PlayerData.h"

namespace kx {

void RegisterGameplayTypes(TypeRegistry& registry) {
    registry.Register<KX_Settings, KX_PlayerCars, PlayerData, KX_API>();
}

}  // namespace kx
