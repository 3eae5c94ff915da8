#pragma once
#include <vector>

#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"
#include "core/ui/ActionBinding.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/Selectable.h"

namespace kx {

class Slider : public Selectable, public PointerHandler {
    KX_COMPONENT(Slider, Selectable)
    KX_NESTED_ENUM(Direction, LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3)

    /// The two ends; a reversed pair (min above max) is a range just the same.
    float minValue = 0;
    float maxValue = 1;
    /// Values snap to whole numbers (rounded half away from zero).
    bool wholeNumbers = false;
    float value = 0;
    Direction direction = Direction::LeftToRight;
    /// Raised with the new value after it changed; code listeners run after authored bindings.
    Event<Slider, float> onValueChanged;
    /// Authored bindings (field "onValueChangedActions"); dynamic ones get the new value.
    std::vector<ActionBinding> onValueChangedActions;

    /// Clamped into the range and snapped when wholeNumbers; NaN is refused and logged.
    void SetValue(float v, bool notify = true);
    void SetValueWithoutNotify(float v) { SetValue(v, false); }
    /// 0 at minValue, 1 at maxValue.
    float NormalizedValue() const;
    void SetNormalizedValue(float t, bool notify = true);
    /// Changing the range or the snapping re-clamps the value (and tells when it moved).
    void SetRange(float min, float max, bool notify = true);
    void SetWholeNumbers(bool on, bool notify = true);
    /// What SetValue would store for `v`.
    float ClampValue(float v) const;

    void Awake() override;
    void OnBeginDrag() override;
    /// Moves the value by the drag's share of the slider's length.
    void OnDrag(Vec2 delta) override;
    void OnEndDrag() override;
    bool TakesDrag() const override { return true; }

private:
    bool dragging_ = false;
    float dragValue_ = 0;
};

}  // namespace kx
