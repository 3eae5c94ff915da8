// Straight-line driving of the shipped cars on flat tiled ground, and the car at rest.
#include <cmath>

#include "CarFixture.h"

namespace kx::test {
namespace {

struct CarBounds {
    const char* name;
    float max0To100;    ///< s, full throttle from rest
    float maxBrake100;  ///< m, full brake from 100 km/h to a stop
};

// Each car's own bounds, the top of its class band, so a slower engine or weaker brakes fail.
constexpr CarBounds kBounds[] = {
    {"Hatch", 11.0f, 42.0f}, {"Coupe", 7.0f, 40.0f},  {"Muscle", 6.0f, 42.0f},
    {"Rally", 5.5f, 41.0f},  {"Pickup", 9.5f, 46.0f}, {"Super", 3.5f, 36.0f},
};

class EachCar : public ::testing::TestWithParam<CarBounds> {};

/// Velocity from the body's displacement over one step (what a player sees move).
Vec3 MovedVelocity(CarOnGround& f) {
    const Vec3 before = f.car->Position();
    f.Step();
    return (f.car->Position() - before) / kDt;
}

}  // namespace

TEST_P(EachCar, ReachesHundredWithinItsBoundAndNeverPassesMaxSpeed) {
    CarOnGround f(LoadCar(GetParam().name));
    f.Settle(0.5f);
    const float t = f.AccelerateTo(100.0f, 20.0f);
    ASSERT_GT(t, 0.0f) << "never reached 100 km/h";
    EXPECT_LE(t, GetParam().max0To100);
    // Keep the throttle down with nitrous burning, long enough to sit at the limiter.
    f.car->SetNitrousEnabled(true);
    f.car->controls.nitrous = true;
    float peak = 0;
    for (int i = 0; i < 3000; ++i) {
        f.Step();
        f.KeepOnGround();
        peak = std::max(peak, f.car->SpeedKmh());
    }
    EXPECT_LE(peak, f.params.maxSpeed);
    EXPECT_GT(peak, f.params.maxSpeed - 5.0f) << "the car should get close to its top speed";
}

TEST_P(EachCar, BrakesFromHundredWithinItsBound) {
    CarOnGround f(LoadCar(GetParam().name));
    f.Settle(0.5f);
    ASSERT_GT(f.AccelerateTo(100.0f, 20.0f), 0.0f);
    const Vec3 start = f.car->Position();
    f.car->controls = {};
    f.car->controls.brake = 1.0f;
    int steps = 0;
    while (f.car->SpeedKmh() > 0.05f && steps < 1000) {
        f.Step();
        ++steps;
    }
    ASSERT_LT(steps, 1000) << "did not stop";
    const Vec3 end = f.car->Position();
    EXPECT_LE(Distance(start, end), GetParam().maxBrake100);
    EXPECT_LT(std::fabs(end.x - start.x), 0.5f) << "braking pulled the car sideways";
}

TEST_P(EachCar, StandingStartNeverJumps) {
    CarOnGround f(LoadCar(GetParam().name));
    f.Settle(1.0f);
    const float restY = f.car->Position().y;
    const float grip = std::max(f.params.front.wheel.grip, f.params.rear.wheel.grip);
    f.car->controls.throttle = 1.0f;
    float maxUp = 0, maxRise = 0;
    float firstAccel = 0;
    for (int i = 0; i < 50; ++i) {
        const float v0 = f.car->SpeedKmh() / 3.6f;
        const Vec3 moved = MovedVelocity(f);
        if (i == 0) firstAccel = (f.car->SpeedKmh() / 3.6f - v0) / kDt;
        maxUp = std::max(maxUp, std::fabs(moved.y));
        maxRise = std::max(maxRise, f.car->Position().y - restY);
    }
    // Grip times gravity is all a tyre can give; the stock raycast vehicle exceeds it by far.
    EXPECT_LE(firstAccel, grip * 9.81f * 1.05f);
    EXPECT_GT(firstAccel, 1.0f) << "the car should move off at once";
    EXPECT_LT(maxUp, 0.15f);
    EXPECT_LT(maxRise, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(ShippedCars, EachCar, ::testing::ValuesIn(kBounds),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Driving, CarAtRestStaysAtRest) {
    CarOnGround f(LoadCar("Coupe"));
    f.Settle(1.0f);
    const Vec3 start = f.car->Position();
    float jitter = 0;
    for (int i = 0; i < 500; ++i) {  // 10 s
        jitter = std::max(jitter, MovedVelocity(f).Length());
        EXPECT_LT(std::fabs(f.car->SpeedKmh()), 0.01f);
    }
    EXPECT_LT(Distance(start, f.car->Position()), 1e-3f);
    EXPECT_LT(jitter, 2e-3f);
    EXPECT_FALSE(f.car->IsDrifting());
}

TEST(Driving, SpeedIsZeroAtRestAndNegativeInReverse) {
    CarOnGround f(LoadCar("Hatch"));
    f.Settle(1.0f);
    EXPECT_NEAR(f.car->SpeedKmh(), 0.0f, 0.01f);
    f.car->controls.throttle = -1.0f;
    f.Settle(3.0f);
    EXPECT_LT(f.car->SpeedKmh(), -15.0f);
    EXPECT_LT(f.car->Position().z, -5.0f) << "reverse must move the car backwards";
    EXPECT_EQ(f.car->Gear(), -1);
    // Forward throttle while rolling back brakes first, then drives forward.
    f.car->controls.throttle = 1.0f;
    f.Settle(4.0f);
    EXPECT_GT(f.car->SpeedKmh(), 15.0f);
}

TEST(Driving, DisabledControlHoldsTheCarOnASlope) {
    const float angle = std::atan(0.15f);  // 15% grade, rising towards +z
    const Quat slope = Quat::AxisAngle({1, 0, 0}, -angle);
    const CarParams params = LoadCar("Pickup");
    CarOnGround f(params, {0, 0, 0}, slope, false);
    f.world.AddStaticBox({20, 0.5f, 40}, {0, -0.5f / std::cos(angle), 0}, slope);
    f.car->controls.controlEnabled = false;
    f.car->controls.throttle = 1.0f;  // ignored while control is off
    f.Settle(1.0f);
    const Vec3 held = f.car->Position();
    f.Settle(10.0f);
    EXPECT_LT(Distance(held, f.car->Position()), 5e-3f);
    EXPECT_NEAR(f.car->SpeedKmh(), 0.0f, 0.05f);
    // Released, the same car rolls back down: the slope is real.
    f.car->controls = {};
    f.Settle(3.0f);
    EXPECT_LT(f.car->SpeedKmh(), -5.0f);
}

TEST(Driving, EngineOffGivesNoDrive) {
    CarOnGround f(LoadCar("Coupe"));
    f.Settle(0.5f);
    f.car->controls.engineRunning = false;
    f.car->controls.throttle = 1.0f;
    f.Settle(2.0f);
    EXPECT_NEAR(f.car->SpeedKmh(), 0.0f, 0.05f);
    EXPECT_EQ(f.car->Rpm(), 0.0f);
}

TEST(Driving, UpgradedTorqueAndBrakesShowOnTheRoad) {
    // Brakes weak enough that the tyres, with ABS, are not yet the limit.
    CarParams params = LoadCar("Hatch");
    params.brakeTorque = 500.0f;
    CarOnGround stock(params);
    CarOnGround tuned(params);
    ASSERT_TRUE(tuned.car->SetMaxEngineTorque(stock.params.maxEngineTorque * 1.5f));
    ASSERT_TRUE(tuned.car->SetBrakeTorque(stock.params.brakeTorque * 2.0f));
    for (CarOnGround* f : {&stock, &tuned}) f->Settle(0.5f);
    // Above 100 km/h the engine, not the tyres, limits the pull.
    const float tStock = stock.AccelerateTo(150.0f), tTuned = tuned.AccelerateTo(150.0f);
    EXPECT_LT(tTuned, tStock * 0.85f);
    float dist[2];
    int k = 0;
    for (CarOnGround* f : {&stock, &tuned}) {
        const Vec3 p = f->car->Position();
        f->car->controls = {};
        f->car->controls.brake = 1;
        f->Settle(8.0f);
        dist[k++] = Distance(p, f->car->Position());
    }
    EXPECT_LT(dist[1], dist[0] * 0.9f);
    std::string error;
    EXPECT_FALSE(tuned.car->SetMaxSpeed(-10.0f, &error));
    EXPECT_NE(error.find("maxSpeed"), std::string::npos) << error;
}

TEST(Driving, OverturnedCarIsPutBackOnItsWheels) {
    const CarParams params = LoadCar("Coupe");
    for (bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "off");
        VehicleOptions options;
        options.autoResetOverturned = automatic;
        options.overturnResetDelay = 2.0f;
        CarOnGround f(params, {0, 1.0f, 0}, Quat::AxisAngle({0, 0, 1}, kPi), true, options);
        f.Settle(1.0f);
        ASSERT_TRUE(f.car->IsOverturned());
        f.Settle(3.0f);
        EXPECT_EQ(f.car->IsOverturned(), !automatic);
        if (!automatic) {
            EXPECT_TRUE(f.car->ResetIfOverturned());
        }
        f.Settle(2.0f);
        EXPECT_FALSE(f.car->IsOverturned());
        EXPECT_EQ(f.car->GroundedWheels(), 4);
    }
}

}  // namespace kx::test
