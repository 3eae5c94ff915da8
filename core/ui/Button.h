#pragma once
#include <vector>

#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"
#include "core/ui/ActionBinding.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/Selectable.h"

namespace kx {

class Button : public Selectable, public PointerHandler {
    KX_COMPONENT(Button, Selectable)
    /// Listeners added by code; they run after the authored bindings.
    Event<Button> onClick;
    /// Authored bindings (field "onClickActions", see ActionBinding.h).
    std::vector<ActionBinding> onClickActions;

    /// Click the button. Refused (false, nothing runs) unless it is enabled, active in its
    /// hierarchy and interactable.
    bool Press();

    void OnPointerClick() override { Press(); }
};

}  // namespace kx
