#pragma once
// Placement of a UI element inside its parent's rectangle: anchors (fractions of the parent),
// a pivot (fraction of itself), the pivot's offset from the anchors and the size beyond them.
#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/ui/UiRect.h"

namespace kx {

class RectTransform : public Component {
    KX_COMPONENT(RectTransform, Component)
    /// The pivot's offset from its anchor point, in canvas pixels.
    Vec2 anchoredPosition{};
    /// Size added to the span between the anchors (the whole size when they meet).
    Vec2 sizeDelta{100, 100};
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    /// The point of the rectangle that anchoredPosition places, 0..1 of its size.
    Vec2 pivot{0.5f, 0.5f};

    /// This element's rectangle in canvas pixels inside `parentRect` (also in canvas pixels).
    UiRect ComputeRect(const UiRect& parentRect) const;
    /// The rectangle in canvas pixels, through the parents up to the root canvas (whose rectangle
    /// is the whole canvas). An element outside any canvas is placed in an empty rect at 0, 0.
    UiRect CanvasRect() const;
    /// The rectangle this element is placed in: its nearest RectTransform parent's, in canvas
    /// pixels.
    UiRect ParentCanvasRect() const;
    /// The rectangle around the pivot (x = -pivot.x * width), as the element sees itself.
    UiRect LocalRect() const;
};

}  // namespace kx
