/*
 * Enforces a single choice among registered toggles. Toggles join and leave through their own
 * enable, disable and SetGroup calls, and report here when turned on; the group answers by calling
 * SetIsOn on the others. Queries go through Members, which filters the stored references afresh.
 */
#include "core/ui/ToggleGroup.h"

#include <algorithm>

#include "core/runtime/TypeBuilder.h"
#include "core/ui/Toggle.h"

namespace kx {

std::vector<Toggle*> ToggleGroup::Members() const {
    // A separate list lets callers loop while SetIsOn runs listeners that may register or
    // unregister toggles.
    std::vector<Toggle*> out;
    for (const Ref<Toggle>& r : toggles_) {
        Toggle* t = r.Get();
        // A toggle moved to another group by code no longer counts here.
        if (t && t->group.Get() == this && t->IsActiveAndEnabled()) out.push_back(t);
    }
    return out;
}

void ToggleGroup::RegisterToggle(Toggle& t) {
    // References whose toggle is gone are dropped here, so the list does not pile up dead entries.
    std::erase_if(toggles_, [](const Ref<Toggle>& r) { return !r; });
    if (std::find(toggles_.begin(), toggles_.end(), &t) == toggles_.end())
        toggles_.emplace_back(&t);
}

void ToggleGroup::UnregisterToggle(Toggle& t) {
    std::erase_if(toggles_, [&](const Ref<Toggle>& r) { return !r || r.Get() == &t; });
}

void ToggleGroup::NotifyToggleOn(Toggle& on, bool notify) {
    for (Toggle* t : Members())
        if (t != &on && t->isOn) t->SetIsOn(false, notify);
}

bool ToggleGroup::AnyTogglesOn() const {
    for (Toggle* t : Members())
        if (t->isOn) return true;
    return false;
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (Toggle* t : Members())
        if (t->isOn) out.push_back(t);
    return out;
}

void ToggleGroup::SetAllTogglesOff(bool notify) {
    const bool saved = allowSwitchOff;
    // Without lifting the rule, the last toggle still on would switch itself back on.
    allowSwitchOff = true;
    for (Toggle* t : Members()) t->SetIsOn(false, notify);
    allowSwitchOff = saved;
}

void ToggleGroup::Start() {
    const std::vector<Toggle*> on = ActiveToggles();
    if (on.size() > 1) {
        // The first stays on throughout, so SetIsOn accepts turning off the rest even when the
        // group may not be empty.
        for (size_t i = 1; i < on.size(); ++i) on[i]->SetIsOn(false, false);
    } else if (on.empty() && !allowSwitchOff) {
        if (auto members = Members(); !members.empty()) members.front()->SetIsOn(true, false);
    }
}

void ToggleGroup::Describe(TypeBuilder<ToggleGroup>& type) {
    KX_FIELDS(type, allowSwitchOff);
    KX_OPERATIONS(type, SetAllTogglesOff);
}

}  // namespace kx
