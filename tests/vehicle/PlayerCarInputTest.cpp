/*
 * Checks the player's drive input in two stages. MapTouchInput is run as a plain function over a
 * table of touch states, then PlayerCarInput is run on a spawned car fed by the game's Input and
 * TouchDriveFeed. The car tests set a source, then either call Read() for the answer at once or
 * tick the game and look at car->Input(). Keys and the held drive stay set until changed, so each
 * step releases its own before the next one starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CarGame.h"
#include "core/input/Gamepad.h"
#include "core/input/Input.h"
#include "vehicle/PlayerCarInput.h"
#include "vehicle/TouchDriveInput.h"

namespace kx::test {
namespace {

// Throttle is signed: the brake button and a stick pulled back both show up as a negative value
// here, not as CarInput's separate brake.
struct TouchCase {
    const char* what;
    TouchDriveInput touch;
    float throttle, steer, handbrake;
};

// Starts from the defaults and sets the mode before the edit, so a case spells out only the
// controls it is about.
TouchDriveInput Touch(TouchDriveMode m, auto&& edit) {
    TouchDriveInput t;
    t.mode = m;
    edit(t);
    return t;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(TouchDriveInput, EachModeMapsToCarInput) {
    using M = TouchDriveMode;
    // The numbers fix the scaling. A wheel at 67.5 degrees gives 0.25, so full lock is 270 by
    // default. A stick at -0.55 gives -0.5, which fits a dead zone of 0.1 with the rest stretched
    // to full range: 0.45 / 0.9.
    const TouchCase cases[] = {
        {"buttons gas left", Touch(M::Buttons, [](auto& t) { t.gas = t.left = true; }), 1, -1, 0},
        {"buttons brake both arrows",
         Touch(M::Buttons, [](auto& t) { t.brake = t.left = t.right = true; }), -1, 0, 0},
        {"buttons handbrake", Touch(M::Buttons, [](auto& t) { t.handbrake = true; }), 0, 0, 1},
        {"tilt inside dead zone", Touch(M::Tilt, [](auto& t) { t.tiltDeg = 2; }), 0, 0, 0},
        {"tilt half", Touch(M::Tilt, [](auto& t) { t.tiltDeg = 16.5f; }), 0, 0.5f, 0},
        {"tilt beyond full lock", Touch(M::Tilt, [](auto& t) { t.tiltDeg = -80; }), 0, -1, 0},
        {"tilt ignores arrows",
         Touch(M::Tilt,
               [](auto& t) {
                   // Gas is set beside the arrow to show that tilt mode drops only the steering
                   // button and still takes the pedal.
                   t.right = true;
                   t.gas = true;
               }),
         1, 0, 0},
        {"wheel quarter", Touch(M::SteeringWheel, [](auto& t) { t.wheelDeg = 67.5f; }), 0, 0.25f,
         0},
        {"wheel past lock", Touch(M::SteeringWheel, [](auto& t) { t.wheelDeg = -400; }), 0, -1, 0},
        {"wheel with zero lock",
         Touch(M::SteeringWheel,
               [](auto& t) {
                   // Dividing 30 by a lock of 0 would give infinity, which a clamp turns into full
                   // lock; the expected steer is 0.
                   t.wheelDeg = 30;
                   t.wheelFullLockDeg = 0;
               }),
         0, 0, 0},
        {"stick forward right",
         Touch(M::Joystick,
               [](auto& t) {
                   // A full diagonal keeps 1 on both axes; it is not scaled back to a length of 1.
                   t.stickX = 1;
                   t.stickY = 1;
               }),
         1, 1, 0},
        {"stick back", Touch(M::Joystick, [](auto& t) { t.stickY = -0.55f; }), -0.5f, 0, 0},
        {"stick out of range", Touch(M::Joystick, [](auto& t) { t.stickX = -7; }), 0, -1, 0},
        {"stick NaN",
         Touch(M::Joystick,
               [](auto& t) {
                   t.stickX = kNaN;
                   t.stickY = kNaN;
               }),
         0, 0, 0},
        {"tilt NaN", Touch(M::Tilt, [](auto& t) { t.tiltDeg = kNaN; }), 0, 0, 0},
    };
    for (const auto& c : cases) {
        const CarInput in = MapTouchInput(c.touch);
        // A NaN result fails here too, since no comparison with NaN holds.
        EXPECT_NEAR(in.throttle, c.throttle, 1e-4f) << c.what;
        EXPECT_NEAR(in.steer, c.steer, 1e-4f) << c.what;
        EXPECT_EQ(in.handbrake, c.handbrake) << c.what;
    }
}

TEST(PlayerCarInput, KeyboardDriverAndTouchFeedThePlayerCar) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g));
    CarController* car = SpawnCar(*g, "Coupe", 0, 0, true);
    ASSERT_TRUE(car);
    auto* input = car->Owner().GetComponent<PlayerCarInput>();
    Input& keys = g->Get<Input>();
    TouchDriveFeed& feed = g->Get<TouchDriveFeed>();

    // One arrow key and one letter key, so the bindings of both kinds are exercised in a single
    // frame.
    keys.SetKey("up", true);
    keys.SetKey("a", true);
    keys.SetKey("space", true);
    g->Tick(kFrame);
    EXPECT_EQ(car->Input(), (CarInput{.throttle = 1, .steer = -1, .handbrake = 1}));
    keys.SetKey("up", false);
    keys.SetKey("a", false);
    keys.SetKey("space", false);
    keys.SetKey("s", true);
    // Read() works from the current key state, so no tick is needed between the key change and
    // this check.
    EXPECT_EQ(input->Read(), (CarInput{.throttle = -1}));
    keys.SetKey("s", false);

    // The driver's held drive; out-of-range and non-finite values never reach the car raw.
    keys.SetDriving({.throttle = 0.4f, .steer = 3.0f, .brake = kNaN, .handbrake = 0});
    // Steer 3 is clamped to 1, the NaN brake becomes 0 and the valid throttle of 0.4 passes
    // unchanged.
    EXPECT_EQ(input->Read(), (CarInput{.throttle = 0.4f, .steer = 1.0f}));
    // An empty drive replaces the held one, so the reads below show touch alone.
    keys.SetDriving({});

    feed.touch = Touch(TouchDriveMode::SteeringWheel, [](auto& t) {
        t.wheelDeg = 135;
        t.gas = true;
    });
    EXPECT_EQ(input->Read(), CarInput{}) << "touch counts only while its controls are shown";
    feed.touchActive = true;
    EXPECT_EQ(input->Read(), (CarInput{.throttle = 1, .steer = 0.5f}));
    g->Tick(kFrame);
    EXPECT_EQ(car->Input(), (CarInput{.throttle = 1, .steer = 0.5f}));
}

TEST(PlayerCarInput, APadsBrakePedalBrakesOnItsOwnAndNeverReverses) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g));
    CarController* car = SpawnCar(*g, "Coupe", 0, 0, true);
    ASSERT_TRUE(car);
    Input& in = g->Get<Input>();
    in.FeedDeviceDriving(MapGamepad({.rightTrigger = 1}));
    // Gives up after 180 frames, so a car that cannot reach 40 km/h fails the assert below and
    // does not hang the test.
    for (int i = 0; i < 180 && car->SpeedKmh() < 40; ++i) g->Tick(kFrame);
    ASSERT_GE(car->SpeedKmh(), 40);

    // The new pad state replaces the earlier one whole: with the right trigger back at 0, the
    // expected input has no throttle left.
    in.FeedDeviceDriving(MapGamepad({.leftTrigger = 1}));
    g->Tick(kFrame);
    EXPECT_EQ(car->Input(), (CarInput{.brake = 1})) << "the pedal is the brake, not a throttle";
    // Held on after the stop: a brake pedal holds the car, where a negative throttle would
    // have backed it away.
    for (int i = 0; i < 360; ++i) g->Tick(kFrame);
    EXPECT_NEAR(car->SpeedKmh(), 0, 0.5f);
}

}  // namespace
}  // namespace kx::test
