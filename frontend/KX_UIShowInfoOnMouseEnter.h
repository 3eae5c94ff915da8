#pragma once
// A tooltip that follows the pointer while it is over the element, on the pointer's right, or
// on its left when the element lies off the screen's sides.
#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"
#include "core/ui/PointerHandler.h"

namespace kx {

class GameObject;

class KX_UIShowInfoOnMouseEnter final : public Component, public PointerHandler {
    KX_COMPONENT(KX_UIShowInfoOnMouseEnter, Component)
    /// The tooltip object.
    Ref<GameObject> info;
    float offsetX = 135;
    float offsetY = -50;

    /// Whether the tooltip goes left of the pointer: the element's corners (screen pixels) lie
    /// wholly left of the screen (largest x below 0) or wholly right of it (smallest x beyond
    /// the screen's width).
    static bool GoesLeft(float cornersMinX, float cornersMaxX, float screenWidth);
    /// Where the tooltip goes for a pointer at `pointer` (screen pixels).
    Vec3 Placement(Vec2 pointer, bool left) const;

    void Start() override;
    void Update() override;
    void OnPointerEnter() override;
    void OnPointerExit() override;

private:
    bool showing_ = false;
};

}  // namespace kx
