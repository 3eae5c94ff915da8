/*
 * Registers the pressed flag, which the header's pointer handlers set.
 */
#include "frontend/UIOnPressedButton.h"

#include "core/runtime/TypeBuilder.h"

namespace kx {

void UIOnPressedButton::Describe(TypeBuilder<UIOnPressedButton>& type) {
    KX_FIELDS(type, pressing);
}

}  // namespace kx
