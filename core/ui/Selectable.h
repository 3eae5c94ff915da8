#pragma once
// Base of the controls a player can press: one switch of its own, plus every CanvasGroup above.
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class Selectable : public Component {
    KX_COMPONENT(Selectable, Component)
    bool interactable = true;

    /// Its own switch and every enabled CanvasGroup on it and above it allow interaction.
    bool IsInteractable() const;
    void SetInteractable(bool on) { interactable = on; }

protected:
    /// A press reaches this control: enabled, active in the hierarchy and interactable.
    bool CanBePressed() const { return IsActiveAndEnabled() && IsInteractable(); }
};

}  // namespace kx
