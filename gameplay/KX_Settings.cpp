/*
 * Binds the settings asset to its JSON fields, gives three of the numbers a permitted range and
 * loads the asset by name.
 */
#include "gameplay/KX_Settings.h"

#include "core/runtime/TypeBuilder.h"

namespace kx {

void KX_Settings::Describe(TypeBuilder<KX_Settings>& type) {
    KX_FIELDS(type, startCurrency, startDiamonds, driftPointsMP, driftTime,
              resetDriftPointsAfterCollision, minimumCollision, countingPointsAudioClip,
              labelSlideAudioClip, crashedAudioClips, mainMenuSoundtrack, gameplaySoundtrack,
              ignoreLayers);
    // The combo bar divides by driftTime, so it is never zero.
    type.Range("driftTime", 0.01, 1e6);
    // The upper bound is the largest 32-bit int, and 0 is allowed: chains then earn no points.
    type.Range("driftPointsMP", 0, 2147483647);
    type.Range("minimumCollision", 0, 1e9);
}

KX_Settings* KX_Settings::Instance(Game& game) {
    return game.LoadAsset<KX_Settings>(kResourceName);
}

}  // namespace kx
