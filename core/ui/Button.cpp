/*
 * Runs a button's authored bindings and then its code listeners when a press is allowed, and
 * returns whether the press was accepted.
 */
#include "core/ui/Button.h"

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

bool Button::Press() {
    if (!CanBePressed()) return false;
    RunBindings(*this, "onClickActions", onClickActions);
    GetGame().Guard(*this, "onClick", [&] { onClick.Raise(); });
    return true;
}

void Button::Describe(TypeBuilder<Button>& type) {
    KX_FIELDS(type, onClickActions);
    KX_OPERATIONS(type, Press);
    KX_EVENTS(type, onClick);
}

}  // namespace kx
