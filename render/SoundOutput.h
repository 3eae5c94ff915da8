#pragma once
// The SDL2 sound device: each frame it tops up the device's queue with the SoundMixer's blocks,
// keeping a short lead so a slow frame does not starve it. When no real device opens it plays
// into SDL's dummy driver, so the game runs the same, silently. Headless games have none of
// this: the audio model's null backend is all they need.
#include <cstdint>
#include <memory>
#include <string>

#include "render/SoundMixer.h"

namespace kx {

class Game;

/// Read a WAV file into float samples at its own rate, one or two channels (more are mixed down
/// to two). False with `error` naming the file and what was wrong.
bool LoadWav(const std::string& path, PcmClip& out, std::string& error);

class SoundOutput {
public:
    static constexpr int kRate = 48000;
    /// Seconds of sound kept queued ahead of the device.
    static constexpr double kLead = 0.08;

    /// Null, with `error`, only when even the dummy driver cannot open. `note` says when the
    /// dummy was used instead of a real device.
    static std::unique_ptr<SoundOutput> Open(std::string& note, std::string& error);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    /// Queue what `game` plays now, heard from `listener`. The first call for a game loads the
    /// sound files of every clip its table lists, once.
    void Update(Game& game, const ListenerPose& listener);

    const std::string& DriverName() const { return driver_; }
    bool Silent() const { return driver_ == "dummy"; }
    const SoundMixer& Mixer() const { return mixer_; }

private:
    SoundOutput() : mixer_(kRate) {}
    void LoadClips(Game& game);

    unsigned device_ = 0;
    int rate_ = kRate;
    std::string driver_;
    SoundMixer mixer_;
    const Game* loadedFor_ = nullptr;
    std::vector<float> block_;
    std::vector<int16_t> pcm_;
};

}  // namespace kx
