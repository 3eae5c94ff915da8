/*
 * Builds one-shot or looping sound sources at run time. NewAudioSource forwards to
 * NewAudioSourceOnMixer with no mixer group, so the setup of a source lives in one place. That
 * setup finds or creates a holder child under the owner, puts a new object with its own source
 * beneath it, fills in the settings, then plays and schedules removal as asked. The two filter
 * functions take a source made this way and add an effect to that source's object.
 */
#include "frontend/KX_CreateAudioSource.h"

#include "core/audio/AudioFilters.h"
#include "core/audio/AudioSource.h"
#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

namespace {
constexpr float kDoppler = 0.5f;
}

void KX_CreateAudioSource::Describe(TypeBuilder<KX_CreateAudioSource>& type) {
    KX_STATIC_OPERATIONS(type, NewAudioSource, NewAudioSourceOnMixer, NewHighPassFilter,
                         NewLowPassFilter);
}

AudioSource* KX_CreateAudioSource::NewAudioSource(Game& game, GameObject* go, std::string audioName,
                                                  float minDistance, float maxDistance,
                                                  float volume, std::string audioClip, bool loop,
                                                  bool playNow, bool destroyAfterFinished) {
    return NewAudioSourceOnMixer(game, "", go, std::move(audioName), minDistance, maxDistance,
                                 volume, std::move(audioClip), loop, playNow, destroyAfterFinished);
}

AudioSource* KX_CreateAudioSource::NewAudioSourceOnMixer(Game& game, std::string audioMixer,
                                                         GameObject* go, std::string audioName,
                                                         float minDistance, float maxDistance,
                                                         float volume, std::string audioClip,
                                                         bool loop, bool playNow,
                                                         bool destroyAfterFinished) {
    // This check comes before anything is created, so a failed call leaves no stray object in the
    // scene.
    if (!go) {
        game.ReportError("KX_CreateAudioSource.NewAudioSource: no object to put '" + audioName +
                         "' on");
        return nullptr;
    }
    GameObject* holder = nullptr;
    // The holder is found by name among the direct children, so repeated calls for one owner share
    // it. The scan does not stop at a match: if several children carry the name, the last one is
    // used.
    for (size_t i = 0; i < go->ChildCount(); ++i)
        if (go->Child(i)->Name() == kHolderName) holder = go->Child(i);
    if (!holder) {
        holder = game.CreateObject(kHolderName, go->GetScene());
        holder->SetParent(go, false);
    }
    GameObject* made = game.CreateObject(audioName, go->GetScene());
    made->SetParent(holder, false);
    // The pose is copied from the owner after parenting, so the sound starts where the owner is
    // even if a holder found by name sits elsewhere.
    made->SetPosition(go->Position());
    made->SetRotation(go->Rotation());

    // The new source woke without a clip, so nothing played yet; Play below starts this one.
    AudioSource* source = made->AddComponent<AudioSource>();
    if (!source) return nullptr;
    source->minDistance = minDistance;
    source->maxDistance = maxDistance;
    source->volume = volume;
    source->clip = ClipRef(audioClip);
    source->loop = loop;
    source->dopplerLevel = kDoppler;
    // Only both distances at 0 make a flat sound: 0 and 0 give a blend of 0, while 0 and 50 give
    // 1, fully positioned.
    source->spatialBlend = (minDistance == 0 && maxDistance == 0) ? 0.f : 1.f;
    if (!audioMixer.empty()) source->outputMixerGroup = audioMixer;
    source->playOnAwake = playNow;
    // Play comes after the clip, volume and routing are set, so the sound starts with all of them
    // in place.
    if (playNow) source->Play();

    if (destroyAfterFinished) {
        // The clip is looked up for its length alone. An empty or unknown name gives a delay of 0;
        // a clip of 2.5 s gives 2.5. The pointer returned below must not be used once that delay
        // has passed.
        const AudioClip* clip =
            audioClip.empty() ? nullptr : game.Get<AudioSystem>().FindClip(audioClip);
        game.Destroy(made, clip ? clip->length : 0.f);
    }
    return source;
}

void KX_CreateAudioSource::NewHighPassFilter(Game& game, AudioSource* source, float freq,
                                             int level) {
    if (!source) return;
    if (auto* f = source->Owner().AddComponent<AudioHighPassFilter>()) {
        f->cutoffFrequency = freq;
        f->highpassResonanceQ = float(level);
    }
}

void KX_CreateAudioSource::NewLowPassFilter(Game& game, AudioSource* source, float freq) {
    if (!source) return;
    if (auto* f = source->Owner().AddComponent<AudioLowPassFilter>()) f->cutoffFrequency = freq;
}

}  // namespace kx
