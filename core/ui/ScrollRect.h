#pragma once
// A window onto content larger than itself; normalizedPosition says which part shows.
#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"
#include "core/runtime/Ref.h"
#include "core/ui/PointerHandler.h"

namespace kx {

class RectTransform;

class ScrollRect : public Component, public PointerHandler {
    KX_COMPONENT(ScrollRect, Component)
    /// What scrolls.
    Ref<RectTransform> content;
    /// The visible window; its own RectTransform when not set.
    Ref<RectTransform> viewport;
    bool horizontal = true;
    bool vertical = true;
    /// 0..1 per axis: (0, 0) shows the content's bottom-left, (0, 1) its top-left.
    Vec2 normalizedPosition{0, 1};
    /// Raised with the new position after it changed.
    Event<ScrollRect, Vec2> onValueChanged;

    /// Limited to 0..1 per axis; moves the content at once.
    void SetNormalizedPosition(Vec2 position);
    void ScrollToTop();
    void ScrollToBottom();
    /// Move the content by `pixels` (a drag): the position follows, within its ends.
    void ScrollBy(Vec2 pixels);
    /// How much of the content lies outside the viewport, per axis (negative when it fits).
    Vec2 HiddenSize() const;
    /// Place the content for the current position (also done every frame, as rows come and go).
    void UpdateContentPosition();

    void Awake() override;
    void Start() override { UpdateContentPosition(); }
    void LateUpdate() override { UpdateContentPosition(); }
    void OnDrag(Vec2 delta) override { ScrollBy(delta); }
    bool TakesDrag() const override { return true; }

    /// The visible window: `viewport`, or the scroll rect's own RectTransform. Content outside it
    /// is neither drawn nor hit by the pointer.
    RectTransform* Viewport() const;
};

}  // namespace kx
