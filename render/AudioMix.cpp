/*
 * Turns a source's position into two ear gains, then adds a resampled clip into a shared float
 * block under those gains. The gains pass through MixVoice: SpatialGain's kind of result goes into
 * `gain`, and MixInto ramps to it from `lastGain`, which carries over from block to block with the
 * cursor. MixInto adds to what the block holds, so several voices can share one block; clamping
 * waits until ToPcm16, after the sum. Non-finite volumes, distances, pitches and samples are
 * replaced before use.
 */
#include "render/AudioMix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kx {

// The floor of 1e-3 on `lo` keeps the division defined. With a range of 5 to 50, a distance of 20
// gives 5 / 20 = 0.25, and 100 is held at 5 / 50 = 0.1.
float DistanceGain(float distance, float minDistance, float maxDistance) {
    const float lo = std::isfinite(minDistance) ? std::max(minDistance, 1e-3f) : 1.0f;
    const float hi = std::isfinite(maxDistance) ? std::max(maxDistance, lo) : lo;
    const float d = std::isfinite(distance) ? std::clamp(distance, lo, hi) : hi;
    return lo / d;
}

StereoGain SpatialGain(float volume, float spatialBlend, Vec3 position, float minDistance,
                       float maxDistance, const ListenerPose& listener) {
    const float v = std::isfinite(volume) ? std::max(volume, 0.0f) : 0.0f;
    const float blend = std::isfinite(spatialBlend) ? Clamp01(spatialBlend) : 0.0f;
    if (blend <= 0) return {v, v};
    const Vec3 toSource = position - listener.position;
    const float distance = toSource.Length();
    const float attenuation = DistanceGain(distance, minDistance, maxDistance);
    // Pan by how far to the side the source is; on top of the listener it is centred.
    const float side =
        distance > 1e-4f
            ? std::clamp(Dot(toSource / distance, listener.right.Normalized()), -1.0f, 1.0f)
            : 0.0f;
    // Maps side -1..1 to an angle of 0..π/2. Straight ahead gives π/4, where √2 × cos and √2 × sin
    // are both 1; fully right gives left 0 and right √2, cut to 1.
    const float angle = (side + 1) * float(std::numbers::pi) / 4;
    const float left = std::min(1.0f, std::numbers::sqrt2_v<float> * std::cos(angle));
    const float right = std::min(1.0f, std::numbers::sqrt2_v<float> * std::sin(angle));
    return {v * Lerp(1.0f, attenuation * left, blend), v * Lerp(1.0f, attenuation * right, blend)};
}

void MixInto(MixVoice& voice, float* out, int frames, int outputRate) {
    if (voice.ended || frames <= 0 || outputRate <= 0) return;
    const double length = voice.length;
    if (!(length > 0)) {
        voice.ended = true;
        return;
    }
    const float pitch = std::isfinite(voice.pitch) ? voice.pitch : 1.0f;
    const double step = double(pitch) / outputRate;  // clip seconds per output frame
    const PcmClip* clip = voice.clip;
    const size_t clipFrames = clip ? clip->Frames() : 0;
    // The previous gains count too, so a voice just turned down to zero still fades out over this
    // block.
    const bool audible = clipFrames > 0 && (voice.gain.left > 0 || voice.gain.right > 0 ||
                                            voice.lastGain.left > 0 || voice.lastGain.right > 0);
    double t = voice.cursor;
    for (int i = 0; i < frames; ++i) {
        if (t < 0 || t >= length) {
            if (!voice.loop) {
                voice.ended = true;
                break;
            }
            // fmod keeps the sign of `t`, so backward play needs the extra length: -0.25 in a 2 s
            // loop becomes 1.75.
            t = std::fmod(t, length);
            if (t < 0) t += length;
        }
        if (audible) {
            // Linear interpolation between the two clip frames around t.
            const double pos = t * clip->sampleRate;
            const size_t i0 = std::min(size_t(pos), clipFrames - 1);
            // A loop blends its last frame into its first; otherwise the last frame blends with
            // itself, which avoids reading past the samples.
            const size_t i1 = i0 + 1 < clipFrames ? i0 + 1 : (voice.loop ? 0 : i0);
            const float f = float(pos - double(i0));
            const int ch = clip->channels;
            const float* a = &clip->samples[i0 * size_t(ch)];
            const float* b = &clip->samples[i1 * size_t(ch)];
            const float l = a[0] + (b[0] - a[0]) * f;
            const float r = ch > 1 ? a[1] + (b[1] - a[1]) * f : l;
            // Reaches 1 on the last frame, so the next block's ramp starts exactly where this one
            // stops.
            const float k = float(i + 1) / float(frames);
            out[2 * i] += l * Lerp(voice.lastGain.left, voice.gain.left, k);
            out[2 * i + 1] += r * Lerp(voice.lastGain.right, voice.gain.right, k);
        }
        t += step;
    }
    voice.cursor = t;
    voice.lastGain = voice.gain;
}

void ToPcm16(const std::vector<float>& block, std::vector<int16_t>& out) {
    out.resize(block.size());
    for (size_t i = 0; i < block.size(); ++i) {
        const float v = std::isfinite(block[i]) ? std::clamp(block[i], -1.0f, 1.0f) : 0.0f;
        // Scaling by 32767 keeps +1 within int16_t; -1 becomes -32767.
        out[i] = int16_t(std::lround(v * 32767.0f));
    }
}

PcmClip EngineTone(float fundamentalHz, float seconds, int rate) {
    PcmClip clip;
    clip.sampleRate = rate;
    clip.channels = 1;
    // Rounds to whole periods, shifting the pitch slightly: 55 Hz for 0.5 s is 27.5 periods, so 28
    // are made, at 56 Hz.
    const int periods = std::max(1, int(std::lround(fundamentalHz * seconds)));
    const double hz = periods / double(seconds);
    const size_t n = size_t(std::lround(double(seconds) * rate));
    clip.samples.resize(n);
    // Odd and even harmonics falling off: a buzzy, motor-like timbre rather than a pure beep.
    constexpr float kHarmonics[] = {1.0f, 0.6f, 0.45f, 0.3f, 0.2f, 0.12f};
    float peak = 0;
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2 * std::numbers::pi * hz * double(i) / rate;
        float v = 0;
        for (size_t h = 0; h < std::size(kHarmonics); ++h)
            v += kHarmonics[h] * float(std::sin(phase * double(h + 1)));
        clip.samples[i] = v;
        peak = std::max(peak, std::fabs(v));
    }
    // Scales the loudest sample to 0.8, since the summed harmonics can exceed 1.
    if (peak > 0)
        for (float& v : clip.samples) v *= 0.8f / peak;
    return clip;
}

}  // namespace kx
