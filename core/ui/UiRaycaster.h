#pragma once
#include "core/base/Math.h"

namespace kx {

class Game;
class GameObject;

/// The topmost UI element under `screenPoint` (screen pixels, origin bottom-left, y up), or null.
/// Root canvases are tried from the highest sortingOrder down (at equal order the later one is
/// on top); inside a canvas the last-drawn element wins (children after their parent, later
/// siblings after earlier ones). Only enabled Images and Texts with raycastTarget count, and only
/// where every CanvasGroup above lets rays through and inside the viewport of every ScrollRect
/// above. Pass the hit to FindPointerTarget to get the element that takes the event.
GameObject* RaycastUi(Game& game, Vec2 screenPoint);

}  // namespace kx
