#pragma once
// The game's settings asset (data/assets/Settings.json): start balances, drift scoring and the
// shared clips. Loaded on first use and kept for the life of the Game.
#include <string_view>
#include <vector>

#include "core/audio/ClipRef.h"
#include "core/runtime/Describe.h"
#include "gameplay/LayerMask.h"

namespace kx {

class Game;

class KX_Settings {
    KX_TYPE(KX_Settings)
    static constexpr std::string_view kResourceName = "Settings";

    /// The loaded asset; null (reported once) when the file is missing or wrong.
    static KX_Settings* Instance(Game& game);

    /// Coins a new profile starts with (the default of "Currency").
    int startCurrency = 10000;
    /// Diamonds a new profile starts with (the default of "Diamond").
    int startDiamonds = 0;
    /// Drift points per second of scoring drift, before the combo multiplier.
    int driftPointsMP = 1;
    /// Seconds of drifting after which a drift scores; also the full range of the combo bar.
    float driftTime = 3;
    /// A hard enough collision wipes the running drift.
    bool resetDriftPointsAfterCollision = true;
    /// Collision strength from which that wipe happens.
    float minimumCollision = 5;
    /// Shipped with the settings; nothing plays it.
    ClipRef countingPointsAudioClip;
    /// The sliding button animation's sound.
    ClipRef labelSlideAudioClip;
    /// One is picked at random when a collision wipes a drift worth more than 10 points.
    std::vector<ClipRef> crashedAudioClips;
    ClipRef mainMenuSoundtrack;
    /// Gameplay music; one is picked at random.
    std::vector<ClipRef> gameplaySoundtrack;
    /// Collisions with objects on these layers never wipe a drift.
    LayerMask ignoreLayers;
};

}  // namespace kx
