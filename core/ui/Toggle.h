#pragma once
#include <vector>

#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"
#include "core/runtime/Ref.h"
#include "core/ui/ActionBinding.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/Selectable.h"

namespace kx {

class Image;
class ToggleGroup;

class Toggle : public Selectable, public PointerHandler {
    KX_COMPONENT(Toggle, Selectable)
    bool isOn = false;
    /// Of a group at most one toggle is on (exactly one unless the group allows switching off).
    Ref<ToggleGroup> group;
    /// The check mark: enabled while the toggle is on.
    Ref<Image> graphic;
    /// Raised with the new state after it changed; code listeners run after authored bindings.
    Event<Toggle, bool> onValueChanged;
    /// Authored bindings (field "onValueChangedActions"); dynamic ones get the new state.
    std::vector<ActionBinding> onValueChangedActions;

    /// Change the state; in an active group, turning on turns the others off (their events come
    /// first) and turning off the only toggle on is refused unless the group allows it.
    void SetIsOn(bool on, bool notify = true);
    void SetIsOnWithoutNotify(bool on) { SetIsOn(on, false); }
    /// Set the state as a press would: refused (false) unless the toggle can be pressed.
    bool PressAs(bool on);
    /// Flip the state as a click does.
    bool Press() { return PressAs(!isOn); }
    /// Move to another group (null: none).
    void SetGroup(ToggleGroup* newGroup);

    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void OnPointerClick() override { Press(); }

private:
    void ShowGraphic();
};

}  // namespace kx
