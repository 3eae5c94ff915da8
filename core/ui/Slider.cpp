/*
 * Holds a number within a range and moves it by code or by dragging. The setters and OnDrag pass
 * through SetValue, which clamps, drops calls that change nothing, stores, and then runs bindings
 * before listeners. Awake clamps directly instead, so the initial value is corrected without
 * telling listeners.
 */
#include "core/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/RectTransform.h"

namespace kx {

float Slider::ClampValue(float v) const {
    // The ends are sorted because std::clamp needs the lower bound first, and a range may be
    // reversed.
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    return v;
}

void Slider::SetValue(float v, bool notify) {
    if (std::isnan(v)) {
        GetGame().ReportError("Slider on " + Owner().Path() +
                              ": refused a value that is not a number");
        return;
    }
    const float next = ClampValue(v);
    if (next == value) return;
    value = next;
    if (!notify) return;
    const ActionArg arg = ToActionArg(value);
    RunBindings(*this, "onValueChangedActions", onValueChangedActions, &arg);
    // Read again because a binding may have set the slider meanwhile; listeners then get the
    // current value.
    const float now = value;
    GetGame().Guard(*this, "onValueChanged", [&] { onValueChanged.Raise(now); });
}

float Slider::NormalizedValue() const {
    if (minValue == maxValue) return 0;
    // A reversed range works too: from 10 to 0, value 7.5 gives -2.5 / -10 = 0.25.
    return Clamp01((value - minValue) / (maxValue - minValue));
}

void Slider::SetNormalizedValue(float t, bool notify) {
    // NaN goes on to SetValue so that it is reported there.
    if (std::isnan(t)) return SetValue(t, notify);
    SetValue(Lerp(minValue, maxValue, Clamp01(t)), notify);
}

void Slider::SetRange(float min, float max, bool notify) {
    if (std::isnan(min) || std::isnan(max)) {
        GetGame().ReportError("Slider on " + Owner().Path() +
                              ": refused a range that is not a number");
        return;
    }
    minValue = min;
    maxValue = max;
    SetValue(value, notify);
}

void Slider::SetWholeNumbers(bool on, bool notify) {
    wholeNumbers = on;
    SetValue(value, notify);
}

void Slider::Awake() {
    // An authored value outside the range is the layout's shorthand for the nearest end.
    value = ClampValue(value);
}

void Slider::OnBeginDrag() {
    dragging_ = true;
    dragValue_ = value;
}

void Slider::OnEndDrag() { dragging_ = false; }

void Slider::OnDrag(Vec2 delta) {
    if (!CanBePressed()) return;
    const auto* rt = Owner().GetComponent<RectTransform>();
    if (!rt) return;
    const UiRect r = rt->CanvasRect();
    const bool horizontal =
        direction == Direction::LeftToRight || direction == Direction::RightToLeft;
    const float length = horizontal ? r.width : r.height;
    // Written as a negation so that a NaN length is turned away along with zero.
    if (!(length > 0)) return;
    float share = (horizontal ? delta.x : delta.y) / length;
    if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) share = -share;
    // Steps add up unsnapped, so small moves still reach the next whole number.
    if (!dragging_) OnBeginDrag();
    // On a 0..10 whole-number slider 200 long, two drags of 8 add 0.4 each: the first rounds to 0,
    // the second reaches 0.8 and gives 1. Clamping the sum lets a drag that overshot an end
    // respond as soon as it turns back.
    dragValue_ = std::clamp(dragValue_ + share * (maxValue - minValue),
                            std::min(minValue, maxValue), std::max(minValue, maxValue));
    SetValue(dragValue_);
}

void Slider::Describe(TypeBuilder<Slider>& type) {
    KX_FIELDS(type, minValue, maxValue, wholeNumbers, value, direction, onValueChangedActions);
    type.Property("normalizedValue", &Slider::NormalizedValue);
    KX_OPERATIONS(type, SetValueWithoutNotify);
    KX_EVENTS(type, onValueChanged);
}

}  // namespace kx
