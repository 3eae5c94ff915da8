// Car values from any bytes: parsed and checked, or refused with a message, never a crash. A car
// that passes the checks is driven for a second (full throttle, full lock, the handbrake) and
// must stay finite: whatever the checks let through, the physics has to survive.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/JsonFile.h"
#include "vehicle/sim/CarParams.h"
#include "vehicle/sim/ChassisBody.h"
#include "vehicle/sim/SimWorld.h"
#include "vehicle/sim/VehicleSettings.h"
#include "vehicle/sim/VehicleSim.h"

namespace {

void Drive(const kx::CarParams& params) {
    kx::SimWorld world;
    world.AddTiledGround({0, 0, 0}, 100.0f, 50.0f);
    kx::VehicleSettings settings;
    settings.ApplyBehaviourPreset(2);  // the drift preset: locking brakes, no traction control
    const kx::WheelSetup& w = params.front.wheel;
    const float height = w.radius + w.suspensionDistance - params.front.mountHeight + 0.05f;
    kx::ChassisBody chassis(world.World(), params, {0, height, 0});
    std::string error;
    auto car = kx::VehicleSim::Create(world.World(), chassis.Body(), params, settings, error);
    if (!car) __builtin_trap();  // checked values the sim then refuses
    for (int i = 0; i < 50; ++i) {
        car->controls = {};
        car->controls.throttle = 1.0f;
        car->controls.steer = i < 25 ? 1.0f : -1.0f;
        car->controls.handbrake = i >= 20 && i < 30 ? 1.0f : 0.0f;
        world.Step(0.02f);
        const kx::Vec3 p = car->Position();
        if (!std::isfinite(p.x + p.y + p.z) || !std::isfinite(car->SpeedKmh()) ||
            !std::isfinite(car->Rpm()) || !std::isfinite(car->RearSlipAngleDeg())) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kx::Json j;
    std::string error;
    if (!kx::ParseJson(text, "car.json", j, error)) return 0;
    kx::CarParams params;
    if (!kx::CarParamsFromJson(j, params, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    Drive(params);
    return 0;
}
