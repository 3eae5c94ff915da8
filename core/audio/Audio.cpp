/*
 * Holds the known clips, the enabled sources and the count of starts, and moves the sources on
 * with the game's frames. A source enters and leaves through Attach and Detach, asks Resolve for
 * its clip when it plays, and records the start in started_, which WasPlayed and StartCount read.
 * The constructor loads the clips and connects Update to the frame hook.
 */
#include "core/audio/Audio.h"

#include <algorithm>
#include <cmath>

#include "core/audio/AudioSource.h"
#include "core/runtime/Game.h"

namespace kx {

AudioSystem::AudioSystem(Game& game) : game_(game) {
    const ClipTable table = LoadClipTable(game_.DataDir() + "/" + std::string(kClipTablePath));
    for (const std::string& e : table.errors) game_.ReportError("AudioSystem: " + e);
    for (const AudioClip& c : table.clips) clips_.emplace(c.name, c);
    frameHook_ = game_.OnFrameSystems().Connect([this] { Update(); });
}

// Every source has left by now: the game disables its objects before it drops its services.
AudioSystem::~AudioSystem() = default;

void AudioSystem::SetVolume(float volume) {
    // Tested apart because std::clamp passes NaN through unchanged; infinities do end up at 0 or
    // 1.
    if (std::isnan(volume)) {
        game_.ReportError("AudioSystem: listener volume is not a number; kept at " +
                          std::to_string(volume_));
        return;
    }
    volume_ = std::clamp(volume, 0.0f, 1.0f);
}

std::vector<std::string> AudioSystem::ClipNames() const {
    std::vector<std::string> names;
    names.reserve(clips_.size());
    for (const auto& [name, clip] : clips_) names.push_back(name);
    return names;
}

float AudioSystem::MixerGroupVolume(std::string_view group) const {
    auto it = groupVolumes_.find(group);
    return it == groupVolumes_.end() ? 1.0f : it->second;
}

bool AudioSystem::SetMixerGroupVolume(std::string_view group, float volume) {
    if (std::isnan(volume)) {
        game_.ReportError("AudioSystem: volume of mixer group '" + std::string(group) +
                          "' is not a number; kept at " + std::to_string(MixerGroupVolume(group)));
        return false;
    }
    groupVolumes_.insert_or_assign(std::string(group), std::clamp(volume, 0.0f, 1.0f));
    return true;
}

// The pointer leads into a map node, which later additions do not move. AddClip with the same name
// overwrites the clip behind it.
const AudioClip* AudioSystem::FindClip(std::string_view name) const {
    auto it = clips_.find(name);
    return it == clips_.end() ? nullptr : &it->second;
}

bool AudioSystem::AddClip(const AudioClip& clip) {
    // The finite test also catches NaN, which `<= 0` alone would let through.
    if (clip.name.empty() || !std::isfinite(clip.length) || clip.length <= 0) return false;
    clips_.insert_or_assign(clip.name, clip);
    return true;
}

const AudioClip* AudioSystem::Resolve(std::string_view name, const std::string& user) {
    if (const AudioClip* c = FindClip(name)) return c;
    // Music loops retry every frame; one report per name is enough to find the fault.
    if (!reportedUnknown_.contains(name)) {
        reportedUnknown_.emplace(name);
        game_.ReportError(user + ": unknown clip '" + std::string(name) + "'; nothing played");
    }
    return nullptr;
}

// "step*" matches "step" and "step2", and "*" alone matches every name. A star anywhere but at the
// end is an ordinary character.
bool AudioSystem::Matches(std::string_view pattern, std::string_view clip) {
    if (!pattern.empty() && pattern.back() == '*') {
        pattern.remove_suffix(1);
        return clip.starts_with(pattern);
    }
    return clip == pattern;
}

bool AudioSystem::WasPlayed(std::string_view pattern) const {
    return std::any_of(started_.begin(), started_.end(),
                       [&](const auto& e) { return Matches(pattern, e.first); });
}

int AudioSystem::StartCount(std::string_view clip) const {
    auto it = started_.find(clip);
    return it == started_.end() ? 0 : it->second;
}

bool AudioSystem::IsPlaying(std::string_view pattern) const {
    for (const AudioSource* s : sources_) {
        // Skips sources paused on their own. The listener's pause is not consulted, so a source
        // held by it still counts as playing.
        if (!s->IsPlaying()) continue;
        if (s->playing_ && Matches(pattern, s->playingClip_)) return true;
        for (const auto& shot : s->oneShots_)
            if (Matches(pattern, shot.clip)) return true;
    }
    return false;
}

void AudioSystem::Attach(AudioSource& source) {
    if (source.audioSlot_ >= 0) return;
    source.audioSlot_ = int(sources_.size());
    sources_.push_back(&source);
}

// Removes by moving the last source into the freed slot, so the list's order is not kept: with
// three sources, taking out slot 0 puts slot 2 there.
void AudioSystem::Detach(AudioSource& source) {
    const int slot = source.audioSlot_;
    if (slot < 0 || size_t(slot) >= sources_.size() || sources_[size_t(slot)] != &source) return;
    sources_[size_t(slot)] = sources_.back();
    sources_[size_t(slot)]->audioSlot_ = slot;
    sources_.pop_back();
    // Must follow the slot update above: when the source is itself the last one, that line writes
    // its old slot back into it.
    source.audioSlot_ = -1;
}

void AudioSystem::Update() {
    // Unscaled time, so slowing or stopping the game's scaled clock does not hold the sounds.
    const float dt = game_.Time().unscaledDeltaTime;
    if (dt <= 0) return;
    for (AudioSource* s : sources_) s->Advance(dt, paused_);
}

}  // namespace kx
