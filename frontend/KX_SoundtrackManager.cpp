/*
 * Switches the music between a menu track and random gameplay tracks as scenes change. Awake
 * claims the surviving slot, and only the claimant goes on in Start to set up its source,
 * subscribe to scene changes and play the menu track. Each scene change schedules Apply after a
 * delay. Apply ends the running gameplay loop, then plays the menu track for build index 0 or
 * starts RandomLoop for other scenes.
 */
#include "frontend/KX_SoundtrackManager.h"

#include "core/audio/AudioSource.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/Singleton.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

namespace {
constexpr float kSceneChangeDelay = 1;
}

void KX_SoundtrackManager::Describe(TypeBuilder<KX_SoundtrackManager>& type) {
    KX_FIELDS(type, audioSource, mainMenuSoundtrack, gameplaySoundtrack);
    type.Property("isLoopRunning", &KX_SoundtrackManager::IsLoopRunning);
}

KX_SoundtrackManager* KX_SoundtrackManager::Instance(Game& game) {
    return SurvivingInstance<KX_SoundtrackManager>(game);
}

void KX_SoundtrackManager::Awake() { claimed_ = ClaimSurvivingInstance(*this); }

void KX_SoundtrackManager::Start() {
    // A copy that failed to claim the slot stops here, before subscribing, so it never reacts to
    // scene changes.
    if (!claimed_) return;
    AudioSource* source = audioSource.Get();
    if (!source) source = Owner().GetComponent<AudioSource>();
    if (!source) source = Owner().AddComponent<AudioSource>();
    audioSource = source;
    if (!source) return;
    source->ignoreListenerPause = false;
    source->ignoreListenerVolume = false;
    GetGame().Scenes().OnActiveSceneChanged().Connect(this,
                                                      &KX_SoundtrackManager::OnActiveSceneChanged);
    source->clip = mainMenuSoundtrack;
    source->Play();
}

bool KX_SoundtrackManager::IsLoopRunning() const { return GetGame().Routines().IsRunning(loop_); }

void KX_SoundtrackManager::OnActiveSceneChanged(int buildIndex) {
    // Only the last change counts: two loads within the second must not both switch the music.
    CancelInvoke(pendingChange_);
    pendingChange_ = Invoke([this, buildIndex] { Apply(buildIndex); }, kSceneChangeDelay);
}

void KX_SoundtrackManager::Apply(int buildIndex) {
    AudioSource* source = audioSource.Get();
    if (!source) return;
    // Each gameplay scene gets one loop of its own; the previous one ends with its scene.
    StopRoutine(loop_);
    // Clearing the handle makes IsLoopRunning report false while the menu track plays.
    loop_ = Handle{};
    if (buildIndex == 0) {
        source->Stop();
        // RandomLoop turns looping off on this same source, so it has to be turned on again for
        // the menu.
        source->loop = true;
        source->clip = mainMenuSoundtrack;
        source->Play();
        Log("Playing Music is : " + mainMenuSoundtrack.name);
        return;
    }
    loop_ = StartRoutine(RandomLoop());
}

// Entries equal to the last track are set aside and the rest are drawn from evenly. With A, B, C
// and last A, B and C each have a chance of one half; a name listed twice counts twice. A last
// track outside the list, such as the menu's, excludes nothing.
std::string KX_SoundtrackManager::PickNextTrack(Game& game, const std::vector<ClipRef>& tracks,
                                                const std::string& last) {
    // These point into the caller's list, which stays unchanged during the call; the result is
    // returned as a copy.
    std::vector<const std::string*> others;
    bool lastListed = false;
    for (const ClipRef& t : tracks) {
        if (t.Empty()) continue;
        if (t.name == last)
            lastListed = true;
        else
            others.push_back(&t.name);
    }
    if (others.empty()) return lastListed ? last : std::string();
    return *others[size_t(game.RandomRange(0, int(others.size())))];
}

Routine KX_SoundtrackManager::RandomLoop() {
    if (AudioSource* source = audioSource.Get()) {
        // Stopping the source lets the loop below pick a gameplay track on its first pass. Without
        // looping, each track comes to an end, which is the signal to pick the next.
        source->Stop();
        source->loop = false;
    }
    for (;;) {
        AudioSource* source = audioSource.Get();
        if (source && !source->IsPlaying()) {
            const std::string next =
                PickNextTrack(GetGame(), gameplaySoundtrack, source->clip.name);
            // With no named track the source stays silent and the list is checked again next
            // frame.
            if (!next.empty()) {
                source->clip = ClipRef(next);
                source->Play();
                Log("Playing Music is : " + next);
            }
        }
        co_await NextFrame{};
    }
}

}  // namespace kx
