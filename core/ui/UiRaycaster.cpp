/*
 * Finds the topmost UI object under a screen point. RaycastUi orders the root canvases from front
 * to back and walks them in turn, stopping at the first that yields a hit. Within a canvas, Visit
 * passes rectangles down from parent to child and lets later hits replace earlier ones.
 */
#include "core/ui/UiRaycaster.h"

#include <algorithm>
#include <vector>

#include "core/runtime/Game.h"
#include "core/ui/Canvas.h"
#include "core/ui/CanvasGroup.h"
#include "core/ui/Image.h"
#include "core/ui/RectTransform.h"
#include "core/ui/ScrollRect.h"
#include "core/ui/Text.h"

namespace kx {

namespace {

bool IsRaycastTarget(const GameObject& o) {
    for (const auto& c : o.Components()) {
        // Disabled graphics are passed over, so they do not catch the pointer.
        if (!c->IsActiveAndEnabled() || c->IsDestroying()) continue;
        if (const auto* img = dynamic_cast<const Image*>(c.get()); img && img->raycastTarget)
            return true;
        if (const auto* txt = dynamic_cast<const Text*>(c.get()); txt && txt->raycastTarget)
            return true;
    }
    return false;
}

/// Walks in draw order, so the last hit is the one on top. `visible` says whether the point lies
/// inside every scroll rect's viewport above: a row scrolled out of view takes no presses.
void Visit(GameObject& o, const UiRect& parentRect, Vec2 point, bool visible, bool isRoot,
           const Canvas& canvas, GameObject*& hit) {
    // Returning here leaves out the whole subtree, not just this object.
    if (!o.ActiveSelf() || o.IsDestroying()) return;
    UiRect rect = parentRect;
    if (isRoot)
        rect = canvas.RootRect();
    else if (const auto* rt = o.GetComponent<RectTransform>())
        rect = rt->ComputeRect(parentRect);
    // A miss does not end the walk, since a child may reach outside its parent's rectangle.
    if (visible && rect.Contains(point) && IsRaycastTarget(o) && CanvasGroup::AllowsRaycasts(o))
        hit = &o;
    if (const auto* scroll = o.GetComponent<ScrollRect>(); scroll && scroll->IsActiveAndEnabled()) {
        const RectTransform* view = scroll->Viewport();
        const bool own = view && view == o.GetComponent<RectTransform>();
        // This narrows the test for the children, after the scroll rect itself was tested.
        // `visible` is passed by value, so siblings are unaffected. With no viewport, nothing
        // below can be hit.
        visible = visible && view && (own ? rect : view->CanvasRect()).Contains(point);
    }
    for (size_t i = 0; i < o.ChildCount(); ++i)
        Visit(*o.Child(i), rect, point, visible, false, canvas, hit);
}

}  // namespace

GameObject* RaycastUi(Game& game, Vec2 screenPoint) {
    struct Entry {
        Canvas* canvas;
        size_t index;
    };
    std::vector<Entry> roots;
    for (Canvas* c : game.FindObjectsOfType<Canvas>())
        if (c->IsRootCanvas()) roots.push_back({c, roots.size()});
    // Higher sortingOrder comes first, and among equals the canvas found later: orders 0, 5, 5 are
    // tried as indexes 2, 1, 0.
    std::sort(roots.begin(), roots.end(), [](const Entry& a, const Entry& b) {
        if (a.canvas->sortingOrder != b.canvas->sortingOrder)
            return a.canvas->sortingOrder > b.canvas->sortingOrder;
        return a.index > b.index;
    });
    for (const Entry& e : roots) {
        GameObject* hit = nullptr;
        // The point is converted per canvas, because rectangles are compared in that canvas's own
        // coordinates.
        Visit(e.canvas->Owner(), {}, e.canvas->ScreenToCanvas(screenPoint), true, true, *e.canvas,
              hit);
        if (hit) return hit;
    }
    return nullptr;
}

}  // namespace kx
