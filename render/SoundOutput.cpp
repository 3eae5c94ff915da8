/*
 * Loads WAV files into float clips and keeps an SDL audio device fed by queueing blocks instead of
 * answering a callback. Open tries a real device, then the dummy driver, and returns an object
 * that owns the device until its destructor closes it. Update loads the clips when it meets a
 * different game, measures what the device still holds, and has the mixer make up only the
 * shortfall. Mixed floats become 16-bit PCM just before they are queued.
 */
#include "render/SoundOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/audio/Audio.h"
#include "core/runtime/Game.h"

namespace kx {

bool LoadWav(const std::string& path, PcmClip& out, std::string& error) {
    SDL_AudioSpec format{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &format, &data, &length)) {
        error = path + ": not a WAV file SDL can read (" + SDL_GetError() + ")";
        return false;
    }
    const int channels = std::min<int>(format.channels, 2);
    SDL_AudioCVT cvt;
    // Only the sample format and channel count change here. The file's rate is kept and handed on
    // in `out.sampleRate`.
    if (SDL_BuildAudioCVT(&cvt, format.format, format.channels, format.freq, AUDIO_F32SYS,
                          Uint8(channels), format.freq) < 0) {
        SDL_FreeWAV(data);
        error = path + ": cannot convert its samples (" + SDL_GetError() + ")";
        return false;
    }
    // SDL converts in place and the data can grow, so the buffer is sized by `len_mult`; 16-bit
    // samples, for example, take twice the space as floats.
    std::vector<Uint8> work(size_t(length) * size_t(std::max(cvt.len_mult, 1)));
    std::memcpy(work.data(), data, length);
    SDL_FreeWAV(data);
    cvt.buf = work.data();
    cvt.len = int(length);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) {
        error = path + ": cannot convert its samples (" + SDL_GetError() + ")";
        return false;
    }
    // `len_cvt` is the size after conversion: 176400 bytes of 16-bit stereo become 352800 bytes,
    // which is 88200 floats.
    const int bytes = cvt.needed ? cvt.len_cvt : int(length);
    out.sampleRate = format.freq;
    out.channels = channels;
    out.samples.resize(size_t(bytes) / sizeof(float));
    std::memcpy(out.samples.data(), work.data(), out.samples.size() * sizeof(float));
    // `out` has already been overwritten by now, so callers must go by the return value.
    if (out.Frames() == 0) {
        error = path + ": holds no samples";
        return false;
    }
    return true;
}

namespace {

SDL_AudioDeviceID OpenDevice(int rate) {
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = nullptr;  // queued from the game's thread: no locking with the mixer
    SDL_AudioSpec have{};
    // With no format changes allowed, SDL converts for the hardware itself, so the queue stays
    // 16-bit stereo at `rate`. Update's byte-to-frame arithmetic relies on that.
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

}  // namespace

std::unique_ptr<SoundOutput> SoundOutput::Open(std::string& note, std::string& error) {
    std::unique_ptr<SoundOutput> out(new SoundOutput());
    SDL_AudioDeviceID device = 0;
    std::string why;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        device = OpenDevice(out->rate_);
        if (!device) {
            why = SDL_GetError();
            // Shut the subsystem down so that the next init chooses a driver again and sees the
            // dummy hint.
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    } else {
        why = SDL_GetError();
    }
    if (!device) {
        // No sound card (a server, Xvfb): the dummy driver consumes the queue in real time.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) device = OpenDevice(out->rate_);
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        if (!device) {
            error =
                std::string("no sound output, not even the dummy driver (") + SDL_GetError() + ")";
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return nullptr;
        }
        note = "no sound device (" + why + "); playing silently";
    }
    out->device_ = device;
    const char* driver = SDL_GetCurrentAudioDriver();
    out->driver_ = driver ? driver : "";
    // SDL opens devices paused; without this the queue would never drain.
    SDL_PauseAudioDevice(device, 0);
    return out;
}

SoundOutput::~SoundOutput() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SoundOutput::LoadClips(Game& game) {
    // Set before loading, so a missing or broken file is not tried again every frame.
    loadedFor_ = &game;
    const std::filesystem::path dir = std::filesystem::path(game.DataDir()) / "audio";
    for (const std::string& name : game.Get<AudioSystem>().ClipNames()) {
        const std::filesystem::path file = dir / (name + ".wav");
        std::error_code ec;
        // A clip without a file is reported when it first plays, not here.
        if (!std::filesystem::exists(file, ec)) continue;
        PcmClip clip;
        std::string error;
        if (LoadWav(file.string(), clip, error))
            mixer_.SetClip(name, std::move(clip));
        else
            game.ReportError("sound: " + error + "; the clip plays silence");
    }
}

void SoundOutput::Update(Game& game, const ListenerPose& listener) {
    if (loadedFor_ != &game) LoadClips(game);
    // Top the queue up to the lead; a long stall gets at most a few blocks, not a backlog.
    const double queued = double(SDL_GetQueuedAudioSize(device_)) / (2 * sizeof(int16_t));
    // The lead is 0.08 × 48000 = 3840 frames; with 7360 bytes (1840 frames) still queued, 2000 are
    // mixed.
    const int frames = std::min(int(kLead * rate_ - queued), int(0.25 * rate_));
    if (frames <= 0) return;
    mixer_.Mix(game, listener, frames, block_);
    ToPcm16(block_, pcm_);
    SDL_QueueAudio(device_, pcm_.data(), Uint32(pcm_.size() * sizeof(int16_t)));
}

}  // namespace kx
