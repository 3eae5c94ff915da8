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

struct ClassBand {
    const char* car;
    float min0To100, max0To100;  ///< s, full throttle from rest
    float minStop, maxStop;      ///< m from 100 km/h with ABS
    float minG, maxG;            ///< steady lateral g on a 40 m circle
};

class CarClass : public ::testing::TestWithParam<ClassBand> {};

// Each car accelerates, stops (with ABS, the default preset) and corners like a road car of its
// class.
TEST_P(CarClass, AcceleratesStopsAndCornersInItsClassBand) {
    const ClassBand band = GetParam();
    const CarParams params = LoadCar(band.car);
    const float t = SheetTimeToSpeed(params, kDefaultPreset, 0.0f, 100.0f);
    EXPECT_GE(t, band.min0To100) << band.car;
    EXPECT_LE(t, band.max0To100) << band.car;
    const float metres = SheetStoppingDistance(params, kDefaultPreset, 100.0f);
    EXPECT_GE(metres, band.minStop) << band.car;
    EXPECT_LE(metres, band.maxStop) << band.car;
    const float g = SheetSteadyLateralG(params, kDefaultPreset, 40.0f);
    EXPECT_GE(g, band.minG) << band.car;
    EXPECT_LE(g, band.maxG) << band.car;
}

INSTANTIATE_TEST_SUITE_P(Cars, CarClass,
                         ::testing::Values(ClassBand{"Hatch", 8, 11, 36, 42, 0.85f, 0.95f},
                                           ClassBand{"Coupe", 5.5f, 7, 34, 40, 0.90f, 1.00f},
                                           ClassBand{"Muscle", 4.5f, 6, 36, 42, 0.85f, 0.95f},
                                           ClassBand{"Rally", 4, 5.5f, 35, 41, 0.90f, 1.00f},
                                           ClassBand{"Pickup", 7, 9.5f, 40, 46, 0.75f, 0.85f},
                                           ClassBand{"Super", 2.8f, 3.5f, 31, 36, 1.00f, 1.15f}));

// Under the drift preset, after the same handbrake kick and with the same part throttle: the
// rear-drive car holds the slide on the throttle, the front-drive car cannot (its driven wheels
// pull it straight and run wide), and the four-wheel-drive car pulls itself out.
TEST(Drivetrain, RearDriveHoldsAPowerSlideFrontDriveCannotAndAllWheelDrivePullsOut) {
    const SlideRun rwd = SheetPowerSlide(LoadCar("Coupe"), kDriftPreset, 0.6f);
    const SlideRun fwd = SheetPowerSlide(LoadCar("Hatch"), kDriftPreset, 0.6f);
    const SlideRun awd = SheetPowerSlide(LoadCar("Rally"), kDriftPreset, 0.6f);
    EXPECT_GE(rwd.heldSeconds, 3.0f);
    EXPECT_GT(rwd.meanSlipDeg, 15.0f);
    EXPECT_LT(fwd.heldSeconds, 2.5f);
    EXPECT_LT(fwd.meanSlipDeg, VehicleSim::kDriftOffDeg);
    EXPECT_LT(awd.heldSeconds, 2.5f);
    EXPECT_LT(awd.meanSlipDeg, rwd.meanSlipDeg * 0.5f);
}

// Four-wheel drive pulls itself out of a slide on the power, at part and at full throttle: as
// the rear steps out, the centre differential sends the drive forward and the front tyres pull
// the car straight (a rear-drive car holds the same slide, or widens it into a spin).
TEST(Drivetrain, AllWheelDrivePullsOutOfASlideAtPartAndFullThrottle) {
    for (float throttle : {0.6f, 1.0f}) {
        for (const char* car : {"Rally", "Super"}) {
            const SlideRun awd = SheetPowerSlide(LoadCar(car), kDriftPreset, throttle);
            EXPECT_FALSE(awd.spun) << car << " at " << throttle;
            EXPECT_LT(awd.heldSeconds, 2.0f) << car << " at " << throttle;
        }
        const SlideRun rally = SheetPowerSlide(LoadCar("Rally"), kDriftPreset, throttle);
        EXPECT_LT(rally.meanSlipDeg, VehicleSim::kDriftOffDeg) << "straight again at " << throttle;
    }
}

struct PedalInCorner {
    float turnRatio = 0;    ///< how the path's turn rate changed, after over before
    float rearSlipDeg = 0;  ///< |rear slip angle| at the end
};

/// A steady corner at 50 km/h with the wheel at 0.4 (preset 0), then `throttle` held for 0.8 s.
PedalInCorner PedalInASteadyCorner(const char* name, float throttle) {
    std::string error;
    TestTrack track(LoadCar(name), kDefaultPreset, error);
    VehicleSim* car = track.Car();
    EXPECT_TRUE(car) << error;
    PedalInCorner out;
    if (!car) return out;
    car->controls = {};
    car->controls.throttle = 1.0f;
    while (car->SpeedKmh() < 50.0f) track.Step();
    float integral = 0, before = 0;
    for (int i = 0; i < 160; ++i) {
        const float err = 50.0f - car->SpeedKmh();
        integral += err * TestTrack::kDt;
        car->controls = {};
        car->controls.steer = 0.4f;
        car->controls.throttle = std::clamp(0.1f * err + 0.05f * integral, 0.0f, 1.0f);
        track.Step();
        if (i >= 150) before += track.PathTurnRate() / 10.0f;
    }
    float after = 0;
    for (int i = 0; i < 40; ++i) {
        car->controls = {};
        car->controls.steer = 0.4f;
        car->controls.throttle = throttle;
        track.Step();
        if (i >= 20) after += track.PathTurnRate() / 20.0f;
    }
    out.turnRatio = after / before;
    out.rearSlipDeg = std::fabs(car->RearSlipAngleDeg());
    return out;
}

// In a steady corner the front-drive car runs wide on the power and tucks in when the driver
// lifts off; the rear-drive car's tail steps out on the power instead.
TEST(Drivetrain, FrontDriveUndersteersOnPowerTucksInOnLiftOffAndRearDriveOversteers) {
    const PedalInCorner fwdPower = PedalInASteadyCorner("Hatch", 1.0f);
    const PedalInCorner fwdLift = PedalInASteadyCorner("Hatch", 0.0f);
    const PedalInCorner rwdPower = PedalInASteadyCorner("Coupe", 1.0f);
    EXPECT_LT(fwdPower.turnRatio, 0.95f) << "runs wide";
    EXPECT_GT(fwdLift.turnRatio, 1.03f) << "tucks in";
    EXPECT_LT(fwdPower.rearSlipDeg, 6.0f);
    EXPECT_GT(rwdPower.rearSlipDeg, 2.0f * fwdPower.rearSlipDeg) << "the tail steps out";
}

// A driver who counter-steers and works the throttle holds a rear-drive car's slide far longer
// than fixed inputs do; the front-drive car will not be held, whoever drives.
TEST(Drift, HoldingASlideTakesTheDriversWork) {
    const HeldDrift muscle = SheetHeldDrift(LoadCar("Muscle"), kDriftPreset);
    EXPECT_GE(muscle.drivenSeconds, 8.0f);
    EXPECT_LT(muscle.fixedSeconds, muscle.drivenSeconds * 0.5f);
    const HeldDrift hatch = SheetHeldDrift(LoadCar("Hatch"), kDriftPreset);
    EXPECT_LT(hatch.drivenSeconds, 5.0f);
}

class RearDriveCar : public ::testing::TestWithParam<const char*> {};

// The slide's angle follows the throttle: wider with more, up to a spin.
TEST_P(RearDriveCar, SlideAngleRisesWithThrottle) {
    const CarParams params = LoadCar(GetParam());
    float previous = 0;
    for (float throttle : {0.3f, 0.6f, 1.0f}) {
        const SlideRun run = SheetPowerSlide(params, kDriftPreset, throttle);
        if (run.spun) break;
        EXPECT_GT(run.meanSlipDeg, previous + 2.0f) << "throttle " << throttle;
        previous = run.meanSlipDeg;
    }
    EXPECT_GT(previous, 25.0f);
}

// Under the drift preset the help makes a slide catchable but does not hold it: a driver who
// counter-steers holds it (the kick is to the right, so steering against the slide reads
// negative), the same driver kept from counter-steering loses it, and fixed inputs lose it sooner.
TEST_P(RearDriveCar, AHeldDriftTakesRealCounterSteer) {
    const HeldDrift drift = SheetHeldDrift(LoadCar(GetParam()), kDriftPreset);
    EXPECT_GE(drift.drivenSeconds, 8.0f);
    EXPECT_LT(drift.drivenSteer, -0.2f) << "mean steering over the slide";
    EXPECT_LT(drift.noCounterSteerSeconds, drift.drivenSeconds * 0.6f);
    EXPECT_LT(drift.fixedSeconds, drift.drivenSeconds * 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Cars, RearDriveCar, ::testing::Values("Coupe", "Muscle"));

// More torque gives a quicker launch until the tyres limit it, and more pull where the engine,
// not the grip, is the limit. Full traction control keeps the tyres at their peak, so what is
// measured is the engine against the grip, not wheelspin.
TEST(Drivetrain, MoreTorqueLaunchesQuickerUntilTheTyresLimitIt) {
    CarParams params = LoadCar("Coupe");
    params.tractionAssist = 1.0f;
    const auto launch = [&](float torque) {
        params.maxEngineTorque = torque;
        return SheetTimeToSpeed(params, kDefaultPreset, 0.0f, 60.0f);
    };
    const auto pull = [&](float torque) {
        params.maxEngineTorque = torque;
        return SheetTimeToSpeed(params, kDefaultPreset, 80.0f, 120.0f);
    };
    const float weak = launch(150.0f), shipped = launch(330.0f);
    EXPECT_LT(shipped, weak * 0.85f);
    const float strong = launch(1000.0f), stronger = launch(2000.0f);
    EXPECT_GT(stronger, strong * 0.95f) << "twice the torque on tyres at their limit";
    EXPECT_GT(stronger, shipped * 0.8f);
    float previous = 1e9f;
    for (float torque : {300.0f, 330.0f, 360.0f}) {
        const float t = pull(torque);
        EXPECT_LT(t, previous * 0.97f) << torque << " N·m";
        previous = t;
    }
}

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
