/*
 * Plays a random clip from a list through one audio source, which Awake finds or adds on the same
 * object before PlayCurrentSound uses it.
 */
#include "frontend/KX_PlaySound.h"

#include <algorithm>

#include "core/audio/AudioSource.h"
#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

void KX_PlaySound::Describe(TypeBuilder<KX_PlaySound>& type) {
    KX_FIELDS(type, source, sounds, pitchRange, volume);
    KX_OPERATIONS(type, PlayCurrentSound);
}

void KX_PlaySound::Awake() {
    if (!source) source = Owner().GetComponent<AudioSource>();
    if (!source) source = Owner().AddComponent<AudioSource>();
}

void KX_PlaySound::PlayCurrentSound() {
    AudioSource* s = source.Get();
    if (!s || sounds.empty()) return;
    Game& game = GetGame();
    // The index relies on RandomRange leaving out its upper bound: three entries give 0, 1 or 2.
    const ClipRef& pick = sounds[size_t(game.RandomRange(0, int(sounds.size())))];
    if (pick.Empty()) return;
    // Sorting the two ends lets the range be entered in either order. At a time scale of 0.5, the
    // default 0.9 to 1.1 becomes a pitch of 0.45 to 0.55.
    const float lo = std::min(pitchRange.x, pitchRange.y);
    const float hi = std::max(pitchRange.x, pitchRange.y);
    s->pitch = game.RandomRange(lo, hi) * game.Time().timeScale;
    s->volume = volume;
    s->PlayOneShot(pick.name, volume);
}

}  // namespace kx
