#pragma once
// A common alpha and interaction switch for a whole subtree (a fading panel, a locked menu).
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class GameObject;

class CanvasGroup : public Component {
    KX_COMPONENT(CanvasGroup, Component)
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
    /// Stop here: groups above this one do not apply to its subtree.
    bool ignoreParentGroups = false;

    void Awake() override;
    void SetAlpha(float a);

    /// The product of the alphas of every enabled group on `object` and above it (0..1).
    static float EffectiveAlpha(const GameObject& object);
    /// Every enabled group on `object` and above it is interactable.
    static bool AllowsInteraction(const GameObject& object);
    /// Every enabled group on `object` and above it lets the pointer hit its subtree.
    static bool AllowsRaycasts(const GameObject& object);
};

}  // namespace kx
