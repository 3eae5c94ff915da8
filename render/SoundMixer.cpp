#include "render/SoundMixer.h"

#include <algorithm>
#include <cmath>

#include "core/audio/Audio.h"
#include "core/audio/AudioSource.h"
#include "core/runtime/Game.h"
#include "core/runtime/GameObject.h"
#include "vehicle/CarController.h"
#include "vehicle/sim/VehicleSim.h"

namespace kx {

namespace {

/// A voice further than this from the model's position (in clip seconds, per unit of pitch) has
/// been restarted or moved by the game, not merely run ahead by the device's queue.
constexpr double kResyncSeconds = 0.3;
constexpr float kMaxPitch = 3;
/// The engine tone's fundamental at idle: a four-cylinder firing at 900 rpm.
constexpr float kEngineToneHz = 30;

/// Distance from `a` to `b` in a clip of `length` seconds, the short way round when it loops.
double CursorGap(double a, double b, double length, bool loop) {
    double d = std::fabs(a - b);
    if (loop && length > 0) {
        d = std::fmod(d, length);
        d = std::min(d, length - d);
    }
    return d;
}

}  // namespace

SoundMixer::SoundMixer(int outputRate)
    : rate_(std::max(outputRate, 1)), engineTone_(EngineTone(kEngineToneHz, 1.0f, rate_)) {}

void SoundMixer::SetClip(const std::string& name, PcmClip clip) {
    clips_.insert_or_assign(name, std::move(clip));
}

bool SoundMixer::HasSound(std::string_view name) const {
    auto it = clips_.find(name);
    return it != clips_.end() && it->second.Frames() > 0;
}

const PcmClip* SoundMixer::Sound(Game& game, const std::string& clip) {
    auto it = clips_.find(clip);
    if (it != clips_.end() && it->second.Frames() > 0) return &it->second;
    // The table may list clips whose recordings are not shipped yet: they play, silently.
    if (reportedSilent_.insert(clip).second)
        game.ReportError("sound: clip '" + clip + "' has no sound file (data/audio/" + clip +
                         ".wav); it plays silence");
    return nullptr;
}

SoundMixer::Voice& SoundMixer::Claim(Game& game, uint64_t source, Lane lane, unsigned serial,
                                     const std::string& clip, double modelTime, double length,
                                     float pitch) {
    const double tolerance = kResyncSeconds * std::max(1.0, double(std::fabs(pitch)));
    for (Voice& v : voices_) {
        if (v.claimed || v.source != source || v.lane != lane || v.serial != serial ||
            v.clip != clip)
            continue;
        // The game set the clip's time while it played: follow it.
        if (lane == Lane::Clip &&
            CursorGap(v.mix.cursor, modelTime, length, v.mix.loop) > tolerance)
            continue;
        v.claimed = true;
        return v;
    }
    Voice& v = voices_.emplace_back();
    v.source = source;
    v.lane = lane;
    v.clip = clip;
    v.serial = serial;
    v.mix.clip = lane == Lane::Engine ? nullptr : Sound(game, clip);
    v.mix.cursor = modelTime;
    v.mix.length = v.mix.clip ? v.mix.clip->Seconds() : length;
    v.claimed = true;
    return v;
}

void SoundMixer::Mix(Game& game, const ListenerPose& listener, int frames,
                     std::vector<float>& block) {
    frames = std::max(frames, 0);
    block.assign(size_t(frames) * 2, 0.0f);
    for (Voice& v : voices_) v.claimed = v.held = false;
    enginePitch_ = 0;

    AudioSystem& audio = game.Get<AudioSystem>();
    for (const AudioSource* s : audio.Sources()) {
        const uint64_t id = s->Id().Packed();
        const bool held = s->IsPaused() || (audio.IsPaused() && !s->ignoreListenerPause);
        const float volume = s->EffectiveVolume() * audio.MixerGroupVolume(s->outputMixerGroup);
        const StereoGain gain = SpatialGain(volume, s->spatialBlend, s->Owner().Position(),
                                            s->minDistance, s->maxDistance, listener);
        const float pitch =
            std::isfinite(s->pitch) ? std::clamp(s->pitch, -kMaxPitch, kMaxPitch) : 1.0f;
        auto setUp = [&](Voice& v, float p, bool loop) {
            v.held = held;
            v.mix.pitch = p;
            v.mix.loop = loop;
            v.mix.gain = gain;
        };
        if (!s->PlayingClip().empty()) {
            const AudioClip* c = audio.FindClip(s->PlayingClip());
            const double length = c ? c->length : 0;
            setUp(Claim(game, id, Lane::Clip, s->PlayCount(), s->PlayingClip(), s->time, length,
                        pitch),
                  pitch, s->loop);
        }
        for (const AudioSource::OneShot& shot : s->OneShots())
            setUp(Claim(game, id, Lane::OneShot, shot.serial, shot.clip, shot.time, shot.length,
                        pitch),
                  std::fabs(pitch), false);
    }

    // The player's engine: a loop whose pitch is the revs over idle, at the car.
    const CarController* car = CarController::PlayerVehicle(game);
    const VehicleSim* sim = car ? car->Sim() : nullptr;
    if (sim && car->engineRunning && !audio.IsPaused()) {
        const float idle = std::max(sim->Params().idleRpm, 1.0f);
        const float rpm = std::isfinite(sim->Rpm()) ? sim->Rpm() : idle;
        const float pitch = std::clamp(rpm / idle, 0.5f, 8.0f);
        const bool recorded = HasSound(kEngineClip);
        const std::string clip(recorded ? kEngineClip : "engine tone");
        Voice& v = Claim(game, car->Id().Packed(), Lane::Engine, 0, clip, 0, 0, pitch);
        v.mix.clip = recorded ? &clips_.find(kEngineClip)->second : &engineTone_;
        v.mix.length = v.mix.clip->Seconds();
        const float volume =
            kEngineVolume * audio.Volume() * audio.MixerGroupVolume(car->carSoundMixerGroup);
        v.mix.gain = SpatialGain(volume, 1, car->Owner().Position(), 4, 200, listener);
        v.mix.pitch = pitch;
        v.mix.loop = true;
        enginePitch_ = pitch;
    }

    // What the model no longer plays goes; what it holds keeps its place. A voice that ran off
    // its end ahead of the model stays, silent, until the model ends it too, so it never replays.
    std::erase_if(voices_, [](const Voice& v) { return !v.claimed; });
    for (Voice& v : voices_)
        if (!v.held) MixInto(v.mix, block.data(), frames, rate_);
}

}  // namespace kx
