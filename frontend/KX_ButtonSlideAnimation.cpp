/*
 * Moves an element from an off-screen point to its laid-out position. Awake stores that position,
 * and Start or OnEnable places the element outside. Update then moves it only while actNow is set
 * and endedAnimation is not. On arrival the slide either ends itself or starts a KX_CountAnimation
 * below it, which sets endedAnimation when the count is done. Slides can be chained through
 * playWhenThisEnds, which waits for that same flag.
 */
#include "frontend/KX_ButtonSlideAnimation.h"

#include <cmath>

#include "core/audio/AudioSource.h"
#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/RectTransform.h"
#include "frontend/KX_CountAnimation.h"
#include "frontend/KX_CreateAudioSource.h"

namespace kx {

void KX_ButtonSlideAnimation::Describe(TypeBuilder<KX_ButtonSlideAnimation>& type) {
    KX_FIELDS(type, slideFrom, speed, actWhenEnabled, playSound, originalPosition, actNow,
              endedAnimation, playWhenThisEnds, slidingAudioSource, labelSlideAudioClip);
    KX_OPERATIONS(type, Animate);
}

// Replaces one axis by a fixed coordinate instead of adding to it. For an original of (120, -40),
// Left gives (-2000, -40) and Top gives (120, 500).
Vec2 KX_ButtonSlideAnimation::OffScreen(SlideFrom from, Vec2 original) {
    switch (from) {
        case SlideFrom::Left:
            return {-2000, original.y};
        case SlideFrom::Right:
            return {2000, original.y};
        case SlideFrom::Top:
            return {original.x, 500};
        case SlideFrom::Buttom:
            return {original.x, -500};
    }
    // Reached only by a value outside the four enumerators; the element then stays in place.
    return original;
}

// Has to run before MoveOffScreen, or the off-screen point would be stored as the place to arrive
// at.
void KX_ButtonSlideAnimation::Awake() {
    if (auto* rect = Owner().GetComponent<RectTransform>())
        originalPosition = rect->anchoredPosition;
}

void KX_ButtonSlideAnimation::Start() { MoveOffScreen(); }

void KX_ButtonSlideAnimation::OnEnable() {
    if (!actWhenEnabled) return;
    actNow = true;
    endedAnimation = false;
    MoveOffScreen();
}

void KX_ButtonSlideAnimation::MoveOffScreen() {
    if (auto* rect = Owner().GetComponent<RectTransform>())
        rect->anchoredPosition = OffScreen(slideFrom, originalPosition);
}

// Enables the component because Update switches it off after a finished slide. The element is not
// moved off-screen by this method itself, so it slides from wherever it is.
void KX_ButtonSlideAnimation::Animate() {
    actNow = true;
    endedAnimation = false;
    SetEnabled(true);
}

void KX_ButtonSlideAnimation::Update() {
    if (endedAnimation) {
        // Ended here or by its counter: done until it is asked again.
        if (!actWhenEnabled) SetEnabled(false);
        return;
    }
    if (!actNow) return;
    // If the other slide has a counter, this also waits for its counting. An empty reference holds
    // nothing up.
    if (KX_ButtonSlideAnimation* first = playWhenThisEnds.Get(); first && !first->endedAnimation)
        return;
    Game& game = GetGame();
    if (!slidingAudioSource && !labelSlideAudioClip.Empty()) {
        // The sound goes where the listener is, flat, and removes itself when it has played.
        if (GameObject* camera = game.FindWithTag("MainCamera"))
            slidingAudioSource = KX_CreateAudioSource::NewAudioSource(
                game, camera, labelSlideAudioClip.name, 0, 0, 1, labelSlideAudioClip.name, false,
                true, true);
    }
    auto* rect = Owner().GetComponent<RectTransform>();
    if (!rect) return;
    const Vec2 to = originalPosition - rect->anchoredPosition;
    const float distance = std::sqrt(to.x * to.x + to.y * to.y);
    // At speed 5000 and a frame of 0.016 s the step is 80 units, so 2000 units take 25 frames.
    // Unscaled time keeps the slide going while game time is slowed or stopped.
    const float step = speed * game.Time().unscaledDeltaTime;
    rect->anchoredPosition =
        distance <= step
            ? originalPosition
            : rect->anchoredPosition + Vec2{to.x / distance * step, to.y / distance * step};
    // Measured again after the move. At distance 0 the step above takes the first branch, which
    // also avoids dividing by zero.
    const Vec2 left = originalPosition - rect->anchoredPosition;
    if (left.x * left.x + left.y * left.y >= kArriveDistance * kArriveDistance) return;
    if (AudioSource* sound = slidingAudioSource.Get(); sound && playSound && sound->IsPlaying())
        sound->Stop();
    rect->anchoredPosition = originalPosition;
    // A counter on the element ends this slide when it has counted up.
    if (auto* counter = Owner().GetComponentInChildren<KX_CountAnimation>())
        counter->actNow = true;
    else
        endedAnimation = true;
    // With a counter, endedAnimation is normally still false here, so the component stays enabled
    // and the check at the top of Update switches it off later.
    if (endedAnimation && !actWhenEnabled) SetEnabled(false);
}

}  // namespace kx
