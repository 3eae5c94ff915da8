/*
 * Turns a scroll position of 0..1 per axis into a place for the content rectangle. Drags and the
 * scroll-to calls end in SetNormalizedPosition, which limits and stores the position, moves the
 * content and then raises the event. Placement reads the current rectangles, so repeating it in
 * LateUpdate follows content that grows or shrinks.
 */
#include "core/ui/ScrollRect.h"

#include <cmath>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/AuthoredValue.h"
#include "core/ui/RectTransform.h"

namespace kx {

RectTransform* ScrollRect::Viewport() const {
    if (RectTransform* v = viewport.Get()) return v;
    return Owner().GetComponent<RectTransform>();
}

Vec2 ScrollRect::HiddenSize() const {
    const RectTransform* c = content.Get();
    const RectTransform* v = Viewport();
    if (!c || !v) return {};
    return c->CanvasRect().Size() - v->CanvasRect().Size();
}

void ScrollRect::UpdateContentPosition() {
    RectTransform* c = content.Get();
    const RectTransform* v = Viewport();
    if (!c || !v) return;
    const UiRect view = v->CanvasRect();
    const UiRect rect = c->CanvasRect();
    // With a view 100 wide at x 0 and content 300 wide, hidden.x is 200, so position 0.5 wants the
    // content's low edge at -100. What is added below is the distance from the present edge to
    // that one.
    const Vec2 hidden = rect.Size() - view.Size();
    // At 0 the content's low edge meets the viewport's, at 1 its high edge does.
    if (horizontal) c->anchoredPosition.x += view.x - normalizedPosition.x * hidden.x - rect.x;
    if (vertical) c->anchoredPosition.y += view.y - normalizedPosition.y * hidden.y - rect.y;
}

void ScrollRect::SetNormalizedPosition(Vec2 p) {
    // NaN compares unequal even to itself, so once stored it would pass for a change.
    if (std::isnan(p.x) || std::isnan(p.y)) return;
    const Vec2 next{Clamp01(p.x), Clamp01(p.y)};
    const bool changed = !(next == normalizedPosition);
    normalizedPosition = next;
    UpdateContentPosition();
    if (changed) GetGame().Guard(*this, "onValueChanged", [&] { onValueChanged.Raise(next); });
}

void ScrollRect::ScrollToTop() { SetNormalizedPosition({normalizedPosition.x, 1}); }

void ScrollRect::ScrollToBottom() { SetNormalizedPosition({normalizedPosition.x, 0}); }

void ScrollRect::ScrollBy(Vec2 pixels) {
    const Vec2 hidden = HiddenSize();
    Vec2 next = normalizedPosition;
    // Content dragged right or up shows more of its left or bottom.
    if (horizontal && hidden.x > 0) next.x -= pixels.x / hidden.x;
    // With 200 hidden, a drag of 50 upwards takes position 1 to 0.75. Content that fits is
    // skipped, which avoids dividing by zero or scrolling backwards.
    if (vertical && hidden.y > 0) next.y -= pixels.y / hidden.y;
    SetNormalizedPosition(next);
}

void ScrollRect::Awake() {
    normalizedPosition.x =
        CheckAuthoredRange(*this, "normalizedPosition.x", normalizedPosition.x, 0, 1);
    normalizedPosition.y =
        CheckAuthoredRange(*this, "normalizedPosition.y", normalizedPosition.y, 0, 1);
}

void ScrollRect::Describe(TypeBuilder<ScrollRect>& type) {
    KX_FIELDS(type, content, viewport, horizontal, vertical, normalizedPosition);
    KX_OPERATIONS(type, ScrollToTop, ScrollToBottom);
    KX_EVENTS(type, onValueChanged);
}

}  // namespace kx
