#include "core/ui/Button.h"

#include "core/runtime/Game.h"

namespace kx {

bool Button::Press() {
    if (!CanBePressed()) return false;
    RunBindings(*this, "onClickActions", onClickActions);
    GetGame().Guard(*this, "onClick", [&] { onClick.Raise(); });
    return true;
}

}  // namespace kx
