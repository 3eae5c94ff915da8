#pragma once
// The player's input as one frame sees it: keyboard keys, the pointer, touches, device tilt and
// the driving controls. The window (or the automation driver) feeds it between frames; the game's
// components read it. Press and release edges are seen for exactly one frame: they are cleared
// when the frame that saw them ends.
//
// Key names (lower case, exactly): "a".."z", "0".."9", "up", "down", "left", "right", "space",
// "escape", "return", "tab", "backspace", "delete", "lshift", "rshift", "lctrl", "rctrl",
// "lalt", "ralt", "f1".."f12". Any other name is refused (SetKey returns false) and reported.
#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Math.h"
#include "core/input/CarInput.h"
#include "core/runtime/Connection.h"

namespace kx {

class Game;

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vec2 position{};       ///< screen pixels
    Vec2 deltaPosition{};  ///< movement since the last frame
    TouchPhase phase = TouchPhase::Began;
};

/// The game's input state (`game.Get<Input>()`).
class Input {
public:
    static constexpr int kPointerButtons = 3;  ///< 0 primary, 1 secondary, 2 middle

    explicit Input(Game& game);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    /// Every key name Input knows, in a fixed order.
    static std::span<const std::string_view> KeyNames();
    static bool IsKnownKey(std::string_view name);

    // --- keys ---
    /// A key went down or up. Holding a held key again is no new edge. False for an unknown name.
    bool SetKey(std::string_view name, bool down);
    /// Held now.
    bool GetKey(std::string_view name) const;
    /// Went down (or up) since the last frame ended.
    bool GetKeyDown(std::string_view name) const;
    bool GetKeyUp(std::string_view name) const;

    // --- pointer (mouse, or the first finger) ---
    /// Screen pixels; a non-finite position is refused and reported.
    bool SetPointerPosition(Vec2 position);
    Vec2 PointerPosition() const { return pointer_; }
    /// False for a button outside 0..kPointerButtons-1.
    bool SetPointerButton(int button, bool down);
    bool GetPointerButton(int button) const;
    bool GetPointerButtonDown(int button) const;
    bool GetPointerButtonUp(int button) const;

    // --- touches ---
    /// Report a finger. Began starts a touch (replacing one with the same id); Moved, Stationary,
    /// Ended and Canceled update a touch that exists, and return false for an unknown id. Ended
    /// and Canceled touches are listed for the rest of this frame, then dropped.
    bool SetTouch(int fingerId, Vec2 position, TouchPhase phase);
    const std::vector<Touch>& Touches() const { return touches_; }
    int TouchCount() const { return int(touches_.size()); }

    // --- tilt ---
    /// Device acceleration in g (x right, y up the screen, z out of it); a non-finite value is
    /// refused and reported.
    bool SetAcceleration(Vec3 acceleration);
    Vec3 Acceleration() const { return acceleration_; }

    // --- driving ---
    /// Held until changed. Values are clamped to their ranges; a value that is not a number
    /// counts as 0 and is reported.
    void SetDriving(CarInput input);
    const CarInput& Driving() const { return driving_; }
    /// A driving device (gamepads, wheels) reports its controls each frame. They reach Driving
    /// only when they change, so values a script or the network set stand while the pad rests.
    void FeedDeviceDriving(const CarInput& device);
    /// Every driving device is gone: what they last held is let go (a pulled cable must not
    /// leave the throttle down), and the game goes on.
    void ReleaseDeviceDriving();

private:
    struct Button {
        bool held = false;
        bool pressed = false;   // went down this frame
        bool released = false;  // went up this frame
        void Set(bool down);
    };

    int KeyIndex(std::string_view name) const;
    void EndFrame();

    Game& game_;
    std::vector<Button> keys_;
    std::array<Button, kPointerButtons> buttons_{};
    Vec2 pointer_{};
    std::vector<Touch> touches_;
    Vec3 acceleration_{};
    CarInput driving_;
    CarInput lastDevice_;  // what the devices last asked for
    // Unknown names already reported; components may ask for the same one every frame.
    mutable std::set<std::string, std::less<>> reportedUnknown_;
    ScopedConnection endOfFrameHook_;
};

}  // namespace kx
