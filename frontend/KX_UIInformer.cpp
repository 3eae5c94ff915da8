/*
 * Shows a short message on a label that survives scene changes, then clears it. Info sets the
 * text, replays the fade if a group is assigned, and restarts the clearing timer. ClearAfter
 * empties the label and makes the group transparent once the time is up. The two handles let a new
 * message cancel the fade and timer of the one before.
 */
#include "frontend/KX_UIInformer.h"

#include "core/runtime/Game.h"
#include "core/runtime/Singleton.h"
#include "core/runtime/TypeBuilder.h"
#include "core/tween/Tween.h"
#include "core/ui/CanvasGroup.h"
#include "core/ui/Text.h"

namespace kx {

namespace {
constexpr float kAnimationSeconds = 0.25f;
}

void KX_UIInformer::Describe(TypeBuilder<KX_UIInformer>& type) {
    KX_FIELDS(type, infoText, animator);
    KX_OPERATIONS(type, Info);
}

KX_UIInformer* KX_UIInformer::Instance(Game& game) {
    return SurvivingInstance<KX_UIInformer>(game);
}

void KX_UIInformer::Awake() { ClaimSurvivingInstance(*this); }

void KX_UIInformer::Info(std::string info) {
    Text* label = infoText.Get();
    if (!label) {
        GetGame().ReportError("KX_UIInformer on " + Owner().Path() + " has no infoText for '" +
                              info.substr(0, 80) + "'");
        return;
    }
    label->SetText(std::move(info));
    if (CanvasGroup* group = animator.Get()) {
        TweenManager& tweens = GetGame().Get<TweenManager>();
        // The old fade has to end first, or two tweens would write the same alpha in turn.
        tweens.Kill(animation_);
        // The tween holds a reference rather than the raw pointer, so its setter can skip a group
        // destroyed during the fade.
        Ref<CanvasGroup> g(group);
        animation_ = tweens
                         .FromTo<float>(
                             [g](float a) {
                                 if (g) g->SetAlpha(a);
                             },
                             0.f, 1.f, kAnimationSeconds)
                         .SetUpdate(true)
                         .SetTarget(group->Id());
    }
    // The previous message's clear would cut this one short.
    StopRoutine(clear_);
    clear_ = StartRoutine(ClearAfter());
}

Routine KX_UIInformer::ClearAfter() {
    co_await Seconds{kShowSeconds};
    // Both references are read again after the wait, since either object may have gone by then.
    if (Text* label = infoText.Get()) label->SetText("");
    // At rest the line is transparent, so an empty message draws nothing.
    if (CanvasGroup* group = animator.Get()) group->SetAlpha(0);
}

}  // namespace kx
