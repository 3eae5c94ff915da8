/*
 * Describes the vehicle components to a type registry, with one builder chain for each. A chain
 * ties a text name to a data member, a computed value or an operation. Fields point straight at
 * members, properties are lambdas that work out their value from the car or its game when called,
 * and static actions belong to no single car. Two small helpers fit values and arguments to the
 * forms the chains use.
 */
#include "vehicle/VehicleTypes.h"

#include "core/runtime/TypeBuilder.h"
#include "vehicle/CarController.h"
#include "vehicle/CarNetworkSync.h"
#include "vehicle/CarWheel.h"
#include "vehicle/PlayerCarInput.h"
#include "vehicle/VehicleGame.h"

namespace kx {

namespace {
// Uses the Vec3 field codec so that velocity and angularVelocity take the JSON form that codec
// writes.
Json VecJson(Vec3 v) { return FieldCodec<Vec3>::Write(v); }

// Lets the spawn action take a scene object in place of a position and a rotation, and passes that
// object's pose on to CarController. The pose is read at once, so the object has to exist at the
// call.
void SpawnPlayerVehicleAt(Game& game, std::string name, GameObject* at) {
    CarController::SpawnPlayerVehicle(game, name, at->Position(), at->Rotation());
}

}  // namespace

// The quoted names are independent of the C++ identifiers: renaming a member leaves its text name
// as it was, while changing the text changes the name a lookup has to use.
void RegisterVehicleTypes(TypeRegistry& reg) {
    TypeBuilder<CarWheel>(reg, "CarWheel")
        .Field("index", &CarWheel::index)
        .Field("radius", &CarWheel::radius)
        .Field("camber", &CarWheel::camber)
        .Field("offset", &CarWheel::offset)
        .Field("suspensionDistance", &CarWheel::suspensionDistance)
        .Field("spring", &CarWheel::spring)
        .Field("damper", &CarWheel::damper)
        .Field("targetPosition", &CarWheel::targetPosition)
        .Field("forceAppPointDistance", &CarWheel::forceAppPointDistance)
        .Field("wheelModel", &CarWheel::wheelModel);

    // Values worked out from the car's state are properties. Their lambdas take a const car and no
    // setter is given with them, so speedKmh or gear can be read here but not set.
    TypeBuilder<CarController>(reg, "CarController")
        .Field("car", &CarController::car)
        .Field("controlEnabled", &CarController::controlEnabled)
        .Field("engineRunning", &CarController::engineRunning)
        .Field("lowBeamOn", &CarController::lowBeamOn)
        .Field("highBeamOn", &CarController::highBeamOn)
        .Field("maxEngineTorque", &CarController::maxEngineTorque)
        .Field("brakeTorque", &CarController::brakeTorque)
        .Field("maxSpeed", &CarController::maxSpeed)
        .Field("steeringAssistAngular", &CarController::steeringAssistAngular)
        .Field("steeringAssistLinear", &CarController::steeringAssistLinear)
        .Field("tractionAssist", &CarController::tractionAssist)
        .Field("nitrousEnabled", &CarController::nitrousEnabled)
        .Field("autoResetOverturned", &CarController::autoResetOverturned)
        .Field("wheels", &CarController::wheels)
        .Field("crashClips", &CarController::crashClips)
        .Field("crashVolume", &CarController::crashVolume)
        .Field("crashMinSpeed", &CarController::crashMinSpeed)
        .Field("hornClips", &CarController::hornClips)
        .Field("carSoundMixerGroup", &CarController::carSoundMixerGroup)
        .Field("hornON", &CarController::hornON)
        .Field("windowsOpen", &CarController::windowsOpen)
        .Field("doorsOpen", &CarController::doorsOpen)
        .Field("hoodOpen", &CarController::hoodOpen)
        .Field("trunkOpen", &CarController::trunkOpen)
        .Property("speedKmh", [](const CarController& c) { return Json(c.SpeedKmh()); })
        .Property("isDrifting", [](const CarController& c) { return Json(c.IsDrifting()); })
        .Property("velocity", [](const CarController& c) { return VecJson(c.Velocity()); })
        .Property("angularVelocity",
                  [](const CarController& c) { return VecJson(c.AngularVelocity()); })
        .Property("rearSlipAngle",
                  [](const CarController& c) {
                      // Sim() can be null, and slip angle, rpm and gear then read 0 instead of
                      // following the pointer.
                      return Json(c.Sim() ? c.Sim()->RearSlipAngleDeg() : 0.0f);
                  })
        .Property("rpm",
                  [](const CarController& c) { return Json(c.Sim() ? c.Sim()->Rpm() : 0.0f); })
        .Property("gear",
                  [](const CarController& c) { return Json(c.Sim() ? c.Sim()->Gear() : 0); })
        .Property("isPlayerVehicle",
                  [](const CarController& c) {
                      // Compares addresses, so within one game at most one car gives true, and
                      // none does while there is no player vehicle.
                      return Json(CarController::PlayerVehicle(c.GetGame()) == &c);
                  })
        .Property("behaviourPreset",
                  [](const CarController& c) {
                      // The preset belongs to the game and not to the car, so all cars of one game
                      // report the same index.
                      return Json(c.GetGame().Get<VehicleGame>().settings.PresetIndex());
                  })
        .Property("crashSoundCount", [](const CarController& c) { return Json(c.crashSoundCount); })
        .Property("lastCrashClip", [](const CarController& c) { return Json(c.lastCrashClip); })
        .Property("lastCrashVolume", [](const CarController& c) { return Json(c.lastCrashVolume); })
        .Action("setAsPlayerVehicle", &CarController::setAsPlayerVehicle)
        .Action("loadStoredStats", &CarController::loadStoredStats)
        .Action("SetMissionInteraction", &CarController::SetMissionInteraction)
        .Action("ChangeWheels", &CarController::ChangeWheels)
        .Action("ResetIfOverturned", &CarController::ResetIfOverturned)
        .Action("SetWheelSetupValue", &CarController::SetWheelSetupValue)
        .StaticAction("applyBehaviourPreset", &CarController::applyBehaviourPreset)
        .StaticAction("SpawnPlayerVehicle", &SpawnPlayerVehicleAt);

    TypeBuilder<PlayerCarInput>(reg, "PlayerCarInput").Order(-10);

    TypeBuilder<CarNetworkSync>(reg, "CarNetworkSync").Field("isMine", &CarNetworkSync::isMine);
}

}  // namespace kx
