#pragma once
// A flat tiled world with one car on it, stepped at the game's fixed 0.02 s.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "vehicle/sim/CarParams.h"
#include "vehicle/sim/ChassisBody.h"
#include "vehicle/sim/SimWorld.h"
#include "vehicle/sim/VehicleSettings.h"
#include "vehicle/sim/VehicleSim.h"

namespace kx::test {

inline constexpr float kDt = 0.02f;
inline constexpr const char* kCarNames[] = {"Hatch", "Coupe", "Muscle", "Rally", "Pickup", "Super"};

inline CarParams LoadCar(const std::string& name) {
    CarParams params;
    std::string error;
    const std::string path = std::string(KX_SOURCE_DIR) + "/data/vehicles/" + name + ".json";
    EXPECT_TRUE(LoadCarParamsFile(path, params, error)) << error;
    return params;
}

/// Height of the car frame above flat ground when the car rests at its target positions.
inline float RestHeight(const CarParams& s) {
    const WheelSetup& w = s.front.wheel;
    return w.radius + w.suspensionDistance * (1.0f - w.targetPosition) - s.front.mountHeight;
}

struct CarOnGround {
    SimWorld world;
    VehicleSettings settings;
    CarParams params;
    std::unique_ptr<ChassisBody> chassis;
    std::unique_ptr<VehicleSim> car;

    explicit CarOnGround(const CarParams& s, Vec3 at = {0, 0, 0}, Quat rot = Quat::Identity(),
                         bool ground = true, VehicleOptions options = {})
        : params(s) {
        if (ground) world.AddTiledGround({0, 0, 0}, 600.0f, 100.0f);
        chassis = std::make_unique<ChassisBody>(world.World(), params,
                                                at + Vec3{0, RestHeight(params) + 0.02f, 0}, rot);
        std::string error;
        car = VehicleSim::Create(world.World(), chassis->Body(), params, settings, error, options);
        EXPECT_TRUE(car) << error;
    }

    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) world.Step(kDt);
    }
    /// Moves the car back towards the origin without touching its velocities, so long runs stay
    /// on the ground.
    void KeepOnGround(float radius = 400.0f) {
        btRigidBody& body = chassis->Body();
        btTransform xf = body.getWorldTransform();
        btVector3 p = xf.getOrigin();
        if (std::fabs(p.x()) < radius && std::fabs(p.z()) < radius) return;
        p.setX(std::fmod(p.x(), radius * 0.5f));
        p.setZ(std::fmod(p.z(), radius * 0.5f));
        xf.setOrigin(p);
        body.setWorldTransform(xf);
        body.getMotionState()->setWorldTransform(xf);
    }

    void Settle(float seconds = 1.0f) { Step(static_cast<int>(seconds / kDt)); }

    /// Full throttle on a straight line until the speed is reached; returns the time taken, or
    /// a negative value if it was not reached within `limit` seconds.
    float AccelerateTo(float kmh, float limit = 60.0f) {
        car->controls = {};
        car->controls.throttle = 1.0f;
        for (float t = 0; t < limit; t += kDt) {
            Step();
            KeepOnGround();
            if (car->SpeedKmh() >= kmh) return t + kDt;
        }
        return -1.0f;
    }
};

}  // namespace kx::test
