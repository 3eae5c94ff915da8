/*
 * Turns anchors, pivot, offset and size into a rectangle on the canvas. CanvasRect and
 * ParentCanvasRect call each other up the hierarchy until a root canvas or the top is reached;
 * nothing is cached, so a changed parent shows in the next call.
 */
#include "core/ui/RectTransform.h"

#include "core/runtime/GameObject.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Canvas.h"

namespace kx {

namespace {
Vec2 Mul(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
}  // namespace

UiRect RectTransform::ComputeRect(const UiRect& parent) const {
    const Vec2 lo = parent.Min() + Mul(parent.Size(), anchorMin);
    const Vec2 hi = parent.Min() + Mul(parent.Size(), anchorMax);
    const Vec2 span = hi - lo;
    const Vec2 size = span + sizeDelta;
    // In an 800 x 600 parent at 0, 0, with anchors and pivot at 0.5, offset (10, 0) and size delta
    // 100 x 100, the span is zero, the pivot lands at (410, 300) and the rectangle starts at (360,
    // 250).
    const Vec2 pivotAt = lo + Mul(span, pivot) + anchoredPosition;
    return {pivotAt.x - size.x * pivot.x, pivotAt.y - size.y * pivot.y, size.x, size.y};
}

UiRect RectTransform::ParentCanvasRect() const {
    // Parents with neither a RectTransform nor a root canvas are skipped.
    for (const GameObject* p = Owner().Parent(); p; p = p->Parent()) {
        if (const auto* rt = p->GetComponent<RectTransform>()) return rt->CanvasRect();
        // A root canvas placed on an object without a RectTransform still fills the screen.
        if (const auto* canvas = p->GetComponent<Canvas>(); canvas && canvas->IsRootCanvas())
            return canvas->RootRect();
    }
    return {};
}

UiRect RectTransform::CanvasRect() const {
    // The root canvas fills the screen whatever its own fields say.
    if (const auto* canvas = Owner().GetComponent<Canvas>(); canvas && canvas->IsRootCanvas())
        return canvas->RootRect();
    return ComputeRect(ParentCanvasRect());
}

UiRect RectTransform::LocalRect() const {
    const UiRect r = CanvasRect();
    return {-pivot.x * r.width, -pivot.y * r.height, r.width, r.height};
}

void RectTransform::Describe(TypeBuilder<RectTransform>& type) {
    KX_FIELDS(type, anchoredPosition, sizeDelta, anchorMin, anchorMax, pivot);
    type.Property("rect", &RectTransform::LocalRect);
    type.Property("canvasRect", &RectTransform::CanvasRect);
}

}  // namespace kx
