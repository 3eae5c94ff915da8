/*
 * Plays sound through the game's own components and asks the AudioSystem what is heard: the
 * soundtrack over scene changes, button sounds by index, sources made on a car and randomly
 * pitched effects. IsPlaying tells what sounds now, while WasPlayed and StartCount read a journal
 * of starts. The journal is therefore cleared after the setup, so that only starts from the step
 * under test count. Names may end in a star to match a group of clips.
 */
#include <set>

#include "FrontendTestSupport.h"
#include "core/audio/Audio.h"
#include "core/audio/AudioSource.h"
#include "frontend/ButtonAudio.h"
#include "frontend/KX_CreateAudioSource.h"
#include "frontend/KX_PlaySound.h"
#include "frontend/KX_SoundtrackManager.h"
#include "frontend/PersistentCarrier.h"

namespace kx::fetest {
namespace {

using Audio = FrontendFixture;

TEST_F(Audio, NextTrackDiffersFromTheLastWhereItCan) {
    struct Case {
        std::vector<ClipRef> tracks;
        std::string last;
        std::set<std::string> allowed;
    };
    // Empty entries are passed over, and the last track is left out only while another remains:
    // "a" alone, or listed twice, gives "a" again. A last track that is not in the list rules
    // nothing out, and no usable track gives an empty name.
    const Case cases[] = {
        {{}, "", {""}},
        {{}, "a", {""}},
        {{ClipRef()}, "", {""}},
        {{"a"}, "a", {"a"}},
        {{"a"}, "", {"a"}},
        {{"a", "a"}, "a", {"a"}},
        {{"a", "b"}, "a", {"b"}},
        {{"a", ClipRef(), "b"}, "b", {"a"}},
        {{"a", "b", "c"}, "a", {"b", "c"}},
        {{"a", "b"}, "zzz", {"a", "b"}},
    };
    for (const Case& c : cases) {
        std::set<std::string> seen;
        for (int i = 0; i < 200; ++i)
            seen.insert(KX_SoundtrackManager::PickNextTrack(G(), c.tracks, c.last));
        // Comparing whole sets checks both sides: nothing forbidden was picked, and each allowed
        // track came up at least once in 200 tries.
        EXPECT_EQ(seen, c.allowed) << "last '" << c.last << "' of " << c.tracks.size();
    }
}

TEST_F(Audio, EachGameplaySceneRunsOneLoopAndTheMenuEndsIt) {
    KX_SoundtrackManager* music = KX_SoundtrackManager::Instance(G());
    ASSERT_NE(music, nullptr);
    AudioSystem& audio = G().Get<AudioSystem>();
    EXPECT_TRUE(audio.IsPlaying("menu_theme"));
    G().Scenes().LoadScene(1);
    Run(1.1f);
    EXPECT_TRUE(music->IsLoopRunning());
    // The baseline for the next scene. An equal count there means the first scene's loop has ended
    // and not gone on beside the new one.
    const size_t routines = G().Routines().RunningCount();
    G().Scenes().LoadScene(2);
    Run(1.1f);
    EXPECT_TRUE(music->IsLoopRunning());
    EXPECT_EQ(G().Routines().RunningCount(), routines);
    EXPECT_TRUE(audio.IsPlaying("gameplay_track_*"));
    // Several track ends: never the same track twice in a row.
    std::string last = music->audioSource->PlayingClip();
    for (int track = 0; track < 6; ++track) {
        // Stopping the source acts as the end of the track, and the loop must start another within
        // one frame.
        music->audioSource->Stop();
        Run(kFrame);
        const std::string now = music->audioSource->PlayingClip();
        EXPECT_NE(now, last);
        last = now;
    }
    G().Scenes().LoadScene(0);
    Run(1.1f);
    EXPECT_FALSE(music->IsLoopRunning());
    EXPECT_TRUE(audio.IsPlaying("menu_theme"));
    // The menu track repeats through the source's own loop flag, so no routine is needed to
    // restart it.
    EXPECT_TRUE(music->audioSource->loop);
    audio.ClearJournal();
    // A loop left over from the gameplay scene would have had three seconds to start a track.
    Run(3);
    EXPECT_FALSE(audio.WasPlayed("gameplay_track_*"));
}

TEST_F(Audio, OneTrackReplaysAndNoTrackPlaysNothing) {
    KX_SoundtrackManager* music = KX_SoundtrackManager::Instance(G());
    AudioSystem& audio = G().Get<AudioSystem>();
    // Set while still in the menu, so the gameplay scene starts with this list.
    music->gameplaySoundtrack = {"gameplay_track_2"};
    G().Scenes().LoadScene(1);
    Run(1.1f);
    // Drops the first start from the journal; the one counted below is the replay.
    audio.ClearJournal();
    music->audioSource->Stop();
    Run(kFrame);
    EXPECT_EQ(audio.StartCount("gameplay_track_2"), 1);
    music->gameplaySoundtrack = {};
    music->audioSource->Stop();
    Run(1);
    EXPECT_FALSE(music->audioSource->IsPlaying());
    // Still the single replay: with the list empty, a second of running has started nothing more.
    EXPECT_EQ(audio.StartCount("gameplay_track_2"), 1);
}

TEST_F(Audio, AnIndexWithoutAClipStopsTheSoundAndPlaysNothing) {
    ButtonAudio* sounds = ButtonAudio::Instance(G());
    ASSERT_NE(sounds, nullptr);
    AudioSystem& audio = G().Get<AudioSystem>();
    for (int index : {-1, -100, 3, 10, 30}) {
        // Something has to be sounding first, to show that an index without a clip also stops the
        // sound before it. Clearing the journal then hides this start from the check.
        sounds->PlaySound(4);
        ASSERT_TRUE(audio.IsPlaying("ui4_mission_select"));
        audio.ClearJournal();
        sounds->PlaySound(index);
        sounds->PlayPartialSound(index, 0, 1);
        EXPECT_FALSE(audio.IsPlaying("ui*")) << index;
        EXPECT_FALSE(audio.WasPlayed("ui*")) << index;
        EXPECT_FALSE(sounds->PartialPending()) << index;
    }
}

TEST_F(Audio, ATimedStopCutsOnlyItsOwnSound) {
    ButtonAudio* sounds = ButtonAudio::Instance(G());
    AudioSystem& audio = G().Get<AudioSystem>();
    // The stop is due 2 s from here. The full sound begins at 0.5 s and is checked at 2.1 s, just
    // after that stop would have cut it.
    sounds->PlayPartialSound(9, 0, 2);
    Run(0.5f);
    sounds->PlaySound(9);  // the same clip, a new sound: the pending stop is not for it
    Run(1.6f);
    EXPECT_TRUE(audio.IsPlaying("ui9_body_part"));
    sounds->PlayPartialSound(5, 0, 1.1f);
    // Checked on both sides of 1.1 s: still playing at 1.0 and silent at 1.15.
    Run(1);
    EXPECT_TRUE(audio.IsPlaying("ui5_wheel_change"));
    Run(0.15f);
    EXPECT_FALSE(audio.IsPlaying("ui5_wheel_change"));
    EXPECT_FALSE(sounds->PartialPending());
}

TEST_F(Audio, NewAudioSourceIsFlatOrPositionedAndGoesWithItsClip) {
    GameObject* car = G().CreateObject("Car");
    car->SetPosition({5, 0, 3});
    struct Case {
        float minD, maxD, blend;
    };
    // Two zero distances make a flat sound with blend 0. A maximum above zero is enough to make it
    // positioned, even with a minimum of 0.
    for (Case c : {Case{0, 0, 0}, Case{5, 50, 1}, Case{0, 10, 1}}) {
        AudioSource* s = KX_CreateAudioSource::NewAudioSource(
            G(), car, "Skid", c.minD, c.maxD, 0.7f, "ui5_wheel_change", false, true, false);
        ASSERT_NE(s, nullptr);
        EXPECT_FLOAT_EQ(s->spatialBlend, c.blend);
        EXPECT_FLOAT_EQ(s->dopplerLevel, 0.5f);
        EXPECT_EQ(s->Owner().Parent()->Name(), KX_CreateAudioSource::kHolderName);
        EXPECT_EQ(s->Owner().Position(), (Vec3{5, 0, 3}));
        EXPECT_TRUE(s->IsPlaying());
    }
    // The three sources share one holder object under the car, so the car has gained a single
    // child.
    EXPECT_EQ(car->ChildCount(), 1u);
    AudioSource* once = KX_CreateAudioSource::NewAudioSource(G(), car, "Once", 0, 0, 1,
                                                             "ui5_wheel_change", false, true, true);
    // The source's object removes itself after the clip, so it is watched through a Ref, which
    // then reads as false where a plain pointer would dangle.
    Ref<GameObject> made(&once->Owner());
    // Still there after 1.4 s and gone by 1.6 s, so its life follows the clip's length.
    Run(1.4f);
    EXPECT_TRUE(made);
    Run(0.2f);
    EXPECT_FALSE(made);
    EXPECT_EQ(KX_CreateAudioSource::NewAudioSource(G(), nullptr, "None", 0, 0, 1, "", false, false,
                                                   false),
              nullptr);
}

TEST_F(Audio, RandomEffectPitchFollowsTheTimeScale) {
    GameObject* o = G().CreateObject("Fx");
    auto* fx = o->AddComponent<KX_PlaySound>();
    fx->sounds = {"ui2_upgrade_handling"};
    G().Time().timeScale = 0.5f;
    for (int i = 0; i < 50; ++i) {
        fx->PlayCurrentSound();
        // A random pitch of 0.9 to 1.1 times the time scale of 0.5 gives 0.45 to 0.55; the small
        // margin is for float rounding.
        EXPECT_GE(fx->source->pitch, 0.45f - 1e-5f);
        EXPECT_LE(fx->source->pitch, 0.55f + 1e-5f);
    }
    G().Time().timeScale = 1;
    // An entry without a clip may be picked, but it must not start a sound of any name.
    fx->sounds = {ClipRef()};
    G().Get<AudioSystem>().ClearJournal();
    fx->PlayCurrentSound();
    EXPECT_FALSE(G().Get<AudioSystem>().WasPlayed("*"));
}

}  // namespace
}  // namespace kx::fetest
