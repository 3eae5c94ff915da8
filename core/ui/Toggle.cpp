/*
 * Keeps an on/off state, its check mark and its group in agreement. SetIsOn stores the state, lets
 * an active group settle it, updates the mark and then notifies. Enabling and disabling join and
 * leave the group's list.
 */
#include "core/ui/Toggle.h"

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Image.h"
#include "core/ui/ToggleGroup.h"

namespace kx {

void Toggle::SetIsOn(bool on, bool notify) {
    if (on == isOn) return;
    const bool was = isOn;
    // Stored before the group is told: the toggles it turns off then find this one on through
    // AnyTogglesOn and are not forced back on.
    isOn = on;
    ToggleGroup* g = group.Get();
    if (g && g->IsActiveAndEnabled() && IsActiveAndEnabled()) {
        // A group that may not be empty keeps its last toggle on.
        if (isOn || (!g->AnyTogglesOn() && !g->allowSwitchOff)) {
            isOn = true;
            g->NotifyToggleOn(*this, notify);
        }
    }
    ShowGraphic();
    // A refused switch-off has put isOn back by now, so it raises nothing.
    if (isOn == was || !notify) return;
    const ActionArg value = ToActionArg(isOn);
    RunBindings(*this, "onValueChangedActions", onValueChangedActions, &value);
    const bool now = isOn;
    GetGame().Guard(*this, "onValueChanged", [&] { onValueChanged.Raise(now); });
}

bool Toggle::PressAs(bool on) {
    if (!CanBePressed()) return false;
    SetIsOn(on);
    return true;
}

void Toggle::SetGroup(ToggleGroup* newGroup) {
    ToggleGroup* old = group.Get();
    if (old == newGroup) return;
    if (old) old->UnregisterToggle(*this);
    group = newGroup;
    // An inactive toggle just keeps the reference; OnEnable registers it later.
    if (!newGroup || !IsActiveAndEnabled()) return;
    newGroup->RegisterToggle(*this);
    // A toggle that arrives switched on takes over, turning off the new group's previous choice.
    if (isOn && newGroup->IsActiveAndEnabled()) newGroup->NotifyToggleOn(*this);
}

void Toggle::OnEnable() {
    if (ToggleGroup* g = group.Get()) g->RegisterToggle(*this);
}

void Toggle::OnDisable() {
    if (ToggleGroup* g = group.Get()) g->UnregisterToggle(*this);
}

void Toggle::Start() { ShowGraphic(); }

void Toggle::ShowGraphic() {
    if (Image* img = graphic.Get(); img && img->IsEnabled() != isOn) img->SetEnabled(isOn);
}

void Toggle::Describe(TypeBuilder<Toggle>& type) {
    KX_FIELDS(type, isOn, group, graphic, onValueChangedActions);
    KX_OPERATIONS(type, PressAs, SetIsOnWithoutNotify);
    KX_EVENTS(type, onValueChanged);
}

}  // namespace kx
