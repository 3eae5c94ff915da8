#pragma once
// Class-wide state of the vehicle package inside one Game: the handling preset every car reads,
// the active player vehicle and the collision handlers the game modes offer to cars.
#include <functional>
#include <map>
#include <string>

#include "core/runtime/Ref.h"
#include "vehicle/sim/VehicleSettings.h"

namespace kx {

class CarController;
struct Collision;

class VehicleGame {
public:
    /// A game mode's collision handler, called with the car that took the collision.
    using MissionHandler = std::function<void(CarController& car, const Collision& collision)>;

    VehicleSettings settings;
    Ref<CarController> playerVehicle;
    /// Filled by the mission layer, keyed by the game mode's name ("Free", "Parking", ...).
    std::map<std::string, MissionHandler> missionHandlers;
};

}  // namespace kx
