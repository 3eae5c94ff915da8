/*
 * Swells an object's scale and returns it to rest along half a sine wave. Play records the rest
 * scale and starts the Punch routine, which sets the scale each frame; OnDisable restores the rest
 * scale if the object is hidden midway.
 */
#include "frontend/KX_TextPunch.h"

#include <algorithm>
#include <cmath>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

void KX_TextPunch::Describe(TypeBuilder<KX_TextPunch>& type) {
    KX_FIELDS(type, duration, punchScale);
    KX_OPERATIONS(type, Play);
    type.Property("isPlaying", &KX_TextPunch::IsPlaying);
}

void KX_TextPunch::Play() {
    // During a punch the current scale is already swollen, so the recorded rest scale is kept.
    // Recording it again would make the label grow with every restart.
    if (IsPlaying()) {
        StopRoutine(playing_);
    } else {
        restScale_ = Owner().LocalScale();
        hasRest_ = true;
    }
    Owner().SetLocalScale(restScale_);
    playing_ = StartRoutine(Punch());
}

bool KX_TextPunch::IsPlaying() const { return GetGame().Routines().IsRunning(playing_); }

void KX_TextPunch::OnDisable() {
    // Stopped half-way, the label would keep its swollen size.
    if (hasRest_) Owner().SetLocalScale(restScale_);
}

Routine KX_TextPunch::Punch() {
    Game& game = GetGame();
    const float length = std::max(duration, 0.0f);
    // A duration of zero or less skips the loop, and with it the division by length. With the
    // defaults, 0.15 s in is the peak at 1.3 times rest, and 0.075 s in gives about 1.21.
    for (double t = 0; t < length; t += game.Time().unscaledDeltaTime) {
        const float up = std::sin(static_cast<float>(t / length) * 3.14159265f);
        Owner().SetLocalScale(restScale_ * (1 + (punchScale - 1) * up));
        co_await NextFrame{};
    }
    Owner().SetLocalScale(restScale_);
}

}  // namespace kx
