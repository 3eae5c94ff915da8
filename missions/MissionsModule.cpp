/*
 * Adds MissionData to the type registry it is handed.
 */
#include "core/runtime/TypeBuilder.h"
#include "missions/MissionData.h"
#include "missions/MissionTypes.h"

namespace kx {

void RegisterMissionTypes(TypeRegistry& registry) { registry.Register<MissionData>(); }

}  // namespace kx
