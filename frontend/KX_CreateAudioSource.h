#pragma once
// Sound sources made on demand (slide sounds, collision sounds): a new object under the owner's
// "All Audio Sources" child, flat when both distances are 0 and positioned otherwise.
#include <string>

#include "core/runtime/Describe.h"

namespace kx {

class AudioSource;
class Game;
class GameObject;

class KX_CreateAudioSource {
    KX_TYPE(KX_CreateAudioSource)
    static constexpr const char* kHolderName = "All Audio Sources";

    /// A new source named `audioName` at `go`'s pose. Distances in metres (0 and 0: flat),
    /// volume 0..1, `audioClip` a clip name (empty: none). `playNow` plays at once;
    /// `destroyAfterFinished` removes the object after the clip's length (at once without a
    /// clip). Null (reported) without an owner object.
    static AudioSource* NewAudioSource(Game& game, GameObject* go, std::string audioName,
                                       float minDistance, float maxDistance, float volume,
                                       std::string audioClip, bool loop, bool playNow,
                                       bool destroyAfterFinished);
    /// The same, routed to the mixer group `audioMixer` when it is not empty.
    static AudioSource* NewAudioSourceOnMixer(Game& game, std::string audioMixer, GameObject* go,
                                              std::string audioName, float minDistance,
                                              float maxDistance, float volume,
                                              std::string audioClip, bool loop, bool playNow,
                                              bool destroyAfterFinished);
    /// Adds a high-pass filter (cutoff Hz, resonance) to `source`'s object; nothing without one.
    static void NewHighPassFilter(Game& game, AudioSource* source, float freq, int level);
    /// Adds a low-pass filter (cutoff Hz); nothing without a source.
    static void NewLowPassFilter(Game& game, AudioSource* source, float freq);
};

}  // namespace kx
