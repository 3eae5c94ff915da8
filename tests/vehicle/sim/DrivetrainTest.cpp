// The lateral tyre curve and the gearbox on their own.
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

TEST(Gearbox, ShiftsUpWithSpeedAndTopsOutJustPastMaxSpeed) {
    GearboxParams params;
    params.gearCount = 5;
    params.maxRpm = 7000.0f;
    params.maxSpeedKmh = 200.0f;
    params.wheelRadius = 0.33f;
    Gearbox box(params);
    int gear = 1;
    for (float kmh = 0; kmh <= 200.0f; kmh += 2.0f) {
        box.Update(kmh / 3.6f, false);
        EXPECT_GE(box.Gear(), gear) << kmh;  // never shifts down while accelerating
        gear = box.Gear();
        EXPECT_LE(box.Rpm(kmh / 3.6f), params.maxRpm) << kmh;
    }
    EXPECT_EQ(box.Gear(), 5);
    // In top gear the red line sits 5% above the maximum speed.
    EXPECT_NEAR(box.Rpm(200.0f / 3.6f), params.maxRpm / 1.05f, 1.0f);
    EXPECT_GT(box.TorqueFactor(box.Rpm(200.0f / 3.6f)), 0.5f);
    EXPECT_EQ(box.TorqueFactor(params.maxRpm + 1.0f), 0.0f);
    box.Update(5.0f / 3.6f, false);
    EXPECT_EQ(box.Gear(), 1);  // back to first when slowing down
    box.Update(0.0f, true);
    EXPECT_EQ(box.Gear(), -1);
    EXPECT_GE(box.Rpm(0.0f), params.idleRpm);
}

}  // namespace kx::test
