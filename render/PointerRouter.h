#pragma once
// The mouse (or a finger) on the UI tree: the same pointer dispatch the automation driver uses
// (core/ui RaycastUi, FindPointerTarget, DispatchPointerEvent), so a click in the window reaches
// the same operation as a `click` in a script. It also keeps the Input service's pointer current.
#include "core/base/Math.h"
#include "core/runtime/Ref.h"

namespace kx {

class Game;
class GameObject;

class PointerRouter {
public:
    /// The pointer at `screen` (pixels, origin top-left, y down, as the window reports it) in a
    /// window `screenHeight` pixels tall.
    void Move(Game& game, Vec2 screen, float screenHeight);
    /// The primary button went down or up at the last position.
    void Press(Game& game);
    void Release(Game& game);

    /// The element under the pointer that takes its events, and the one being pressed (for the
    /// painter's hover and pressed tints). Null when none.
    GameObject* Hovered() const { return hovered_.Get(); }
    GameObject* Pressed() const { return pressed_.Get(); }

private:
    GameObject* TargetAt(Game& game) const;

    Vec2 position_{};  // y up, as the UI raycast expects
    Vec2 dragFrom_{};
    bool dragging_ = false;
    Ref<GameObject> hovered_;
    Ref<GameObject> pressed_;
};

}  // namespace kx
