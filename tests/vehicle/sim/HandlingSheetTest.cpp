// The cars through the handling test sheet: what a driver feels, held to real-car behaviour.
#include <algorithm>
#include <cmath>

#include "CarFixture.h"
#include "vehicle/sim/HandlingSheet.h"

namespace kx::test {
namespace {

constexpr int kDefaultPreset = 0;
constexpr int kDriftPreset = 2;
constexpr int kStandardPreset = 6;

class EveryCar : public ::testing::TestWithParam<const char*> {};

// The assists steer, brake or cut the drive; none of them corners harder than the tyres can.
TEST_P(EveryCar, SteadyCorneringStaysWithinTheTyresGrip) {
    const CarParams params = LoadCar(GetParam());
    for (int preset : {kDefaultPreset, kStandardPreset}) {
        const HandlingPreset& p = HandlingPresets()[preset];
        const float grip = std::max(params.front.wheel.grip * p.frontGripScale,
                                    params.rear.wheel.grip * p.rearGripScale);
        const float g = SheetSteadyLateralG(params, preset, 40.0f);
        EXPECT_GT(g, 0.6f) << "preset " << preset << ": the driver should get round the circle";
        EXPECT_LE(g, grip * 1.05f) << "preset " << preset << ", tyre grip " << grip;
    }
}

// Under the drift preset the help does not hold a slide alone: let go of everything and the car
// straightens up within a couple of seconds.
TEST_P(EveryCar, ADriftEndsWhenThePlayerLetsGo) {
    const SlideRun run = SheetPowerSlide(LoadCar(GetParam()), kDriftPreset, 0.0f, 4.0f, false);
    EXPECT_FALSE(run.spun);
    EXPECT_LT(run.heldSeconds, 3.0f);
    EXPECT_LT(run.meanSlipDeg, VehicleSim::kDriftOffDeg);
}

INSTANTIATE_TEST_SUITE_P(Cars, EveryCar, ::testing::ValuesIn(kCarNames));

struct StopBand {
    const char* car;
    float minMetres, maxMetres;
};

class StoppingDistance : public ::testing::TestWithParam<StopBand> {};

// With ABS (the default preset) each car stops from 100 km/h like a road car of its class.
TEST_P(StoppingDistance, FromAHundredWithAbsIsInTheCarsBand) {
    const StopBand band = GetParam();
    const float metres = SheetStoppingDistance(LoadCar(band.car), kDefaultPreset, 100.0f);
    EXPECT_GE(metres, band.minMetres) << band.car;
    EXPECT_LE(metres, band.maxMetres) << band.car;
}

INSTANTIATE_TEST_SUITE_P(Cars, StoppingDistance,
                         ::testing::Values(StopBand{"Hatch", 36, 42}, StopBand{"Coupe", 34, 40},
                                           StopBand{"Muscle", 36, 42}, StopBand{"Rally", 35, 41},
                                           StopBand{"Pickup", 40, 46}, StopBand{"Super", 31, 36}));

/// Full brake with the wheel turned at 80 km/h for 1.5 s; how far the heading turned, degrees.
float HeadingChangeWhileBraking(int preset, float* slipRatio) {
    CarOnGround f(LoadCar("Coupe"));
    EXPECT_TRUE(f.settings.ApplyBehaviourPreset(preset));
    f.Settle(0.5f);
    EXPECT_GT(f.AccelerateTo(80.0f), 0.0f);
    const Vec3 before = f.car->Rotation() * Vec3::Forward();
    *slipRatio = 0;
    for (int i = 0; i < 75; ++i) {
        f.car->controls = {};
        f.car->controls.brake = 1.0f;
        f.car->controls.steer = 0.6f;
        f.Step();
        if (i == 10) *slipRatio = f.car->Wheel(VehicleSim::kFrontRight).slipRatio;
    }
    const Vec3 after = f.car->Rotation() * Vec3::Forward();
    return std::acos(std::clamp(Dot(before, after), -1.0f, 1.0f)) * kRad2Deg;
}

// ABS keeps the wheels turning, so the car steers while it brakes; the same stop with the
// brakes free to lock (the drift preset) skids straight on with the wheels locked.
TEST(Brakes, AbsLetsTheCarSteerWhileALockedWheelSkidsStraightOn) {
    float absSlip = 0, lockedSlip = 0;
    const float withAbs = HeadingChangeWhileBraking(kDefaultPreset, &absSlip);
    const float locked = HeadingChangeWhileBraking(kDriftPreset, &lockedSlip);
    EXPECT_GT(withAbs, 10.0f);
    EXPECT_LT(locked, withAbs * 0.4f) << "ABS " << withAbs << " deg, locked " << locked << " deg";
    EXPECT_FLOAT_EQ(lockedSlip, -1.0f);
    EXPECT_GT(absSlip, -0.5f);
}

// An overturned car is put back on its wheels after the delay, even while its wheels push it
// along the ground.
TEST(Overturned, ACarOnItsSideIsResetAfterTheDelayWhateverItsWheelsDo) {
    const CarParams params = LoadCar("Rally");
    CarOnGround f(params, {0, params.chassisHalfExtents.y * 2.0f, 0},
                  Quat::AxisAngle({0, 0, 1}, 180.0f * kDeg2Rad));
    float overturnedFor = 0;
    bool reset = false;
    for (int i = 0; i < 250 && !reset; ++i) {
        f.car->controls = {};
        f.car->controls.throttle = 1.0f;
        // Keeps scooting along faster than a walk, as a car on its side pushed by its wheels.
        if (f.car->IsOverturned()) f.car->SetVelocity({0, 0, 4.0f}, {0, 0, 0});
        f.Step();
        if (f.car->IsOverturned()) {
            overturnedFor += kDt;
        } else if (overturnedFor > 0.0f) {
            reset = true;
        }
    }
    EXPECT_TRUE(reset);
    EXPECT_LE(overturnedFor, f.car->Options().overturnResetDelay + 0.1f);
    EXPECT_GE(overturnedFor, f.car->Options().overturnResetDelay - 0.1f);
}

// What the driver and the inspector read: wheel loads carry the car and the accelerometer reads
// the corner.
TEST(Telemetry, WheelLoadsLateralAccelerationAndWheelspinReadTrue) {
    CarParams params = LoadCar("Muscle");
    params.tractionAssist = 0.0f;
    CarOnGround f(params);
    f.Settle(1.0f);
    float load = 0;
    for (int i = 0; i < VehicleSim::kWheelCount; ++i) {
        EXPECT_TRUE(f.car->Wheel(i).grounded);
        load += f.car->Wheel(i).load;
    }
    EXPECT_NEAR(load, params.mass * 9.81f, params.mass * 9.81f * 0.02f);
    EXPECT_NEAR(f.car->LateralAccel(), 0.0f, 0.05f);

    f.car->controls = {};
    f.car->controls.throttle = 1.0f;
    f.AccelerateTo(50.0f);
    float lateral = 0;
    for (int i = 0; i < 100; ++i) {
        f.car->controls = {};
        f.car->controls.throttle = 0.25f;
        f.car->controls.steer = 0.4f;
        f.Step();
        if (i >= 50) lateral += f.car->LateralAccel() / 50.0f;
    }
    const float speed = f.car->Velocity().Length();
    const float yaw = f.car->AngularVelocity().y;
    EXPECT_GT(lateral, 2.0f) << "a right turn pulls to the right";
    // Steady on the circle the path turns with the body, give or take the slip angle's drift.
    EXPECT_NEAR(lateral, speed * yaw, 0.25f * std::fabs(speed * yaw));
}

}  // namespace
}  // namespace kx::test
