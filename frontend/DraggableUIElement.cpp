#include "frontend/DraggableUIElement.h"

#include <algorithm>
#include <cmath>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Canvas.h"
#include "core/ui/RectTransform.h"

namespace kx {

namespace {

/// Where an element's pivot lies, in canvas pixels.
Vec2 PivotPoint(const RectTransform& rect) {
    const UiRect r = rect.CanvasRect();
    return {r.x + r.width * rect.pivot.x, r.y + r.height * rect.pivot.y};
}

}  // namespace

void DraggableUIElement::Describe(TypeBuilder<DraggableUIElement>& type) {
    KX_FIELDS(type, frameImage, moveX, moveY, _factorFromDef, _frameImageFixedRect);
    KX_EVENTS(type, OnDragging);
}

void DraggableUIElement::Awake() {
    if (const Canvas* canvas = Canvas::RootOf(Owner())) _factorFromDef = canvas->ScaleFactor();
    if (const RectTransform* frame = frameImage.Get()) {
        const UiRect r = frame->LocalRect();
        _frameImageFixedRect = {std::fabs(r.x) * _factorFromDef, std::fabs(r.y) * _factorFromDef};
    }
}

void DraggableUIElement::OnDrag(Vec2 delta) {
    OnDragging.Raise();
    auto* handle = Owner().GetComponent<RectTransform>();
    const RectTransform* frame = frameImage.Get();
    if (!handle || !frame || _factorFromDef <= 0) return;
    // The bounds are kept in screen pixels, as the pointer moves; the handle is placed in canvas
    // pixels, so both positions are scaled up, clamped, and the change scaled back.
    const float f = _factorFromDef;
    const Vec2 at = PivotPoint(*handle) * f;
    const Vec2 centre = PivotPoint(*frame) * f;
    Vec2 to = at;
    if (moveX) to.x += delta.x * f;
    if (moveY) to.y += delta.y * f;
    to.x = std::clamp(to.x, centre.x - _frameImageFixedRect.x, centre.x + _frameImageFixedRect.x);
    to.y = std::clamp(to.y, centre.y - _frameImageFixedRect.y, centre.y + _frameImageFixedRect.y);
    handle->anchoredPosition = handle->anchoredPosition + (to - at) * (1 / f);
}

}  // namespace kx
