#pragma once
// The game's audio model: the listener's volume and pause, the known clips, the live sources and
// a journal of the clips started. Sources keep their playing state and position whether or not a
// sound device plays them; the null backend is all a headless game has.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio/AudioClip.h"
#include "core/runtime/Connection.h"

namespace kx {

class Game;
class AudioSource;

/// Per-game audio state (`game.Get<AudioSystem>()`).
class AudioSystem {
public:
    /// The shipped clip list, under the data folder.
    static constexpr std::string_view kClipTablePath = "audio/clips.json";
    /// A source keeps at most this many one-shots; a new one past it replaces the oldest.
    static constexpr size_t kMaxOneShotsPerSource = 64;

    /// Loads the clip list; its faults are reported with the file and entry.
    explicit AudioSystem(Game& game);
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // --- the listener (class-wide in the game's code) ---
    /// Overall volume 0..1 (clamped); sources that ignore the listener's volume are not scaled.
    float Volume() const { return volume_; }
    void SetVolume(float volume);
    /// While paused, every source holds its position except those that ignore the pause.
    bool IsPaused() const { return paused_; }
    void SetPause(bool pause) { paused_ = pause; }

    // --- clips ---
    /// The clip of that name, or null.
    const AudioClip* FindClip(std::string_view name) const;
    /// Add (or replace) a clip, for generated sounds and tests. False for an empty name or a
    /// length that is not a positive number.
    bool AddClip(const AudioClip& clip);
    size_t ClipCount() const { return clips_.size(); }

    // --- journal (the automation driver's played/playing checks) ---
    /// A clip matching `pattern` was started since boot or the last ClearJournal. A pattern
    /// matches a clip name exactly, or, ending in '*', every name that begins with the rest.
    bool WasPlayed(std::string_view pattern) const;
    /// A live source is playing a clip matching `pattern` now (its main clip or a one-shot).
    bool IsPlaying(std::string_view pattern) const;
    /// How often the clip of exactly this name was started since the journal was cleared.
    int StartCount(std::string_view clip) const;
    void ClearJournal() { started_.clear(); }
    static bool Matches(std::string_view pattern, std::string_view clip);

    /// Sources enabled now.
    size_t SourceCount() const { return sources_.size(); }
    /// The enabled sources, for a sound backend to mix; valid until the next game frame.
    const std::vector<AudioSource*>& Sources() const { return sources_; }
    /// Every known clip name, in name order (a backend loads their sound files once).
    std::vector<std::string> ClipNames() const;

    // --- mixer groups (named by AudioSource::outputMixerGroup) ---
    /// Volume 0..1 (clamped) of every source sent to `group`; a group never set is at 1.
    float MixerGroupVolume(std::string_view group) const;
    /// False, with a report, for a volume that is not a number.
    bool SetMixerGroupVolume(std::string_view group, float volume);

private:
    friend class AudioSource;
    /// The clip for `user` to play; an unknown name is reported once per name, and gives null.
    const AudioClip* Resolve(std::string_view name, const std::string& user);
    void RecordStart(const std::string& clip) { ++started_[clip]; }
    void Attach(AudioSource& source);
    void Detach(AudioSource& source);
    void Update();

    Game& game_;
    float volume_ = 1;
    bool paused_ = false;
    std::map<std::string, AudioClip, std::less<>> clips_;
    std::map<std::string, float, std::less<>> groupVolumes_;
    std::set<std::string, std::less<>> reportedUnknown_;
    // Clip name to the number of starts: bounded by the clips known, however long the game runs.
    std::map<std::string, int, std::less<>> started_;
    // Enabled sources; each knows its index here, so leaving is O(1).
    std::vector<AudioSource*> sources_;
    // Last, so the frame hook ends before the rest of the system goes.
    ScopedConnection frameHook_;
};

}  // namespace kx
