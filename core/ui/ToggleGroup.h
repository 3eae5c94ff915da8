#pragma once
#include <vector>

#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"

namespace kx {

class Toggle;

/// Radio buttons: of the active toggles that name this group, at most one is on.
class ToggleGroup : public Component {
    KX_COMPONENT(ToggleGroup, Component)
    /// Let the player turn off the toggle that is on, leaving none on.
    bool allowSwitchOff = false;

    /// `on` was turned on: turn every other member off.
    void NotifyToggleOn(Toggle& on, bool notify = true);
    bool AnyTogglesOn() const;
    /// Members that are on (one, or none).
    std::vector<Toggle*> ActiveToggles() const;
    /// Turn every member off, even when switching off is not allowed.
    void SetAllTogglesOff(bool notify = true);
    /// Active toggles that name this group, in the order they joined.
    std::vector<Toggle*> Members() const;

    void RegisterToggle(Toggle& t);
    void UnregisterToggle(Toggle& t);

    /// On start a group that may not be empty gets its first member turned on, and a group with
    /// several on keeps only the first, silently (it is the initial state, not a change).
    void Start() override;

private:
    std::vector<Ref<Toggle>> toggles_;
};

}  // namespace kx
