#pragma once
// The on-screen driving controls of the touch modes: pedals, the handbrake and nitrous buttons,
// and per mode the steering arrows, the wheel, the stick or the tilt gauge. Fingers (the mouse
// is one) are caught by the control they land on and hold it until they lift, so a finger that
// slides off a pedal keeps it down and a wheel turned past its rim keeps turning. What they
// hold becomes a TouchDriveInput, which the car reads through the touch modes' own mapping.
#include <span>
#include <string>
#include <vector>

#include "core/base/Math.h"
#include "vehicle/TouchDriveInput.h"
#include "vehicle/TouchDriveSettings.h"

struct ImDrawList;
struct ImFont;

namespace kx {

/// A finger on the screen: window pixels, origin top-left, y down.
struct TouchPoint {
    long long id = 0;
    Vec2 position{};
};

struct TouchCircle {
    Vec2 centre{};
    float radius = 0;
    bool Contains(Vec2 p) const { return (p - centre).Length() <= radius; }
};

struct TouchBox {
    Vec2 min{}, max{};
    bool Contains(Vec2 p) const {
        return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
    }
};

/// Where each control sits in a window, sized by its height so the controls keep their size
/// against the road whatever the window's shape.
struct TouchLayout {
    TouchBox gas, brake, handbrake, nitrous;
    TouchBox left, right;  // steering buttons
    TouchCircle wheel;     // steering wheel
    TouchCircle stick;     // joystick
    TouchBox tiltGauge;    // tilt: shows the lean; a finger on it leans where no device tilts

    static TouchLayout For(float width, float height);
};

class TouchControls {
public:
    enum class Control { None, Gas, Brake, Handbrake, Nitrous, Left, Right, Wheel, Stick, Tilt };

    /// The wheel springs back to the centre at this rate once let go, degrees per second.
    static constexpr float kWheelReturnDegPerSecond = 720;

    /// The control a finger landing at `p` would catch in `mode` (None: the UI gets it).
    Control ControlAt(TouchDriveMode mode, Vec2 p) const;
    /// One frame: the fingers down now, the device's acceleration (g, for tilt) and the frame's
    /// length. Fingers new since the last call catch the control under them; gone ones let go.
    /// In tilt mode a finger held on the gauge leans as far as it is from the gauge's middle
    /// (its end is full lock), over what the device reports: a mouse has no accelerometer.
    TouchDriveInput Update(TouchDriveMode mode, std::span<const TouchPoint> fingers,
                           Vec3 acceleration, float width, float height, float dt);
    /// What Update last gave.
    const TouchDriveInput& Last() const { return last_; }
    const TouchLayout& Layout() const { return layout_; }
    /// Let go of every finger (the controls were hidden).
    void Reset();

    /// Draw the controls of the last Update, the held ones brighter.
    void Paint(ImDrawList& list, ImFont& font) const;

private:
    struct Held {
        long long id;
        Control control;
        Vec2 last;  // where the finger was on the last frame
    };
    float TurnWheel(const Held& h, Vec2 now) const;

    TouchLayout layout_ = TouchLayout::For(1280, 720);
    std::vector<Held> held_;
    TouchDriveInput last_;
    float wheelDeg_ = 0;
};

}  // namespace kx
