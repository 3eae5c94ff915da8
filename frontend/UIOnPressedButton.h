#pragma once
// Remembers whether the element is held down (from pointer down to pointer up).
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/ui/PointerHandler.h"

namespace kx {

class UIOnPressedButton final : public Component, public PointerHandler {
    KX_COMPONENT(UIOnPressedButton, Component)
    bool pressing = false;

    void OnPointerDown() override { pressing = true; }
    void OnPointerUp() override { pressing = false; }
};

}  // namespace kx
