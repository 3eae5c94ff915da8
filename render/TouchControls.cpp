/*
 * Turns finger positions into driving input and draws the matching controls. Each Update lays the
 * controls out for the window, forgets lifted fingers, binds new ones to the control beneath them,
 * and then lets each finger act through its bound control wherever it has moved since. The wheel's
 * angle builds up across frames and springs back when no finger holds it. The finished input is
 * stored, and Paint draws from that and the stored layout, so it shows the state of the latest
 * Update.
 */
#include "render/TouchControls.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kx {

namespace {

float AngleDeg(Vec2 v) { return std::atan2(v.y, v.x) / kDeg2Rad; }

/// -180..180 degrees, so a turn across the left of the wheel is not read as a whole revolution.
float Wrapped(float deg) {
    // A move from 179 to -179 degrees arrives as -358 and comes out as 2. `fmod` keeps the sign of
    // its argument, hence the correction for negative remainders.
    deg = std::fmod(deg + 180.0f, 360.0f);
    if (deg < 0) deg += 360.0f;
    return deg - 180.0f;
}

TouchBox Box(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }

ImU32 Shade(bool held, float alpha = 1) {
    return IM_COL32(255, 255, 255, int((held ? 0.75f : 0.32f) * alpha * 255));
}

}  // namespace

TouchLayout TouchLayout::For(float w, float h) {
    // One unit is a pixel in a window 720 high. At 1280 × 720 the gas pedal covers x 1130 to 1240
    // and y 460 to 680; at twice the height each control doubles in size.
    const float u = h / 720.0f;
    TouchLayout l;
    // Right hand: the pedals at the bottom, the handbrake and nitrous above them.
    l.gas = Box(w - 150 * u, h - 260 * u, w - 40 * u, h - 40 * u);
    l.brake = Box(w - 290 * u, h - 200 * u, w - 180 * u, h - 40 * u);
    l.handbrake = Box(w - 150 * u, h - 380 * u, w - 40 * u, h - 290 * u);
    l.nitrous = Box(w - 290 * u, h - 320 * u, w - 180 * u, h - 230 * u);
    // Left hand: steering.
    l.left = Box(40 * u, h - 200 * u, 170 * u, h - 40 * u);
    l.right = Box(200 * u, h - 200 * u, 330 * u, h - 40 * u);
    // The wheel, stick, gauge and arrows overlap one another, which works because ControlAt tests
    // only those of the current mode.
    l.wheel = {{200 * u, h - 200 * u}, 150 * u};
    l.stick = {{190 * u, h - 190 * u}, 120 * u};
    l.tiltGauge = Box(40 * u, h - 110 * u, 330 * u, h - 50 * u);
    return l;
}

TouchControls::Control TouchControls::ControlAt(TouchDriveMode mode, Vec2 p) const {
    const TouchLayout& l = layout_;
    // The pedals and buttons come first, so they win where a narrow window pushes them over the
    // steering. At 600 × 720 the brake starts at x 310 and the right arrow ends at 330, so a
    // finger at (320, 600) brakes.
    if (l.gas.Contains(p)) return Control::Gas;
    if (l.brake.Contains(p)) return Control::Brake;
    if (l.handbrake.Contains(p)) return Control::Handbrake;
    if (l.nitrous.Contains(p)) return Control::Nitrous;
    switch (mode) {
        case TouchDriveMode::Buttons:
            if (l.left.Contains(p)) return Control::Left;
            if (l.right.Contains(p)) return Control::Right;
            break;
        case TouchDriveMode::SteeringWheel:
            if (l.wheel.Contains(p)) return Control::Wheel;
            break;
        case TouchDriveMode::Joystick:
            if (l.stick.Contains(p)) return Control::Stick;
            break;
        case TouchDriveMode::Tilt:
            if (l.tiltGauge.Contains(p)) return Control::Tilt;
            break;
    }
    return Control::None;
}

// Gives the degrees turned about the hub since the finger's last position, whatever its distance
// from the rim. Going from straight above the hub to its right is -90 to 0, a turn of +90. Update
// must call this before it overwrites `last`.
float TouchControls::TurnWheel(const Held& h, Vec2 now) const {
    const Vec2 c = layout_.wheel.centre;
    // Too near the hub the angle means nothing; the wheel stays where it is.
    if ((now - c).Length() < layout_.wheel.radius * 0.1f ||
        (h.last - c).Length() < layout_.wheel.radius * 0.1f)
        return 0;
    // Window y points down, so a growing angle turns clockwise on screen.
    return Wrapped(AngleDeg(now - c) - AngleDeg(h.last - c));
}

TouchDriveInput TouchControls::Update(TouchDriveMode mode, std::span<const TouchPoint> fingers,
                                      Vec3 acceleration, float width, float height, float dt) {
    layout_ = TouchLayout::For(width, height);
    // An id that is missing for one call loses its control; if it returns later, it catches
    // whatever lies under it then.
    std::erase_if(held_, [&](const Held& h) {
        return std::none_of(fingers.begin(), fingers.end(),
                            [&](const TouchPoint& f) { return f.id == h.id; });
    });
    TouchDriveInput in;
    in.mode = mode;
    bool wheelHeld = false;
    std::optional<float> leaned;  // -1..1 from a finger on the tilt gauge
    for (const TouchPoint& f : fingers) {
        auto it =
            std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.id == f.id; });
        if (it == held_.end()) {
            // A finger that lands on no control stays with the UI until it lifts.
            held_.push_back({f.id, ControlAt(mode, f.position), f.position});
            // `push_back` may move the vector's storage, so the iterator is taken afresh.
            it = held_.end() - 1;
        }
        switch (it->control) {
            case Control::Gas:
                in.gas = true;
                break;
            case Control::Brake:
                in.brake = true;
                break;
            case Control::Handbrake:
                in.handbrake = true;
                break;
            case Control::Nitrous:
                in.nitrous = true;
                break;
            case Control::Left:
                // A finger keeps its control through a change of mode, so steering caught in
                // another mode is ignored until the finger lifts.
                in.left = mode == TouchDriveMode::Buttons;
                break;
            case Control::Right:
                in.right = mode == TouchDriveMode::Buttons;
                break;
            case Control::Wheel:
                if (mode != TouchDriveMode::SteeringWheel) break;
                wheelHeld = true;
                // Turns are added to the current angle, so gripping the rim at any point does not
                // make the wheel jump. A new finger's `last` is its present position, so its first
                // frame adds nothing.
                wheelDeg_ += TurnWheel(*it, f.position);
                break;
            case Control::Stick: {
                // A window with no size (minimised) leaves nothing to measure the finger by.
                if (mode != TouchDriveMode::Joystick || !(layout_.stick.radius > 0)) break;
                Vec2 v = (f.position - layout_.stick.centre) * (1 / layout_.stick.radius);
                // Beyond the rim the direction is kept and the length cut to 1. With a radius of
                // 120, an offset of (144, -192) scales to (1.2, -1.6) and becomes (0.6, -0.8),
                // giving stickX 0.6 and stickY 0.8.
                if (const float n = v.Length(); n > 1) v = v * (1 / n);
                in.stickX = v.x;
                in.stickY = -v.y;  // up the screen is forward
                break;
            }
            case Control::Tilt: {
                if (mode != TouchDriveMode::Tilt) break;
                const TouchBox& g = layout_.tiltGauge;
                const float half = (g.max.x - g.min.x) / 2;
                if (!(half > 0)) break;
                // In a window 720 high the gauge runs from x 40 to 330, so its middle is 185 and a
                // finger at 257.5 leans by 0.5.
                leaned = std::clamp((f.position.x - (g.min.x + half)) / half, -1.0f, 1.0f);
                break;
            }
            case Control::None:
                break;
        }
        it->last = f.position;
    }
    in.wheelFullLockDeg = last_.wheelFullLockDeg;
    // Turning past the lock is not stored up: with a lock of 90, a drag to 100 is kept as 90, and
    // turning back takes effect at once.
    wheelDeg_ = std::clamp(wheelDeg_, -in.wheelFullLockDeg, in.wheelFullLockDeg);
    if (!wheelHeld || mode != TouchDriveMode::SteeringWheel) {
        const float step = kWheelReturnDegPerSecond * std::max(dt, 0.0f);
        // At 60 frames a second a step is 12 degrees, so a wheel let go at 30 passes through 18
        // and 6 to 0. Snapping within one step keeps it from swinging past the centre.
        wheelDeg_ = std::fabs(wheelDeg_) <= step ? 0 : wheelDeg_ - std::copysign(step, wheelDeg_);
    }
    in.wheelDeg = wheelDeg_;
    // The device's roll: gravity leans towards the side that dips.
    const float ax = std::isfinite(acceleration.x) ? std::clamp(acceleration.x, -1.0f, 1.0f) : 0;
    // A finger on the gauge overrides the sensor. Otherwise 0.5 g sideways reads as 30 degrees;
    // the clamp above keeps `asin` within its domain, and a non-finite reading counts as level.
    in.tiltDeg = leaned ? *leaned * in.tiltFullLockDeg : std::asin(ax) / kDeg2Rad;
    last_ = in;
    return in;
}

// Centres the wheel at once instead of letting it spring back, and keeps only the mode. Fingers
// still down are caught anew by the next Update, at their positions then.
void TouchControls::Reset() {
    held_.clear();
    wheelDeg_ = 0;
    last_ = TouchDriveInput{.mode = last_.mode};
}

void TouchControls::Paint(ImDrawList& list, ImFont& font) const {
    const TouchLayout& l = layout_;
    const TouchDriveInput& in = last_;
    // Recovers the layout's unit from the wheel, whose radius is 150 units: a window 1080 high
    // gives 225 / 150 = 1.5. The floor keeps strokes visible in tiny windows and the groove loop's
    // step above zero.
    const float u = std::max(0.25f, l.wheel.radius / 150.0f);
    auto box = [&](const TouchBox& b, bool held, const char* label) {
        list.AddRectFilled({b.min.x, b.min.y}, {b.max.x, b.max.y}, Shade(held, 0.6f), 14 * u);
        list.AddRect({b.min.x, b.min.y}, {b.max.x, b.max.y}, Shade(true), 14 * u, 0, 3 * u);
        const float size = 26 * u;
        const ImVec2 s = font.CalcTextSizeA(size, 1e9f, 0, label);
        list.AddText(&font, size, {(b.min.x + b.max.x - s.x) / 2, (b.min.y + b.max.y - s.y) / 2},
                     IM_COL32(255, 255, 255, 230), label);
    };
    // Pedals with the grooves of a real one.
    for (const auto& [b, held] : {std::pair{l.gas, in.gas}, std::pair{l.brake, in.brake}}) {
        box(b, held, "");
        // At a unit of 1 this draws nine grooves on the gas pedal and six on the shorter brake.
        for (float y = b.min.y + 24 * u; y < b.max.y - 16 * u; y += 22 * u)
            list.AddLine({b.min.x + 18 * u, y}, {b.max.x - 18 * u, y}, Shade(true), 4 * u);
    }
    box(l.handbrake, in.handbrake, "(P)");
    box(l.nitrous, in.nitrous, "N2O");
    switch (in.mode) {
        case TouchDriveMode::Buttons:
            struct Arrow {
                TouchBox b;
                bool held;
                float dir;
            };
            for (const Arrow& arrow : {Arrow{l.left, in.left, -1}, Arrow{l.right, in.right, 1}}) {
                const TouchBox& b = arrow.b;
                const float dir = arrow.dir;
                box(b, arrow.held, "");
                const ImVec2 c{(b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2};
                const float s = 34 * u;
                // `dir` mirrors the triangle: the tip lies `s` towards the steering side and the
                // base 0.6 `s` behind the centre.
                list.AddTriangleFilled({c.x + dir * s, c.y}, {c.x - dir * s * 0.6f, c.y - s},
                                       {c.x - dir * s * 0.6f, c.y + s}, Shade(true));
            }
            break;
        case TouchDriveMode::SteeringWheel: {
            const ImVec2 c{l.wheel.centre.x, l.wheel.centre.y};
            const float r = l.wheel.radius;
            list.AddCircle(c, r * 0.88f, Shade(true), 48, 16 * u);
            list.AddCircleFilled(c, r * 0.2f, Shade(false));
            // Spokes to the right, the bottom and the left of a top mark, turned with the wheel.
            const float a0 = (in.wheelDeg - 90) * kDeg2Rad;
            for (int k = 1; k <= 3; ++k) {
                const float a = a0 + float(k) * kPi / 2;
                list.AddLine(c, {c.x + std::cos(a) * r * 0.84f, c.y + std::sin(a) * r * 0.84f},
                             Shade(false), 10 * u);
            }
            // The top mark shows how far the wheel is turned: at 0 degrees it sits at the top, at
            // 90 on the right.
            list.AddCircleFilled({c.x + std::cos(a0) * r * 0.88f, c.y + std::sin(a0) * r * 0.88f},
                                 12 * u, IM_COL32(255, 180, 40, 230));
            break;
        }
        case TouchDriveMode::Joystick: {
            const ImVec2 c{l.stick.centre.x, l.stick.centre.y};
            list.AddCircleFilled(c, l.stick.radius, Shade(false, 0.6f), 48);
            list.AddCircle(c, l.stick.radius, Shade(true), 48, 3 * u);
            // stickY is positive up the screen, so it is subtracted to return to window
            // coordinates.
            const ImVec2 knob{c.x + in.stickX * l.stick.radius, c.y - in.stickY * l.stick.radius};
            list.AddCircleFilled(knob, l.stick.radius * 0.4f, Shade(true), 32);
            break;
        }
        case TouchDriveMode::Tilt: {
            const TouchBox& g = l.tiltGauge;
            list.AddRectFilled({g.min.x, g.min.y}, {g.max.x, g.max.y}, Shade(false, 0.6f), 8 * u);
            // The lower bound of 1 keeps a zero full lock from dividing by zero.
            const float t =
                std::clamp(in.tiltDeg / std::max(in.tiltFullLockDeg, 1.0f), -1.0f, 1.0f);
            const float mid = (g.min.x + g.max.x) / 2, x = mid + t * (g.max.x - g.min.x) / 2;
            // The bar grows from the middle towards the lean; a lean to the left puts `x` below
            // `mid`, so the two edges are sorted.
            list.AddRectFilled({std::min(mid, x), g.min.y}, {std::max(mid, x), g.max.y},
                               IM_COL32(255, 180, 40, 200), 8 * u);
            list.AddLine({mid, g.min.y - 6 * u}, {mid, g.max.y + 6 * u}, Shade(true), 3 * u);
            break;
        }
    }
}

}  // namespace kx
