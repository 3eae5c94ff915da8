#pragma once
// A sound source on an object. It plays one clip at a time (looping or not) plus any number of
// overlapping one-shots, and keeps its playing state and position each frame whether or not a
// sound device is there. Position advances on real (unscaled) time, as a sound device plays on
// while the game is slowed or stopped; the game follows slow motion through pitch.
#include <string>
#include <vector>

#include "core/audio/ClipRef.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class AudioSystem;

class AudioSource final : public Component {
    KX_COMPONENT(AudioSource, Component)
    // --- fields (data and the driver) ---
    ClipRef clip;      ///< a new clip takes effect at the next Play
    float volume = 1;  ///< 0..1
    float pitch = 1;   ///< playback speed, -3..3 (negative plays backwards)
    bool loop = false;
    bool playOnAwake = true;  ///< play when enabled
    float time = 0;           ///< seconds into the clip; set before Play to start there
    float minDistance = 1;    ///< metres: full volume inside
    float maxDistance = 500;  ///< metres: no further falloff beyond
    float spatialBlend = 0;   ///< 0 flat, 1 fully positioned
    float dopplerLevel = 1;
    bool ignoreListenerPause = false;
    bool ignoreListenerVolume = false;
    std::string outputMixerGroup;
    bool mute = false;

    // --- operations ---
    /// Play `clip` from `time` (from the start when it was already playing), clearing a pause.
    /// No clip: nothing. An unknown clip is reported (once per name) and nothing plays.
    void Play();
    /// Stop the clip and every one-shot; `time` goes back to 0.
    void Stop();
    /// Hold the clip and one-shots where they are, until UnPause or Play.
    void Pause();
    void UnPause();
    /// Play `clipName` once over whatever is playing, at volume × `volumeScale`.
    void PlayOneShot(std::string clipName, float volumeScale);

    /// Playing its clip or a one-shot and not paused (a listener pause does not count).
    bool IsPlaying() const;
    bool IsPaused() const { return paused_; }
    /// The clip Play started, while it plays.
    const std::string& PlayingClip() const { return playingClip_; }
    /// How many times Play has started the clip: a sound backend tells a restart from a seek.
    unsigned PlayCount() const { return plays_; }
    /// Loudness 0..1 the backend should use: volume, the listener's volume unless ignored, mute.
    float EffectiveVolume() const;

    struct OneShot {
        std::string clip;
        float time = 0;
        float length = 0;
        float volumeScale = 1;
        unsigned serial = 0;  ///< 1, 2, ... in the order this source started them
    };
    const std::vector<OneShot>& OneShots() const { return oneShots_; }

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class AudioSystem;
    /// Move on by `seconds` of real time, unless held by a pause.
    void Advance(float seconds, bool listenerPaused);
    float SanePitch();
    std::string Label() const;
    AudioSystem& System() const;

    bool playing_ = false;
    bool paused_ = false;
    bool reportedPitch_ = false;
    unsigned plays_ = 0;
    unsigned oneShotSerial_ = 0;
    std::string playingClip_;
    float length_ = 0;
    std::vector<OneShot> oneShots_;
    int audioSlot_ = -1;  // index in the AudioSystem's source list while enabled
};

}  // namespace kx
