/*
 * Watches a label by comparing its text and colour at each update with the values kept from the
 * update before, and answers a difference with an animation, a colour or a shake. Awake takes the
 * first values to compare with, and Start records the rest pose that a shake returns to. Shake
 * runs as a routine across frames beside Update, which meanwhile goes on comparing and fading.
 */
#include "frontend/KX_AnimateTextOnChange.h"

#include <algorithm>
#include <random>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Text.h"
#include "frontend/KX_CountAnimation.h"
#include "frontend/KX_TextPunch.h"

namespace kx {

void KX_AnimateTextOnChange::Describe(TypeBuilder<KX_AnimateTextOnChange>& type) {
    KX_FIELDS(type, text, anim, changeColorOnChange, changeColorToRedOnLowerValue, permanent, shake,
              shakeOnEnable, shakeOnColorChange, damageTime, shakeRange, color, defColor, oldText,
              oldColor, orgPosition, orgRotation);
    KX_OPERATIONS(type, Shake);
}

void KX_AnimateTextOnChange::Awake() {
    if (!text) text = Owner().GetComponent<Text>();
    if (!anim) anim = Owner().GetComponent<KX_TextPunch>();
    if (Text* t = text.Get()) {
        defColor = oldColor = t->color;
        oldText = t->text;
    }
}

void KX_AnimateTextOnChange::Start() {
    orgPosition = Owner().LocalPosition();
    orgRotation = Owner().LocalRotation();
    if (shakeOnEnable) Shake();
}

void KX_AnimateTextOnChange::Update() {
    Text* t = text.Get();
    if (!t) return;
    const GameTime& time = GetGame().Time();
    // This is the game's clock, not the component's age, so a label created later skips the branch
    // and keeps the rest colour from Awake. oldText is not refreshed here, so a text change during
    // this time is noticed at the first update after it.
    if (time.unscaledTime < kSettleSeconds) {
        defColor = t->color;
        return;
    }
    KX_TextPunch* animation = anim.Get();
    if (t->text != oldText) {
        if (animation && !animation->IsPlaying()) animation->Play();
        if (changeColorToRedOnLowerValue) {
            // Text that is no number counts as 0. Going from "250" to "180" turns the label red,
            // as does "250" to "abc"; "180" to "250" leaves the colour alone.
            const float now = KX_CountAnimation::ParseNumber(t->text).value_or(0);
            const float before = KX_CountAnimation::ParseNumber(oldText).value_or(0);
            if (now < before) t->color = Color{1, 0, 0, 1};
        } else if (changeColorOnChange) {
            t->color = color;
        }
        if (shake) Shake();
    } else if (animation && !animation->IsPlaying() && !permanent) {
        // Back toward the rest colour once the label's animation has played.
        const float k = std::clamp(time.deltaTime * 10, 0.f, 1.f);
        // At a deltaTime of 0.016 the colour covers 0.16 of the remaining way, and from 0.1 upward
        // it lands at once. The clamp keeps a long frame from overshooting.
        const Color from = t->color;
        t->color = Color{from.r + (defColor.r - from.r) * k, from.g + (defColor.g - from.g) * k,
                         from.b + (defColor.b - from.b) * k, from.a + (defColor.a - from.a) * k};
    }
    const Color c = t->color;
    // Compares squared distances, so a difference below 0.00001 in colour space is ignored.
    // Colours set earlier in this update count too.
    const float dr = c.r - oldColor.r, dg = c.g - oldColor.g, db = c.b - oldColor.b,
                da = c.a - oldColor.a;
    if (shakeOnColorChange && dr * dr + dg * dg + db * db + da * da >= 1e-10f) Shake();
    oldText = t->text;
    oldColor = t->color;
}

void KX_AnimateTextOnChange::Shake() {
    // A new shake takes over from one still running; both end at the rest pose.
    StopRoutine(shaking_);
    shaking_ = StartRoutine(Shaking());
}

Routine KX_AnimateTextOnChange::Shaking() {
    Game& game = GetGame();
    std::uniform_real_distribution<float> unit(0, 1);
    const double end = game.Time().time + damageTime;
    while (game.Time().time < end) {
        // With a range of 20 each axis is offset by -10 up to 10 from the rest position; a draw of
        // 0.75 gives +5. Offsets start from orgPosition, so they do not add up over frames.
        const Vec3 target = orgPosition + Vec3{unit(game.Random()) * shakeRange - shakeRange / 2,
                                               unit(game.Random()) * shakeRange - shakeRange / 2,
                                               unit(game.Random()) * shakeRange - shakeRange / 2};
        const float k = std::clamp(game.Time().deltaTime * 50, 0.f, 1.f);
        const Vec3 p = Owner().LocalPosition();
        Owner().SetLocalPosition(p + (target - p) * k);
        co_await NextFrame{};
    }
    // The last step leaves the label at a random offset, so the rest pose is put back exactly.
    // With a damageTime of 0 this is all that happens.
    Owner().SetLocalPosition(orgPosition);
    Owner().SetLocalRotation(orgRotation);
}

}  // namespace kx
