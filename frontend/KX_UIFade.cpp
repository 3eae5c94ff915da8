/*
 * Fades a canvas group in each time the object is enabled, easing its alpha toward 1 frame by
 * frame and setting it to exactly 1 at the end.
 */
#include "frontend/KX_UIFade.h"

#include <algorithm>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/CanvasGroup.h"

namespace kx {

void KX_UIFade::Describe(TypeBuilder<KX_UIFade>& type) { KX_FIELDS(type, canvasGroup); }

void KX_UIFade::OnEnable() {
    if (!canvasGroup) canvasGroup = Owner().GetComponent<CanvasGroup>();
    // Hiding the object stops the routine with it, so each showing starts a fresh fade.
    if (canvasGroup) StartRoutine(FadeIn());
}

Routine KX_UIFade::FadeIn() {
    const double end = GetGame().Time().time + kFadeSeconds;
    if (CanvasGroup* g = canvasGroup.Get()) g->SetAlpha(0);
    while (GetGame().Time().time < end) {
        co_await NextFrame{};
        CanvasGroup* g = canvasGroup.Get();
        if (!g) co_return;
        // Each frame covers a share of the remaining gap: at 0.02 s per frame the share is 0.1, so
        // alpha runs 0, 0.1, 0.19. The clamp stops frames longer than 0.2 s from overshooting.
        const float step = std::clamp(GetGame().Time().deltaTime * 5, 0.f, 1.f);
        g->SetAlpha(g->alpha + (1 - g->alpha) * step);
    }
    // The easing only approaches 1, so the last step closes the gap.
    if (CanvasGroup* g = canvasGroup.Get()) g->SetAlpha(1);
}

}  // namespace kx
