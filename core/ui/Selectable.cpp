/*
 * Answers whether a control may be used by combining its own switch with its canvas groups, asked
 * afresh on each call rather than cached.
 */
#include "core/ui/Selectable.h"

#include "core/runtime/GameObject.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/CanvasGroup.h"

namespace kx {

bool Selectable::IsInteractable() const {
    return interactable && CanvasGroup::AllowsInteraction(Owner());
}

void Selectable::Describe(TypeBuilder<Selectable>& type) {
    KX_FIELDS(type, interactable);
    type.Property("isInteractable", &Selectable::IsInteractable);
    KX_OPERATIONS(type, SetInteractable);
}

}  // namespace kx
