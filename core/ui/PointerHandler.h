#pragma once
// Pointer events for UI elements. A component that reacts to the pointer also derives from
// PointerHandler and overrides what it needs; the renderer and the automation driver deliver
// events to an object with the Dispatch functions below.
#include "core/base/Math.h"

namespace kx {

class Game;
class GameObject;

class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    virtual void OnPointerEnter() {}
    virtual void OnPointerExit() {}
    virtual void OnPointerDown() {}
    virtual void OnPointerUp() {}
    /// A press and release on the same element.
    virtual void OnPointerClick() {}
    virtual void OnBeginDrag() {}
    /// `delta`: the pointer's movement since the last step, in canvas pixels (y up).
    virtual void OnDrag(Vec2 delta) {}
    virtual void OnEndDrag() {}
    /// Drags belong here even when they start on a control inside it (a list's row dragged
    /// scrolls the list); the pointer hands them up to the nearest element that says so.
    virtual bool TakesDrag() const { return false; }
};

enum class PointerEventKind { Enter, Exit, Down, Up, Click, BeginDrag, Drag, EndDrag };

/// Deliver one event to every enabled, active PointerHandler component of `object`, in component
/// order. A handler that throws is reported and the others still hear the event. True when at
/// least one handler was there to hear it.
bool DispatchPointerEvent(GameObject& object, PointerEventKind kind, Vec2 delta = {});

inline bool DispatchPointerDown(GameObject& o) {
    return DispatchPointerEvent(o, PointerEventKind::Down);
}
inline bool DispatchPointerUp(GameObject& o) {
    return DispatchPointerEvent(o, PointerEventKind::Up);
}
inline bool DispatchPointerClick(GameObject& o) {
    return DispatchPointerEvent(o, PointerEventKind::Click);
}

/// A whole drag gesture of one step: begin, move by `delta`, end.
bool DispatchDrag(GameObject& object, Vec2 delta);

/// True when `object` has an enabled, active PointerHandler component.
bool HasPointerHandler(const GameObject& object);

/// The element that takes events for a hit on `hit`: `hit` itself or its nearest parent with a
/// PointerHandler (a click on a button's label reaches the button). Null when none.
GameObject* FindPointerTarget(GameObject& hit);

/// The element a drag starting on `pressed` moves: `pressed` itself when it takes drags, else its
/// nearest parent whose handler takes drags, else `pressed` (it hears the drag as before).
GameObject* FindDragTarget(GameObject& pressed);

}  // namespace kx
