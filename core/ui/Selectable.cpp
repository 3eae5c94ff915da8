#include "core/ui/Selectable.h"

#include "core/runtime/GameObject.h"
#include "core/ui/CanvasGroup.h"

namespace kx {

bool Selectable::IsInteractable() const {
    return interactable && CanvasGroup::AllowsInteraction(Owner());
}

}  // namespace kx
