#pragma once
// Turns the audio model's live sources into one stereo block per call: each playing clip and
// one-shot is a voice that keeps its own cursor (started again when the model restarts it, and
// resynced when the game moves its time), mixed at the source's pitch with its volume, listener
// volume, mixer group volume and, for positioned sources, distance attenuation and pan. The
// player's car adds an engine voice whose pitch follows its revs. No device here: SoundOutput plays
// the blocks.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "render/AudioMix.h"

namespace kx {

class Game;

class SoundMixer {
public:
    /// The clip looped for the engine when it has a sound file, recorded at the car's idle revs.
    static constexpr std::string_view kEngineClip = "engine_idle";
    /// Engine loudness before listener and group volume.
    static constexpr float kEngineVolume = 0.35f;

    explicit SoundMixer(int outputRate);
    int OutputRate() const { return rate_; }

    /// Give clip `name` its decoded sound (replacing any earlier one).
    void SetClip(const std::string& name, PcmClip clip);
    bool HasSound(std::string_view name) const;

    /// Mix `frames` stereo frames of everything `game` plays into `block` (resized, 2 × frames).
    void Mix(Game& game, const ListenerPose& listener, int frames, std::vector<float>& block);

    /// Voices alive after the last Mix (held ones included).
    size_t VoiceCount() const { return voices_.size(); }
    /// Pitch of the engine voice in the last Mix, or 0 when none played.
    float EnginePitch() const { return enginePitch_; }

private:
    enum class Lane { Clip, OneShot, Engine };
    struct Voice {
        uint64_t source = 0;
        Lane lane = Lane::Clip;
        std::string clip;
        unsigned serial = 0;  // the source's play count or one-shot serial
        MixVoice mix;
        bool claimed = false;
        bool held = false;
    };
    Voice& Claim(Game& game, uint64_t source, Lane lane, unsigned serial, const std::string& clip,
                 double modelTime, double length, float pitch);
    const PcmClip* Sound(Game& game, const std::string& clip);

    int rate_;
    std::map<std::string, PcmClip, std::less<>> clips_;
    std::set<std::string, std::less<>> reportedSilent_;
    PcmClip engineTone_;
    std::vector<Voice> voices_;
    float enginePitch_ = 0;
};

}  // namespace kx
