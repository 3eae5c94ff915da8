// Handling presets: the package-wide table, and the slides it makes measurably different.
#include <cmath>

#include "CarFixture.h"

namespace kx::test {
namespace {

struct SlideResult {
    float peakSlipDeg = 0;      ///< largest rear-axle slip angle seen
    float slideMetres = 0;      ///< sideways distance covered by the rear axle
    bool drifted = false;       ///< isDrifting read true at some step
    float secondsToDrift = -1;  ///< from pulling the handbrake to the first isDrifting
    float endSpeedKmh = 0;
};

/// At 60 km/h: full right lock with the handbrake pulled for 0.5 s, then a light throttle with
/// the lock held for 1 s.
SlideResult HandbrakeTurn(const char* car, int preset) {
    CarOnGround f(LoadCar(car));
    EXPECT_TRUE(f.settings.ApplyBehaviourPreset(preset));
    f.Settle(0.5f);
    EXPECT_GT(f.AccelerateTo(60.0f, 20.0f), 0.0f);
    SlideResult r;
    for (int i = 0; i < 75; ++i) {
        f.car->controls = {};
        f.car->controls.steer = 1.0f;
        f.car->controls.handbrake = i < 25 ? 1.0f : 0.0f;
        f.car->controls.throttle = i < 25 ? 0.0f : 0.3f;
        f.Step();
        const float slip = std::fabs(f.car->RearSlipAngleDeg());
        r.peakSlipDeg = std::max(r.peakSlipDeg, slip);
        const Vec3 v = f.car->Velocity();
        r.slideMetres += std::fabs(v.Length() * std::sin(slip * kDeg2Rad)) * kDt;
        if (f.car->IsDrifting() && !r.drifted) r.secondsToDrift = (i + 1) * kDt;
        r.drifted |= f.car->IsDrifting();
    }
    r.endSpeedKmh = f.car->SpeedKmh();
    return r;
}

}  // namespace

TEST(HandlingPreset, UnknownIndexIsRejectedAndKeepsThePreset) {
    VehicleSettings settings;
    EXPECT_EQ(settings.PresetIndex(), 0);
    ASSERT_TRUE(settings.ApplyBehaviourPreset(2));
    for (int bad : {-1, 7, 1000}) {
        std::string error;
        EXPECT_FALSE(settings.ApplyBehaviourPreset(bad, &error));
        EXPECT_NE(error.find(std::to_string(bad)), std::string::npos) << error;
        EXPECT_EQ(settings.PresetIndex(), 2);
    }
    EXPECT_STREQ(settings.Preset().name, "drift");
    ASSERT_TRUE(settings.ApplyBehaviourPreset(6));
    EXPECT_STREQ(settings.Preset().name, "standard");
}

class HandbrakeTurnPerCar : public ::testing::TestWithParam<const char*> {};

// The drift preset reads isDrifting on a real handbrake slide and slides much further than
// the standard preset, for a rear-, front- and four-wheel-drive car alike, and for every
// rear-drive car.
TEST_P(HandbrakeTurnPerCar, DriftPresetSlidesAndStandardPresetGrips) {
    const SlideResult drift = HandbrakeTurn(GetParam(), 2);
    const SlideResult standard = HandbrakeTurn(GetParam(), 6);
    EXPECT_TRUE(drift.drifted);
    // The pull breaks the rear loose; the heavy Pickup, slower to turn, a moment after 0.5 s.
    EXPECT_GT(drift.secondsToDrift, 0.0f);
    EXPECT_LE(drift.secondsToDrift, 0.6f);
    EXPECT_GT(drift.peakSlipDeg, VehicleSim::kDriftOnDeg + 8.0f);
    EXPECT_LT(standard.peakSlipDeg, drift.peakSlipDeg * 0.75f);
    EXPECT_LT(standard.slideMetres, drift.slideMetres * 0.6f);
    EXPECT_GT(standard.endSpeedKmh, 10.0f) << "the standard preset should not spin the car";
}

INSTANTIATE_TEST_SUITE_P(Drives, HandbrakeTurnPerCar,
                         ::testing::Values("Coupe", "Hatch", "Rally", "Muscle", "Pickup"));

// Each game keeps its own preset: two worlds in one process, one drifting, one not.
TEST(HandlingPreset, PresetBelongsToItsGame) {
    CarOnGround drifting(LoadCar("Coupe"));
    CarOnGround gripping(LoadCar("Coupe"));
    ASSERT_TRUE(drifting.settings.ApplyBehaviourPreset(2));
    ASSERT_TRUE(gripping.settings.ApplyBehaviourPreset(6));
    float peak[2] = {0, 0};
    int k = 0;
    for (CarOnGround* f : {&drifting, &gripping}) {
        f->Settle(0.5f);
        f->AccelerateTo(50.0f);
        // A steady full-lock corner on part throttle, no handbrake.
        for (int i = 0; i < 100; ++i) {
            f->car->controls.throttle = 0.7f;
            f->car->controls.steer = 1.0f;
            f->Step();
            peak[k] = std::max(peak[k], std::fabs(f->car->RearSlipAngleDeg()));
        }
        ++k;
    }
    EXPECT_EQ(drifting.settings.PresetIndex(), 2);
    EXPECT_EQ(gripping.settings.PresetIndex(), 6);
    EXPECT_GT(peak[0], VehicleSim::kDriftOnDeg);  // the drift preset slides easily at speed
    EXPECT_LT(peak[1], 8.0f);                     // the standard preset holds the line
}

// Below 25 km/h the drift preset's rear keeps its grip: a gentle corner stays a corner.
TEST(HandlingPreset, DriftPresetGripsAtLowSpeed) {
    CarOnGround f(LoadCar("Coupe"));
    ASSERT_TRUE(f.settings.ApplyBehaviourPreset(2));
    f.Settle(0.5f);
    f.AccelerateTo(18.0f);
    float peak = 0;
    for (int i = 0; i < 100; ++i) {
        f.car->controls = {};
        f.car->controls.steer = 0.6f;
        f.Step();
        peak = std::max(peak, std::fabs(f.car->RearSlipAngleDeg()));
        EXPECT_FALSE(f.car->IsDrifting());
    }
    EXPECT_LT(peak, 6.0f);
}

// The traction assist holds a rear-drive car's launch out of wheelspin, so it pulls away
// faster and keeps its rear tyres gripping.
TEST(HandlingPreset, TractionAssistCutsWheelspin) {
    float t[2];
    int k = 0;
    for (float assist : {0.0f, 1.0f}) {
        CarOnGround f(LoadCar("Muscle"));
        ASSERT_TRUE(f.car->SetTractionAssist(assist));
        f.Settle(0.5f);
        t[k++] = f.AccelerateTo(60.0f);
    }
    EXPECT_LT(t[1], t[0] * 0.95f) << "without " << t[0] << " s, with " << t[1] << " s";
}

}  // namespace kx::test
