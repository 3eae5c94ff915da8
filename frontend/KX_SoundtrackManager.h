#pragma once
// The music: one looping track in the main menu and a random run of gameplay tracks in every
// gameplay scene. It survives scene changes; a later copy removes itself.
#include <string>
#include <vector>

#include "core/audio/ClipRef.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Handle.h"
#include "core/runtime/Ref.h"

namespace kx {

class AudioSource;
class Game;

class KX_SoundtrackManager final : public Component {
    KX_COMPONENT(KX_SoundtrackManager, Component)
    /// The surviving manager; null before the first one woke.
    static KX_SoundtrackManager* Instance(Game& game);

    /// The source on its own object (taken, or added, when it starts).
    Ref<AudioSource> audioSource;
    /// The menu's looping track.
    ClipRef mainMenuSoundtrack;
    /// Gameplay music, played in a random order that never repeats a track back to back.
    std::vector<ClipRef> gameplaySoundtrack;

    /// The next gameplay track after `last`: uniformly among the named clips that differ from
    /// it; `last` itself when it is the only one; empty when the list names none.
    static std::string PickNextTrack(Game& game, const std::vector<ClipRef>& tracks,
                                     const std::string& last);

    /// A random gameplay loop is running.
    bool IsLoopRunning() const;

    void Awake() override;
    void Start() override;

private:
    void OnActiveSceneChanged(int buildIndex);
    void Apply(int buildIndex);
    Routine RandomLoop();

    bool claimed_ = false;
    Handle loop_;
    Handle pendingChange_;
};

}  // namespace kx
