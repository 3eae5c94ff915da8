#pragma once
#include <string>
#include <vector>

#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"
#include "core/runtime/Ref.h"
#include "core/ui/ActionBinding.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/Selectable.h"
#include "core/ui/UiRect.h"

namespace kx {

class Text;

class Dropdown : public Selectable, public PointerHandler {
    KX_COMPONENT(Dropdown, Selectable)
    std::vector<std::string> options;
    /// Index of the chosen option. Clamped to the options whenever they or the index change.
    int value = 0;
    /// The label that shows the chosen option.
    Ref<Text> captionText;
    /// Raised with the new index after it changed; code listeners run after authored bindings.
    Event<Dropdown, int> onValueChanged;
    /// Authored bindings (field "onValueChangedActions"); dynamic ones get the new index.
    std::vector<ActionBinding> onValueChangedActions;

    /// Choose option `index`, clamped to the options there are; closes the list.
    void SetValue(int index, bool notify = true);
    void SetValueWithoutNotify(int index) { SetValue(index, false); }
    /// Replace the options; the index is clamped to them (silently) and the caption refreshed.
    void SetOptions(std::vector<std::string> list);
    void AddOptions(const std::vector<std::string>& list);
    /// No options, index 0 (silently), empty caption.
    void ClearOptions();
    /// Put the chosen option's text on the caption.
    void RefreshShownValue();
    /// The chosen option's text, or empty.
    std::string SelectedText() const;

    /// The option list is open (the renderer draws it).
    bool IsExpanded() const { return expanded_; }
    void Show();
    void Hide() { expanded_ = false; }
    /// Where the open list shows option `index`, in canvas pixels: rows as tall and wide as the
    /// dropdown, the first at the top, below the dropdown, or above it when the canvas has no
    /// room below and more above. Empty for an index that is not an option.
    UiRect OptionRect(int index) const;
    /// The option whose row holds `canvasPoint`, or -1.
    int OptionAt(Vec2 canvasPoint) const;

    void Awake() override;
    void OnDisable() override { expanded_ = false; }
    void OnPointerClick() override { Show(); }

private:
    int ClampIndex(int index) const;
    bool expanded_ = false;
};

}  // namespace kx
