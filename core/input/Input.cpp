/*
 * Holds the input state that components read during a frame. Setters store what is fed in between
 * frames, getters read it back, and EndFrame, hooked to the game's end-of-frame event, clears
 * whatever lasts one frame only. Keys and pointer buttons share the edge logic of Button::Set, and
 * a key name becomes a slot in keys_ through FindKey. Scripts and driving devices both write
 * driving_ through SetDriving, so the latest write stands.
 */
#include "core/input/Input.h"

#include <algorithm>
#include <cmath>

#include "core/runtime/Game.h"

namespace kx {

namespace {

// A name's position here is its slot in keys_. The size must match the number of names: a spare
// element would be an empty string_view, and "" would then count as a known key.
constexpr std::array<std::string_view, 64> kKeyNames = {
    "a",     "b",      "c",      "d",   "e",         "f",      "g",      "h",      "i",     "j",
    "k",     "l",      "m",      "n",   "o",         "p",      "q",      "r",      "s",     "t",
    "u",     "v",      "w",      "x",   "y",         "z",      "0",      "1",      "2",     "3",
    "4",     "5",      "6",      "7",   "8",         "9",      "up",     "down",   "left",  "right",
    "space", "escape", "return", "tab", "backspace", "delete", "lshift", "rshift", "lctrl", "rctrl",
    "lalt",  "ralt",   "f1",     "f2",  "f3",        "f4",     "f5",     "f6",     "f7",    "f8",
    "f9",    "f10",    "f11",    "f12",
};

int FindKey(std::string_view name) {
    const auto it = std::find(kKeyNames.begin(), kKeyNames.end(), name);
    return it == kKeyNames.end() ? -1 : int(it - kKeyNames.begin());
}

/// `v` clamped to [lo, hi]; NaN gives 0 and sets `bad`.
float ClampAxis(float v, float lo, float hi, bool& bad) {
    // NaN has to be caught first: its comparisons are all false, so std::clamp would return it
    // unchanged. Infinities need no such care and land on lo or hi.
    if (std::isnan(v)) {
        bad = true;
        return 0;
    }
    return std::clamp(v, lo, hi);
}

}  // namespace

// Edges add up within a frame. A key that goes down and up before EndFrame ends with held false
// but pressed and released both true, so a quick tap is still seen.
void Input::Button::Set(bool down) {
    if (down == held) return;
    held = down;
    (down ? pressed : released) = true;
}

Input::Input(Game& game) : game_(game), keys_(kKeyNames.size()) {
    // The hook captures `this`, so the object must stay at its address; the deleted copy
    // operations rule out moving it too.
    endOfFrameHook_ = game_.OnEndOfFrame().Connect([this] { EndFrame(); });
}

Input::~Input() = default;

std::span<const std::string_view> Input::KeyNames() { return kKeyNames; }

bool Input::IsKnownKey(std::string_view name) { return FindKey(name) >= 0; }

// Getters come through here as well as SetKey, so merely asking about an unknown name reports it,
// once per distinct name. That is why the set of reported names is mutable.
int Input::KeyIndex(std::string_view name) const {
    const int i = FindKey(name);
    if (i < 0 && !reportedUnknown_.contains(name)) {
        reportedUnknown_.emplace(name);
        game_.ReportError("Input: unknown key '" + std::string(name) + "'");
    }
    return i;
}

bool Input::SetKey(std::string_view name, bool down) {
    const int i = KeyIndex(name);
    if (i < 0) return false;
    keys_[size_t(i)].Set(down);
    return true;
}

bool Input::GetKey(std::string_view name) const {
    const int i = KeyIndex(name);
    return i >= 0 && keys_[size_t(i)].held;
}

bool Input::GetKeyDown(std::string_view name) const {
    const int i = KeyIndex(name);
    return i >= 0 && keys_[size_t(i)].pressed;
}

bool Input::GetKeyUp(std::string_view name) const {
    const int i = KeyIndex(name);
    return i >= 0 && keys_[size_t(i)].released;
}

bool Input::SetPointerPosition(Vec2 position) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        game_.ReportError("Input: pointer position is not finite; ignored");
        return false;
    }
    pointer_ = position;
    return true;
}

bool Input::SetPointerButton(int button, bool down) {
    if (button < 0 || button >= kPointerButtons) return false;
    buttons_[size_t(button)].Set(down);
    return true;
}

bool Input::GetPointerButton(int button) const {
    return button >= 0 && button < kPointerButtons && buttons_[size_t(button)].held;
}

bool Input::GetPointerButtonDown(int button) const {
    return button >= 0 && button < kPointerButtons && buttons_[size_t(button)].pressed;
}

bool Input::GetPointerButtonUp(int button) const {
    return button >= 0 && button < kPointerButtons && buttons_[size_t(button)].released;
}

bool Input::SetTouch(int fingerId, Vec2 position, TouchPhase phase) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) return false;
    auto it = std::find_if(touches_.begin(), touches_.end(),
                           [&](const Touch& t) { return t.fingerId == fingerId; });
    // Began on a listed id overwrites that touch in place, even one that ended earlier in this
    // frame, so an id is never listed twice.
    if (phase == TouchPhase::Began) {
        if (it == touches_.end()) it = touches_.insert(touches_.end(), Touch{});
        *it = Touch{fingerId, position, {}, TouchPhase::Began};
        return true;
    }
    if (it == touches_.end() || it->phase == TouchPhase::Ended || it->phase == TouchPhase::Canceled)
        return false;
    // Movement adds up over several reports in a frame: x going 10, 13, 18 gives a delta of 8, not
    // 5. EndFrame sets it back to zero.
    it->deltaPosition = it->deltaPosition + (position - it->position);
    it->position = position;
    // A touch that began this frame reads Began until the frame ends, unless it already ended.
    if (it->phase != TouchPhase::Began || phase == TouchPhase::Ended ||
        phase == TouchPhase::Canceled)
        it->phase = phase;
    return true;
}

bool Input::SetAcceleration(Vec3 a) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z)) {
        game_.ReportError("Input: acceleration is not a finite vector; ignored");
        return false;
    }
    acceleration_ = a;
    return true;
}

void Input::SetDriving(CarInput in) {
    bool bad = false;
    driving_.throttle = ClampAxis(in.throttle, -1, 1, bad);
    driving_.steer = ClampAxis(in.steer, -1, 1, bad);
    driving_.brake = ClampAxis(in.brake, 0, 1, bad);
    driving_.handbrake = ClampAxis(in.handbrake, 0, 1, bad);
    // One report covers the whole call, however many of the values were NaN.
    if (bad) game_.ReportError("Input: a driving value is not a number; 0 used for it");
}

void Input::FeedDeviceDriving(const CarInput& device) {
    // Compared with the device's previous report, not with driving_. If a script sets throttle 0.5
    // while the pad keeps reporting 0, nothing has changed on the pad and 0.5 stands.
    if (device == lastDevice_) return;
    lastDevice_ = device;
    SetDriving(device);
}

void Input::ReleaseDeviceDriving() {
    // Devices that were already at rest hold nothing, so values set by a script are left alone.
    if (lastDevice_ == CarInput{}) return;
    lastDevice_ = {};
    SetDriving({});
}

void Input::EndFrame() {
    for (Button& k : keys_) k.pressed = k.released = false;
    for (Button& b : buttons_) b.pressed = b.released = false;
    // Finished touches must go before the loop below, which would turn Ended into Stationary and
    // keep them listed for good.
    std::erase_if(touches_, [](const Touch& t) {
        return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    });
    for (Touch& t : touches_) {
        // A finger that sends no report next frame then reads as resting, with no movement.
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
}

}  // namespace kx
