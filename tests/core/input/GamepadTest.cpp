/*
 * Checks the way from a gamepad's raw readings to the car's controls. Raw axis values are scaled
 * to -1..1, a pad state is mapped to driving input with dead zones and clamping, and the input of
 * two devices is merged. The result is fed to Input, which a script may also set, so the last test
 * checks who wins and what happens when the device goes away.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/input/Gamepad.h"
#include "core/input/Input.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx::test {
namespace {

TEST(Gamepad, RawAxesReachBothEndsAndRestAtZero) {
    // A signed 16-bit axis has one more step below zero than above it. Dividing by 32768
    // throughout would leave the positive end at about 0.99997, so hitting both ends exactly needs
    // a separate scale for each side.
    EXPECT_EQ(AxisFromRaw(-32768), -1.0f);
    EXPECT_EQ(AxisFromRaw(32767), 1.0f);
    EXPECT_EQ(AxisFromRaw(0), 0.0f);
    EXPECT_NEAR(AxisFromRaw(16384), 0.5f, 1e-3f);
}

TEST(Gamepad, MapsSticksTriggersAndButtonsToDriving) {
    struct Case {
        const char* what;
        GamepadState pad;
        CarInput expect;
    };
    // Beyond the dead zone the range is stretched to start at 0: (0.56 - 0.12) / (1 - 0.12) = 0.5.
    // That avoids a jump at its edge, while 0.1 stays inside and gives 0. NaN needs its own case
    // because it compares false with everything, so an ordinary clamp would let it through.
    const Case cases[] = {
        {"at rest", {}, {}},
        {"inside the dead zone", {.leftX = 0.1f, .leftTrigger = 0.05f, .rightTrigger = 0.1f}, {}},
        {"full right, full gas", {.leftX = 1, .rightTrigger = 1}, {.throttle = 1, .steer = 1}},
        {"full left", {.leftX = -1}, {.steer = -1}},
        // 0.56 is halfway between the dead zone (0.12) and the end.
        {"half steer, half gas",
         {.leftX = -0.56f, .rightTrigger = 0.56f},
         {.throttle = 0.5f, .steer = -0.5f}},
        {"the left trigger is the brake pedal", {.leftTrigger = 1}, {.brake = 1}},
        {"half a brake pedal brakes by half", {.leftTrigger = 0.56f}, {.brake = 0.5f}},
        {"both triggers keep both",
         {.leftTrigger = 0.56f, .rightTrigger = 1},
         {.throttle = 1, .brake = 0.5f}},
        {"B reverses", {.east = true}, {.throttle = -1}},
        {"handbrake on A", {.south = true}, {.handbrake = 1}},
        {"handbrake on the shoulder", {.rightShoulder = true}, {.handbrake = 1}},
        {"nitrous on X", {.west = true}, {.nitrous = true}},
        {"the stick's y does nothing", {.leftY = 1}, {}},
        {"out of range is clamped",
         {.leftX = 3, .leftTrigger = 5, .rightTrigger = 7},
         {.throttle = 1, .steer = 1, .brake = 1}},
        {"not a number reads 0", {.leftX = NAN, .leftTrigger = NAN, .rightTrigger = NAN}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CarInput got = MapGamepad(c.pad);
        EXPECT_NEAR(got.throttle, c.expect.throttle, 1e-4f);
        EXPECT_NEAR(got.steer, c.expect.steer, 1e-4f);
        EXPECT_NEAR(got.brake, c.expect.brake, 1e-4f);
        // Compared exactly, since the handbrake comes from buttons and is 0 or 1 without any
        // scaling.
        EXPECT_EQ(got.handbrake, c.expect.handbrake);
        EXPECT_EQ(got.nitrous, c.expect.nitrous);
    }
}

TEST(Gamepad, TwoDevicesCombineToTheStrongerRequest) {
    const CarInput wheel{.throttle = 0.3f, .steer = -0.8f};
    const CarInput pad{.throttle = -0.6f, .steer = 0.2f, .handbrake = 1, .nitrous = true};
    const CarInput both = CombineDriving(wheel, pad);
    // The value further from zero wins and keeps its sign: 0.6 beats 0.3, so the result is -0.6
    // and not the sum of -0.3. Steering likewise keeps -0.8 over 0.2.
    EXPECT_EQ(both.throttle, -0.6f);
    EXPECT_EQ(both.steer, -0.8f);
    EXPECT_EQ(both.handbrake, 1);
    EXPECT_TRUE(both.nitrous);
}

// Input remembers what the device last reported, apart from the controls in force. Each step
// builds on the state the previous one left, so their order matters.
TEST(Gamepad, DeviceDrivingWritesOnlyChangesAndLetsGoWhenLost) {
    auto g = MakeGame();
    Input& in = g->Get<Input>();
    in.FeedDeviceDriving({.throttle = 0.7f});
    EXPECT_EQ(in.Driving().throttle, 0.7f);
    // A script sets the controls; the resting pad reports the same as before and leaves them.
    in.SetDriving({.steer = 1});
    in.FeedDeviceDriving({.throttle = 0.7f});
    EXPECT_EQ(in.Driving(), (CarInput{.steer = 1}));
    // A changed report replaces the controls as a whole: the throttle becomes 0.2 and the script's
    // steering is gone.
    in.FeedDeviceDriving({.throttle = 0.2f});
    EXPECT_EQ(in.Driving(), (CarInput{.throttle = 0.2f}));
    // The pad is pulled out: the throttle it held is let go.
    in.ReleaseDeviceDriving();
    EXPECT_EQ(in.Driving(), CarInput{});
    // A pad that held nothing does not wipe what a script set.
    in.SetDriving({.brake = 1});
    // The release above already cleared what the device held, so this one has nothing to let go
    // and the script's brake stays.
    in.ReleaseDeviceDriving();
    EXPECT_EQ(in.Driving(), (CarInput{.brake = 1}));
}

}  // namespace
}  // namespace kx::test
