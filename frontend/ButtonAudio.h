#pragma once
// The scene's player of short interface sounds, chosen by index from one list (purchases,
// upgrades, mission events, menu buttons). Each new sound cuts the one before.
#include <vector>

#include "core/audio/ClipRef.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Handle.h"
#include "core/runtime/Ref.h"

namespace kx {

class AudioSource;
class Game;

class ButtonAudio final : public Component {
    KX_COMPONENT(ButtonAudio, Component)
    /// The scene's interface sound player (the first active one), or null.
    static ButtonAudio* Instance(Game& game);

    /// Its own source; never loops, never plays on its own.
    Ref<AudioSource> source;
    /// The interface sounds, by index.
    std::vector<ClipRef> audios;
    /// Index the test key (L) plays.
    int playSoundIndex = 0;

    /// Stop what plays, then play clip `index` from its start. An index outside the list or an
    /// empty entry plays nothing.
    void PlaySound(int index);
    /// The same from `startTime` seconds into the clip.
    void PlaySound(int index, float startTime);
    /// Play clip `index` from `startTime` and stop it `duration` seconds later, unless another
    /// sound has replaced it by then.
    void PlayPartialSound(int index, float startTime, float duration);
    /// The timed stop: ends the partial sound while it is still the one playing.
    void StopPartialSound();

    /// A partial sound plays and its timed stop is pending.
    bool PartialPending() const { return partial_; }

    void Start() override;
    void Update() override;

private:
    void PlaySoundAt(int index, float startTime);
    bool Begin(int index, float startTime);
    AudioSource* Source();

    bool partial_ = false;
    // Counts every sound started, so a timed stop knows whether its sound still plays.
    int playSerial_ = 0;
};

}  // namespace kx
