/*
 * Keeps the chosen index inside the option list and computes where the rows of the open list lie.
 * Whatever changes the options clamps or resets the index and refreshes the caption silently; only
 * SetValue can run bindings and raise the event. Pointer hits go through OptionAt, which tests the
 * same rectangles OptionRect gives for drawing.
 */
#include "core/ui/Dropdown.h"

#include <algorithm>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Canvas.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Text.h"

namespace kx {

int Dropdown::ClampIndex(int index) const {
    // An empty list would make the upper bound -1, below the lower one, which std::clamp does not
    // allow.
    if (options.empty()) return 0;
    return std::clamp(index, 0, int(options.size()) - 1);
}

std::string Dropdown::SelectedText() const {
    if (value < 0 || size_t(value) >= options.size()) return {};
    return options[size_t(value)];
}

void Dropdown::RefreshShownValue() {
    if (Text* caption = captionText.Get()) caption->text = SelectedText();
}

void Dropdown::SetValue(int index, bool notify) {
    // The list closes before the equality check, so choosing the option already shown still closes
    // it.
    expanded_ = false;
    const int next = ClampIndex(index);
    if (next == value) return;
    value = next;
    RefreshShownValue();
    if (!notify) return;
    const ActionArg arg = ToActionArg(value);
    RunBindings(*this, "onValueChangedActions", onValueChangedActions, &arg);
    // Read after the bindings have run: if one of them changed the index, code listeners get the
    // current one.
    const int now = value;
    GetGame().Guard(*this, "onValueChanged", [&] { onValueChanged.Raise(now); });
}

void Dropdown::SetOptions(std::vector<std::string> list) {
    options = std::move(list);
    // An authored index that waited for its options is settled here: 2 stays 2 with three options
    // and becomes 1 with two.
    value = ClampIndex(value);
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& list) {
    options.insert(options.end(), list.begin(), list.end());
    value = ClampIndex(value);
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    options.clear();
    value = 0;
    RefreshShownValue();
}

void Dropdown::Show() {
    if (CanBePressed() && !options.empty()) expanded_ = true;
}

UiRect Dropdown::OptionRect(int index) const {
    const auto* rt = Owner().GetComponent<RectTransform>();
    if (!rt || index < 0 || size_t(index) >= options.size()) return {};
    const UiRect self = rt->CanvasRect();
    const float rows = float(options.size()) * self.height;
    const Canvas* canvas = Canvas::RootOf(Owner());
    const float above = (canvas ? canvas->CanvasSize().y : self.y + self.height) - self.Max().y;
    // Example with y up: a dropdown at y 50, 30 high, with 4 options on a canvas 600 high. The
    // rows need 120, only 50 is free below and 520 above, so the list opens upward. Its top is 80
    // + 120 = 200, the first row spans 170 to 200 and the last rests on the dropdown at 80.
    const bool up = self.y < rows && above > self.y;
    const float top = up ? self.Max().y + rows : self.y;
    return {self.x, top - float(index + 1) * self.height, self.width, self.height};
}

int Dropdown::OptionAt(Vec2 p) const {
    for (size_t i = 0; i < options.size(); ++i)
        if (OptionRect(int(i)).Contains(p)) return int(i);
    return -1;
}

void Dropdown::Awake() {
    // Options often arrive from code after the layout loads; until then the authored index waits.
    const int clamped = ClampIndex(value);
    if (!options.empty() && clamped != value) {
        GetGame().ReportError("Dropdown on " + Owner().Path() + ": value " + std::to_string(value) +
                              " is not one of its " + std::to_string(options.size()) +
                              " options; using " + std::to_string(clamped));
        value = clamped;
    }
    RefreshShownValue();
}

void Dropdown::Describe(TypeBuilder<Dropdown>& type) {
    KX_FIELDS(type, options, value, captionText, onValueChangedActions);
    type.Property("selectedText", &Dropdown::SelectedText);
    KX_OPERATIONS(type, SetValueWithoutNotify, ClearOptions, RefreshShownValue);
    KX_EVENTS(type, onValueChanged);
}

}  // namespace kx
