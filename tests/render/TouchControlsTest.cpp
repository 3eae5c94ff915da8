// The on-screen driving controls as logic: fingers at points of a window become the touch
// modes' input, without drawing anything.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/TouchControls.h"

namespace kx {
namespace {

constexpr float kW = 1280, kH = 720;

Vec2 Mid(const TouchBox& b) { return (b.min + b.max) * 0.5f; }

class TouchControlsTest : public ::testing::Test {
protected:
    TouchDriveInput Frame(TouchDriveMode mode, std::vector<TouchPoint> fingers,
                          float dt = 1.0f / 60, Vec3 accel = {}) {
        return controls.Update(mode, fingers, accel, kW, kH, dt);
    }
    TouchControls controls;
    const TouchLayout l = TouchLayout::For(kW, kH);
};

TEST_F(TouchControlsTest, EachControlHoldsWhatItIsFor) {
    using M = TouchDriveMode;
    struct Case {
        const char* what;
        M mode;
        Vec2 at;
        bool gas, brake, handbrake, nitrous, left, right;
    };
    const Case cases[] = {
        {"gas pedal", M::Buttons, Mid(l.gas), true, false, false, false, false, false},
        {"brake pedal", M::Tilt, Mid(l.brake), false, true, false, false, false, false},
        {"handbrake", M::SteeringWheel, Mid(l.handbrake), false, false, true, false, false, false},
        {"nitrous", M::Joystick, Mid(l.nitrous), false, false, false, true, false, false},
        {"left arrow", M::Buttons, Mid(l.left), false, false, false, false, true, false},
        {"right arrow", M::Buttons, Mid(l.right), false, false, false, false, false, true},
        // The arrows belong to the buttons mode only; elsewhere that spot is the wheel's or none.
        {"no arrows in tilt", M::Tilt, Mid(l.right), false, false, false, false, false, false},
        {"the open road", M::Buttons, {kW / 2, kH / 3}, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controls.Reset();
        const TouchDriveInput in = Frame(c.mode, {{7, c.at}});
        EXPECT_EQ(in.mode, c.mode);
        EXPECT_EQ(in.gas, c.gas);
        EXPECT_EQ(in.brake, c.brake);
        EXPECT_EQ(in.handbrake, c.handbrake);
        EXPECT_EQ(in.nitrous, c.nitrous);
        EXPECT_EQ(in.left, c.left);
        EXPECT_EQ(in.right, c.right);
        EXPECT_EQ(Frame(c.mode, {}).gas, false) << "lifting lets go";
    }
}

TEST_F(TouchControlsTest, AFingerKeepsWhatItCaughtUntilItLifts) {
    using M = TouchDriveMode;
    // Gas and right arrow together, as two thumbs do.
    TouchDriveInput in = Frame(M::Buttons, {{1, Mid(l.gas)}, {2, Mid(l.right)}});
    EXPECT_TRUE(in.gas && in.right);
    EXPECT_EQ(MapTouchInput(in).throttle, 1);
    EXPECT_EQ(MapTouchInput(in).steer, 1);
    // The gas thumb slides onto the brake: still the gas (it caught the gas).
    in = Frame(M::Buttons, {{1, Mid(l.brake)}, {2, Mid(l.right)}});
    EXPECT_TRUE(in.gas);
    EXPECT_FALSE(in.brake);
    // A finger that landed on the road and slides onto a pedal does not press it.
    in = Frame(M::Buttons, {{1, Mid(l.brake)}, {3, {kW / 2, kH / 2}}});
    EXPECT_FALSE(in.right) << "finger 2 lifted";
    in = Frame(M::Buttons, {{1, Mid(l.brake)}, {3, Mid(l.handbrake)}});
    EXPECT_FALSE(in.handbrake);
    EXPECT_EQ(controls.ControlAt(M::Buttons, Mid(l.handbrake)), TouchControls::Control::Handbrake)
        << "while a new finger there would take it";
}

TEST_F(TouchControlsTest, TheWheelTurnsWithTheFingerAndSpringsBack) {
    using M = TouchDriveMode;
    const Vec2 c = l.wheel.centre;
    const float r = l.wheel.radius * 0.8f;
    // From the top of the wheel round clockwise (window y points down) in steps.
    Frame(M::SteeringWheel, {{1, c + Vec2{0, -r}}});
    Frame(M::SteeringWheel, {{1, c + Vec2{r * 0.7071f, -r * 0.7071f}}});
    TouchDriveInput in = Frame(M::SteeringWheel, {{1, c + Vec2{r, 0}}});
    EXPECT_NEAR(in.wheelDeg, 90, 0.5f);
    EXPECT_NEAR(MapTouchInput(in).steer, 90.0f / 270.0f, 0.01f);
    // On past the bottom and round the left: the turn is unwrapped, not read as -180.
    for (const Vec2 p : {Vec2{0, r}, Vec2{-r, 0}, Vec2{0, -r}, Vec2{r, 0}})
        in = Frame(M::SteeringWheel, {{1, c + p}});
    EXPECT_NEAR(in.wheelDeg, 270, 0.5f) << "held at full lock";
    EXPECT_NEAR(MapTouchInput(in).steer, 1, 1e-4f);
    // A finger dragged off the rim keeps turning it.
    in = Frame(M::SteeringWheel, {{1, c + Vec2{-3 * r, -3 * r}}});
    EXPECT_LT(in.wheelDeg, 270);
    // Let go: back to the centre at the spring's rate, and no further.
    const float before = in.wheelDeg;
    in = Frame(M::SteeringWheel, {}, 0.1f);
    EXPECT_NEAR(in.wheelDeg, before - TouchControls::kWheelReturnDegPerSecond * 0.1f, 0.5f);
    in = Frame(M::SteeringWheel, {}, 2);
    EXPECT_EQ(in.wheelDeg, 0);
}

TEST_F(TouchControlsTest, AWindowWithNoHeightLeavesAHeldStickAndGaugeCentred) {
    // The window shrinks to nothing (minimised) under a finger that holds the stick or the
    // gauge: the controls have no size to measure the finger against.
    using M = TouchDriveMode;
    for (const M mode : {M::Joystick, M::Tilt}) {
        SCOPED_TRACE(int(mode));
        controls.Reset();
        const Vec2 at = mode == M::Joystick ? l.stick.centre + Vec2{10, 0} : Mid(l.tiltGauge);
        const TouchPoint finger{1, at};
        ASSERT_EQ(controls.Update(mode, {&finger, 1}, {}, kW, kH, 0.02f).mode, mode);
        const TouchDriveInput in = controls.Update(mode, {&finger, 1}, {}, kW, 0, 0.02f);
        EXPECT_TRUE(std::isfinite(in.stickX) && std::isfinite(in.stickY));
        EXPECT_EQ(in.stickX, 0);
        EXPECT_EQ(in.tiltDeg, 0) << "no lean read off a gauge of no width";
    }
}

TEST_F(TouchControlsTest, TheStickAndTheTiltSteer) {
    using M = TouchDriveMode;
    const Vec2 c = l.stick.centre;
    const float r = l.stick.radius;
    TouchDriveInput in = Frame(M::Joystick, {{1, c + Vec2{r * 0.5f, -r * 0.5f}}});
    EXPECT_NEAR(in.stickX, 0.5f, 1e-4f);
    EXPECT_NEAR(in.stickY, 0.5f, 1e-4f) << "up the screen is forward";
    in = Frame(M::Joystick, {{1, c + Vec2{4 * r, 0}}});
    EXPECT_NEAR(in.stickX, 1, 1e-4f) << "held beyond its ring: full, no more";
    EXPECT_EQ(MapTouchInput(in).steer, 1);
    in = Frame(M::Joystick, {});
    EXPECT_EQ(in.stickX, 0);

    // Tilt reads the device's lean; the mouse cannot tilt, so the road spot stays free.
    struct Case {
        float ax, deg;
    };
    for (const Case t : {Case{0.5f, 30}, Case{-1, -90}, Case{3, 90}, Case{NAN, 0}}) {
        in = Frame(M::Tilt, {}, 1.0f / 60, {t.ax, -0.8f, 0});
        EXPECT_NEAR(in.tiltDeg, t.deg, 0.01f) << t.ax;
    }
    EXPECT_NEAR(MapTouchInput(Frame(M::Tilt, {}, 0.02f, {0.5f, 0, 0})).steer, 1, 1e-4f);

    // A finger (the mouse) on the gauge leans three quarters of the way right, whatever the
    // device says; off the gauge's ends it is full lock.
    const TouchBox& g = l.tiltGauge;
    const float y = Mid(g).y;
    in = Frame(M::Tilt, {{1, {g.min.x + (g.max.x - g.min.x) * 0.875f, y}}}, 0.02f, {-0.5f, 0, 0});
    EXPECT_NEAR(in.tiltDeg, 0.75f * in.tiltFullLockDeg, 0.01f);
    in = Frame(M::Tilt, {{1, {g.min.x - 500, y}}});
    EXPECT_NEAR(in.tiltDeg, -in.tiltFullLockDeg, 0.01f);
    EXPECT_EQ(controls.ControlAt(M::Buttons, Mid(g)), TouchControls::Control::None)
        << "the gauge is the tilt mode's only";
}

}  // namespace
}  // namespace kx
