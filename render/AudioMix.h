#pragma once
// The sound mixer's arithmetic, with no device: distance attenuation and panning of a positioned
// source, and resampling a clip into an interleaved stereo float block at any pitch. The SDL
// backend (SoundOutput) feeds it the audio model's sources each frame.
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/Math.h"

namespace kx {

/// A decoded clip: interleaved float samples in -1..1, one or two channels.
struct PcmClip {
    int sampleRate = 48000;
    int channels = 1;
    std::vector<float> samples;
    size_t Frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
    double Seconds() const { return sampleRate > 0 ? double(Frames()) / sampleRate : 0; }
};

struct StereoGain {
    float left = 0;
    float right = 0;
    friend bool operator==(const StereoGain&, const StereoGain&) = default;
};

/// Where the sound is heard from: the camera's position and its right-hand direction.
struct ListenerPose {
    Vec3 position{};
    Vec3 right{1, 0, 0};
};

/// Loudness of a positioned source `distance` metres away: 1 within `minDistance`, falling as
/// minDistance / distance out to `maxDistance`, and held there beyond it. Distances that are not
/// sane (negative, NaN, max below min) are taken at their nearest sane value.
float DistanceGain(float distance, float minDistance, float maxDistance);

/// Per-ear gains of a source at `position`: `volume` (already with listener and group volume)
/// times, blended by `spatialBlend` (0 flat, 1 positioned), its distance gain and a
/// constant-power pan that leaves a source straight ahead at full volume in both ears.
StereoGain SpatialGain(float volume, float spatialBlend, Vec3 position, float minDistance,
                       float maxDistance, const ListenerPose& listener);

/// One playing sound as the mixer sees it.
struct MixVoice {
    const PcmClip* clip = nullptr;  ///< null: silence (a clip without a sound file)
    double cursor = 0;              ///< seconds into the clip
    double length = 0;              ///< seconds: the clip's, or the model's for a silent voice
    float pitch = 1;                ///< playback speed; negative plays backwards
    bool loop = false;
    StereoGain gain;      ///< gains wanted by the end of this block
    StereoGain lastGain;  ///< gains at the end of the previous block (ramped from, no clicks)
    bool ended = false;   ///< a voice that does not loop ran off its end
};

/// Add `frames` stereo frames of `voice` at `outputRate` into `out` (2 × frames floats), moving
/// its cursor on by frames / outputRate × pitch seconds. A silent voice still moves on, so it
/// ends when its clip would have.
void MixInto(MixVoice& voice, float* out, int frames, int outputRate);

/// `block` clamped to -1..1 into 16-bit samples, for the device.
void ToPcm16(const std::vector<float>& block, std::vector<int16_t>& out);

/// A looping tone rich in harmonics, `seconds` long at `rate`, a whole number of its periods so
/// it loops without a seam: the engine's voice when no engine clip has a sound file.
PcmClip EngineTone(float fundamentalHz, float seconds, int rate);

}  // namespace kx
