/*
 * Keeps one source's playback as plain state: a main clip with its position, and a list of
 * one-shots. Play and PlayOneShot look clips up in AudioSystem and copy their name and length;
 * AudioSystem then calls Advance to move the positions and drop what has ended. paused_ holds the
 * main clip and the one-shots together. A source is attached while enabled, and disabling stops it
 * before it is detached.
 */
#include "core/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "core/audio/Audio.h"
#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

namespace {

constexpr float kMaxPitch = 3;

/// `t` brought into [0, length) by whole lengths.
float Wrap(float t, float length) {
    // fmod keeps the sign of `t`: with length 2, -0.5 stays -0.5 and becomes 1.5 below. A tiny
    // negative value can round up to `length` itself, hence the last test.
    float w = std::fmod(t, length);
    if (w < 0) w += length;
    return w >= length ? 0 : w;
}

}  // namespace

AudioSystem& AudioSource::System() const { return GetGame().Get<AudioSystem>(); }

std::string AudioSource::Label() const { return "AudioSource on '" + Owner().Path() + "'"; }

void AudioSource::OnEnable() {
    System().Attach(*this);
    if (playOnAwake) Play();
}

void AudioSource::OnDisable() {
    Stop();
    System().Detach(*this);
}

void AudioSource::Play() {
    if (!IsActiveAndEnabled()) {
        Log(Label() + ": cannot play while disabled");
        return;
    }
    // Returns without a report, so playOnAwake on a source with no clip is quiet; PlayOneShot
    // reports an empty name.
    if (clip.Empty()) return;
    const AudioClip* c = System().Resolve(clip.name, Label());
    if (!c) return;
    // Read before the flags change. Play on a running clip starts over, on a paused one resumes,
    // and on a stopped one begins at whatever `time` was set to.
    const bool restart = playing_ && !paused_;
    playing_ = true;
    paused_ = false;
    playingClip_ = c->name;
    length_ = c->length;
    ++plays_;
    if (restart || !std::isfinite(time)) time = 0;
    // The position may come from a longer clip: 5 seconds into a clip of length 2 becomes 2.
    time = std::clamp(time, 0.0f, length_);
    // Played backwards from the start means from the end.
    if (SanePitch() < 0 && time <= 0) time = length_;
    System().RecordStart(playingClip_);
}

void AudioSource::Stop() {
    playing_ = false;
    paused_ = false;
    playingClip_.clear();
    oneShots_.clear();
    time = 0;
}

void AudioSource::Pause() {
    // Does nothing on an idle source, which would otherwise hold back a later one-shot:
    // PlayOneShot does not clear paused_.
    if (IsPlaying()) paused_ = true;
}

void AudioSource::UnPause() { paused_ = false; }

void AudioSource::PlayOneShot(std::string clipName, float volumeScale) {
    if (!IsActiveAndEnabled()) {
        Log(Label() + ": cannot play while disabled");
        return;
    }
    if (clipName.empty()) {
        GetGame().ReportError(Label() + ": PlayOneShot needs a clip");
        return;
    }
    if (!std::isfinite(volumeScale) || volumeScale < 0) {
        GetGame().ReportError(Label() + ": PlayOneShot volume scale " +
                              std::to_string(volumeScale) + " is not a number >= 0; 1 used");
        volumeScale = 1;
    }
    const AudioClip* c = System().Resolve(clipName, Label());
    if (!c) return;
    // New shots are appended and removal keeps the order, so the front is the oldest.
    if (oneShots_.size() >= AudioSystem::kMaxOneShotsPerSource) oneShots_.erase(oneShots_.begin());
    oneShots_.push_back({c->name, 0, c->length, volumeScale, ++oneShotSerial_});
    System().RecordStart(c->name);
}

bool AudioSource::IsPlaying() const { return !paused_ && (playing_ || !oneShots_.empty()); }

// Mixer group volume and a one-shot's own scale are not part of this product.
float AudioSource::EffectiveVolume() const {
    if (mute || std::isnan(volume)) return 0;
    const float listener = ignoreListenerVolume ? 1.0f : System().Volume();
    return std::clamp(volume, 0.0f, 1.0f) * listener;
}

// Limits the pitch to -3..3 without a report; a value that is not finite is reported once per
// source and read as 1. The field itself is left as it is.
float AudioSource::SanePitch() {
    if (std::isfinite(pitch)) return std::clamp(pitch, -kMaxPitch, kMaxPitch);
    if (!reportedPitch_) {
        reportedPitch_ = true;
        GetGame().ReportError(Label() + ": pitch is not a finite number; 1 used");
    }
    return 1;
}

void AudioSource::Advance(float seconds, bool listenerPaused) {
    if (paused_ || (listenerPaused && !ignoreListenerPause)) return;
    if (!playing_ && oneShots_.empty()) return;
    const float p = SanePitch();
    if (playing_) {
        if (!std::isfinite(time)) time = 0;
        time += seconds * p;
        // Forward, length 2 and a step of 0.3 from 1.9 give 2.2, which a loop wraps to 0.2.
        // Backward, 0.1 gives -0.2 and wraps to 1.8. A clip without length ends at once, even when
        // looping.
        const bool ended = length_ <= 0 || (p >= 0 ? time >= length_ : time <= 0);
        if (ended && loop && length_ > 0) {
            time = Wrap(time, length_);
        } else if (ended) {
            playing_ = false;
            playingClip_.clear();
            time = 0;
        }
    }
    // One-shots run forward at the source's speed, whichever way its clip plays.
    const float step = seconds * std::fabs(p);
    for (OneShot& s : oneShots_) s.time += step;
    std::erase_if(oneShots_, [](const OneShot& s) { return s.time >= s.length; });
}

void AudioSource::Describe(TypeBuilder<AudioSource>& type) {
    KX_FIELDS(type, clip, volume, pitch, loop, playOnAwake, time, minDistance, maxDistance,
              spatialBlend, dopplerLevel, ignoreListenerPause, ignoreListenerVolume,
              outputMixerGroup, mute);
    // Computed from the playing state, so it is described through its getter and not as a field.
    type.Property("isPlaying", &AudioSource::IsPlaying);
    KX_OPERATIONS(type, Play, Stop, Pause, UnPause, PlayOneShot);
}

}  // namespace kx
