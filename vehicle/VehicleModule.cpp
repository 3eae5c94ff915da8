/*
 * Hands the vehicle package's four component types to the registry in one call.
 */
#include "core/runtime/TypeBuilder.h"
#include "vehicle/CarController.h"
#include "vehicle/CarNetworkSync.h"
#include "vehicle/CarWheel.h"
#include "vehicle/PlayerCarInput.h"
#include "vehicle/VehicleTypes.h"

namespace kx {

void RegisterVehicleTypes(TypeRegistry& registry) {
    registry.Register<CarWheel, CarController, PlayerCarInput, CarNetworkSync>();
}

}  // namespace kx
