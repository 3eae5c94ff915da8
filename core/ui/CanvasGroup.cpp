/*
 * Combines the canvas groups that apply to an object by walking from it up through its parents.
 * Alphas multiply, while interaction and raycasts each need the consent of every group visited.
 * Results are computed on each call, so changes to a group or to the hierarchy count at once.
 */
#include "core/ui/CanvasGroup.h"

#include <cmath>

#include "core/runtime/GameObject.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/AuthoredValue.h"

namespace kx {

namespace {
/// Calls `fn` for every enabled group from `object` up, until a group ignores its parents.
template <class F>
void ForEachGroup(const GameObject& object, F&& fn) {
    for (const GameObject* o = &object; o; o = o->Parent()) {
        // Acts after the object's whole component list, so other groups on the same object still
        // count.
        bool stop = false;
        for (const auto& c : o->Components()) {
            const auto* g = dynamic_cast<const CanvasGroup*>(c.get());
            // A disabled group has no effect at all, and its ignoreParentGroups does not stop the
            // walk either.
            if (!g || !g->IsEnabled() || g->IsDestroying()) continue;
            fn(*g);
            stop = stop || g->ignoreParentGroups;
        }
        if (stop) return;
    }
}
}  // namespace

void CanvasGroup::Awake() { alpha = CheckAuthoredRange(*this, "alpha", alpha, 0, 1); }

void CanvasGroup::SetAlpha(float a) {
    // A NaN is dropped and the previous alpha stays.
    if (std::isnan(a)) return;
    alpha = Clamp01(a);
}

float CanvasGroup::EffectiveAlpha(const GameObject& object) {
    float a = 1;
    // An alpha set to NaN by code counts as opaque, so the fault stays visible.
    ForEachGroup(object,
                 [&](const CanvasGroup& g) { a *= std::isnan(g.alpha) ? 1.0f : Clamp01(g.alpha); });
    // Two nested groups at 0.5 give 0.25; an object with no groups gets 1.
    return a;
}

bool CanvasGroup::AllowsInteraction(const GameObject& object) {
    bool ok = true;
    ForEachGroup(object, [&](const CanvasGroup& g) { ok = ok && g.interactable; });
    return ok;
}

bool CanvasGroup::AllowsRaycasts(const GameObject& object) {
    bool ok = true;
    ForEachGroup(object, [&](const CanvasGroup& g) { ok = ok && g.blocksRaycasts; });
    return ok;
}

void CanvasGroup::Describe(TypeBuilder<CanvasGroup>& type) {
    KX_FIELDS(type, alpha, interactable, blocksRaycasts, ignoreParentGroups);
    type.Property("effectiveAlpha",
                  [](const CanvasGroup& g) { return CanvasGroup::EffectiveAlpha(g.Owner()); });
    KX_OPERATIONS(type, SetAlpha);
}

}  // namespace kx
