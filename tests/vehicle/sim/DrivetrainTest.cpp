// The tyre curves and the gearbox on their own.
#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/sim/Gearbox.h"
#include "vehicle/sim/TyreModel.h"

namespace kx::test {

TEST(TyreCurve, RisesToThePeakThenFallsToTheSlidingLevel) {
    const TyreCurve curve{8.0f, 0.7f, 3.5f};
    EXPECT_EQ(LateralForceFactor(curve, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(LateralForceFactor(curve, 8.0f), 1.0f);
    EXPECT_FLOAT_EQ(LateralForceFactor(curve, -8.0f), 1.0f);  // symmetric in the slip's sign
    float previous = 0.0f;
    for (float a = 0.5f; a <= 8.0f; a += 0.5f) {
        const float f = LateralForceFactor(curve, a);
        EXPECT_GT(f, previous) << a;  // strictly rising up to the peak
        previous = f;
    }
    for (float a = 8.5f; a <= 28.0f; a += 0.5f) {
        const float f = LateralForceFactor(curve, a);
        EXPECT_LE(f, previous) << a;  // never rising past it
        previous = f;
    }
    EXPECT_FLOAT_EQ(LateralForceFactor(curve, 28.0f), 0.7f);
    EXPECT_FLOAT_EQ(LateralForceFactor(curve, 80.0f), 0.7f);
    EXPECT_EQ(LateralForceFactor(curve, std::nanf("")), 0.0f);
}

TEST(Gearbox, ShiftsOneGearAtATimeWithATorqueCutAndNeverPassesTheRedLine) {
    GearboxParams params;
    params.ratios = {3.5f, 2.1f, 1.45f, 1.1f, 0.87f};
    params.finalDrive = 3.7f;
    params.maxRpm = 7000.0f;
    params.shiftTime = 0.2f;
    params.wheelRadius = 0.33f;
    Gearbox box(params);
    int gear = 1, shifts = 0;
    float cut = 0;
    for (float kmh = 0; kmh <= 220.0f; kmh += 0.1f) {
        box.Update(kmh / 3.6f, false, 0.02f);
        EXPECT_GE(box.Gear(), gear) << kmh;  // never shifts down while accelerating
        EXPECT_LE(box.Gear(), gear + 1) << kmh;
        shifts += box.Gear() != gear;
        gear = box.Gear();
        if (box.Shifting()) cut += 0.02f;
        if (gear < 5) {
            EXPECT_LE(box.Rpm(kmh / 3.6f), params.maxRpm) << kmh;
        }
    }
    EXPECT_EQ(box.Gear(), 5);
    EXPECT_EQ(shifts, 4);
    // The step that shifts and those of the shift time after it.
    EXPECT_NEAR(cut, 4 * (params.shiftTime + 0.02f), 0.05f) << "each shift cuts the drive";
    // Overall ratio is the gear's times the final drive.
    EXPECT_FLOAT_EQ(box.Ratio(), 0.87f * 3.7f);
    for (int i = 0; i < 100; ++i) box.Update(5.0f / 3.6f, false, 0.02f);
    EXPECT_EQ(box.Gear(), 1);  // back to first when slowing down
    for (int i = 0; i < 20; ++i) box.Update(0.0f, true, 0.02f);
    EXPECT_EQ(box.Gear(), -1);
    EXPECT_FLOAT_EQ(box.Ratio(), 3.5f * 3.7f);  // reverse uses first's ratio
    EXPECT_GE(box.Rpm(0.0f), params.idleRpm);
}

TEST(Gearbox, TorqueFollowsTheCurveAndTheLimiterCutsAtTheRedLine) {
    GearboxParams params;
    params.maxRpm = 7000.0f;
    params.torqueCurve = {{1000, 0.5f}, {4000, 1.0f}, {6000, 0.8f}};
    const Gearbox box(params);
    const struct {
        float rpm, share;
    } cases[] = {{500, 0.5f},  {1000, 0.5f}, {2500, 0.75f}, {4000, 1.0f}, {5000, 0.9f},
                 {6500, 0.8f}, {6999, 0.8f}, {7000, 0.0f},  {9000, 0.0f}};
    for (const auto& c : cases) EXPECT_NEAR(box.TorqueFactor(c.rpm), c.share, 1e-4f) << c.rpm;
}

TEST(TyreModel, LongitudinalCurvePeaksAtThePeakSlipRatioAndSlidesBeyond) {
    const TyreCurve curve;
    EXPECT_EQ(LongitudinalForceFactor(curve, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(LongitudinalForceFactor(curve, curve.peakSlipRatio), 1.0f);
    EXPECT_FLOAT_EQ(LongitudinalForceFactor(curve, -curve.peakSlipRatio), 1.0f);
    EXPECT_LT(LongitudinalForceFactor(curve, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(LongitudinalForceFactor(curve, 1.0f), curve.longSlideRatio);
    EXPECT_FLOAT_EQ(LongitudinalForceFactor(curve, -1.0f), curve.longSlideRatio);  // locked
    EXPECT_FLOAT_EQ(LongitudinalForceFactor(curve, 5.0f), curve.longSlideRatio);
}

// Grip per newton falls as the load rises: two tyres sharing a load unevenly hold less than two
// sharing it evenly, which is what makes weight transfer cost grip.
TEST(TyreModel, GripPerUnitLoadFallsAsTheLoadRises) {
    const float nominal = 3000.0f;
    EXPECT_FLOAT_EQ(LoadSensitiveGrip(1.0f, nominal, nominal, 0.15f), 1.0f);
    EXPECT_LT(LoadSensitiveGrip(1.0f, 2 * nominal, nominal, 0.15f), 1.0f);
    EXPECT_GT(LoadSensitiveGrip(1.0f, 0.5f * nominal, nominal, 0.15f), 1.0f);
    const auto force = [&](float load) {
        return LoadSensitiveGrip(1.0f, load, nominal, 0.15f) * load;
    };
    EXPECT_LT(force(1.6f * nominal) + force(0.4f * nominal), 2.0f * force(nominal));
    EXPECT_GT(force(2.0f * nominal), force(nominal)) << "more load still means more force";
    EXPECT_FLOAT_EQ(LoadSensitiveGrip(1.2f, 100.0f, 0.0f, 0.15f), 1.2f);  // no nominal: plain
}

TEST(TyreModel, FrictionEllipseScalesTheForcePairOntoItsEdge) {
    EXPECT_FLOAT_EQ(FrictionEllipseScale(0.5f, 0.5f, 1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(FrictionEllipseScale(2.0f, 0.0f, 1.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(FrictionEllipseScale(0.0f, -3.0f, 1.0f, 1.5f), 0.5f);
    const float k = FrictionEllipseScale(3.0f, 4.0f, 2.0f, 1.0f);
    const float x = 3.0f * k / 2.0f, y = 4.0f * k / 1.0f;
    EXPECT_NEAR(x * x + y * y, 1.0f, 1e-5f);
}

}  // namespace kx::test
