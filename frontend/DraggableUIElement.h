#pragma once
// A handle dragged with the pointer inside a frame (the colour pickers' cursors): it follows the
// pointer on the allowed axes and stays within the frame's half-extent around its centre.
#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"
#include "core/runtime/Ref.h"
#include "core/ui/PointerHandler.h"

namespace kx {

class RectTransform;

class DraggableUIElement final : public Component, public PointerHandler {
    KX_COMPONENT(DraggableUIElement, Component)
    Ref<RectTransform> frameImage;
    bool moveX = true;
    bool moveY = true;
    /// Raised at every drag step, before the handle moves.
    Event<DraggableUIElement> OnDragging;
    /// Screen pixels per canvas pixel of the root canvas.
    float _factorFromDef = 1;
    /// The allowed half-extent around the frame's centre, in screen pixels.
    Vec2 _frameImageFixedRect{};

    void Awake() override;
    void OnDrag(Vec2 delta) override;
};

}  // namespace kx
