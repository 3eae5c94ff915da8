/*
 * Plays interface clips through a single AudioSource. The public play methods all pass through
 * Begin, which silences the source, checks the index, starts the clip and raises playSerial_. A
 * partial sound also schedules a stop that carries the serial of its own start.
 */
#include "frontend/ButtonAudio.h"

#include "core/audio/AudioSource.h"
#include "core/input/Input.h"
#include "core/runtime/Game.h"
#include "core/runtime/Singleton.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

void ButtonAudio::Describe(TypeBuilder<ButtonAudio>& type) {
    KX_FIELDS(type, source, audios, playSoundIndex);
    // PlaySound is overloaded, so the cast is needed to pick the form with one argument.
    type.Operation("PlaySound", static_cast<void (ButtonAudio::*)(int)>(&ButtonAudio::PlaySound));
    // The start-time form of PlaySound; an operation name is one signature.
    type.Operation("PlaySoundAt", &ButtonAudio::PlaySoundAt);
    KX_OPERATIONS(type, PlayPartialSound, StopPartialSound);
    type.Property("partialPending", &ButtonAudio::PartialPending);
}

ButtonAudio* ButtonAudio::Instance(Game& game) { return SceneInstance<ButtonAudio>(game); }

// Uses the assigned source, then one on the same object, then a newly added one, and keeps the
// result for later calls.
AudioSource* ButtonAudio::Source() {
    if (!source) source = Owner().GetComponent<AudioSource>();
    if (!source) source = Owner().AddComponent<AudioSource>();
    return source.Get();
}

void ButtonAudio::Start() {
    if (AudioSource* s = Source()) {
        s->loop = false;
        s->playOnAwake = false;
    }
}

bool ButtonAudio::Begin(int index, float startTime) {
    AudioSource* s = Source();
    if (!s) return false;
    if (s->IsPlaying()) s->Stop();
    // Cleared before the index check, so even a rejected index cancels a pending partial stop:
    // StopPartialSound then finds the flag down and returns.
    partial_ = false;
    if (index < 0 || index >= int(audios.size()) || audios[size_t(index)].Empty()) return false;
    s->clip = audios[size_t(index)];
    s->time = startTime;
    s->Play();
    ++playSerial_;
    return true;
}

void ButtonAudio::PlaySound(int index) { Begin(index, 0); }
void ButtonAudio::PlaySound(int index, float startTime) { Begin(index, startTime); }
void ButtonAudio::PlaySoundAt(int index, float startTime) { Begin(index, startTime); }

void ButtonAudio::PlayPartialSound(int index, float startTime, float duration) {
    if (!Begin(index, startTime)) return;
    partial_ = true;
    // If this sound gets serial 5 and another starts as 6, the timer still holds 5 and leaves the
    // newer sound alone.
    const int serial = playSerial_;
    Invoke(
        [this, serial] {
            if (serial == playSerial_) StopPartialSound();
        },
        duration);
}

void ButtonAudio::StopPartialSound() {
    if (!partial_) return;
    partial_ = false;
    if (AudioSource* s = Source()) s->Stop();
}

void ButtonAudio::Update() {
    if (GetGame().Get<Input>().GetKeyDown("l")) PlaySound(playSoundIndex);
}

}  // namespace kx
