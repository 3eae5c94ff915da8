/*
 * Steps a game in fixed ticks of 0.125 s and checks the clip positions, endings and journal
 * entries that result. AudioFixture loads two silent sources and adds two test clips of known
 * length; a test sets fields on a source, calls Play or PlayOneShot, advances with Frames, then
 * asks the source about itself or AudioSystem about clips by name. Further tests cover loading
 * sources and filters from scene data, calling operations by name, effective volume, and parsing
 * the clip list with its error messages.
 */
#include <gtest/gtest.h>

#include "core/audio/Audio.h"
#include "core/audio/AudioFilters.h"
#include "core/audio/AudioSource.h"
#include "core/audio/AudioTypes.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx::test {
namespace {

// A power of two, so positions add up exactly.
constexpr float kStep = 0.125f;

// Adds a bool per line, so a line that contains the text twice still counts once.
size_t CountLines(Game& g, const std::string& part) {
    size_t n = 0;
    for (const std::string& l : g.Logs().Lines()) n += l.find(part) != std::string::npos;
    return n;
}

/// Two quiet sources, "a" and "b", and a one-second test clip.
struct AudioFixture : ::testing::Test {
    // RegisterAudioTypes has to be among the modules, or the scene in SetUp could not name
    // AudioSource.
    std::unique_ptr<Game> g = MakeGame("main", {RegisterAudioTypes});
    AudioSource* a = nullptr;
    AudioSource* b = nullptr;
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a or
        // b still null.
        ASSERT_TRUE(LoadScene(*g, R"({"objects":[
            {"name":"a","components":[{"type":"AudioSource","fields":{"playOnAwake":false}}]},
            {"name":"b","components":[{"type":"AudioSource","fields":{"playOnAwake":false}}]}]})"));
        // The game owns both components; a and b are plain pointers and dangle once the object
        // behind them is destroyed.
        a = g->FindObject("a")->GetComponent<AudioSource>();
        b = g->FindObject("b")->GetComponent<AudioSource>();
        // Added only after the scene has loaded, so tests assign these names in code: a scene that
        // names a clip not yet known fails to load.
        ASSERT_TRUE(Sys().AddClip({"test_1s", 1.0f}));
        ASSERT_TRUE(Sys().AddClip({"test_half", 0.5f}));
    }
    AudioSystem& Sys() { return g->Get<AudioSystem>(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) g->Tick(kStep);
    }
};

TEST_F(AudioFixture, AClipEndsAfterItsLengthOverPitch) {
    struct Case {
        const char* name;
        float pitch;
        float timeScale;
        int frames;
        bool playing;
        float time;
    };
    // The expected time is frames times 0.125 times pitch: 3 frames at pitch 2 give 0.75, and 15
    // at pitch 0.5 give 0.9375. timeScale plays no part. A negative pitch starts from the end, so
    // 2 frames at -1 leave 1 - 0.25 = 0.75. A clip that has ended reads 0.
    const Case cases[] = {
        {"pitch 1, before the end", 1, 1, 7, true, 0.875f},
        {"pitch 1 ends at 1 s", 1, 1, 8, false, 0},
        {"pitch 2, before 0.5 s", 2, 1, 3, true, 0.75f},
        {"pitch 2 ends after 0.5 s", 2, 1, 4, false, 0},
        {"pitch 0.5 runs twice as long", 0.5f, 1, 15, true, 0.9375f},
        {"a slowed game does not slow the sound", 1, 0.25f, 4, true, 0.5f},
        {"a stopped game does not stop the sound", 1, 0, 8, false, 0},
        {"backwards from the end", -1, 1, 2, true, 0.75f},
        {"backwards ends at the start", -1, 1, 8, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one game and one source, so each sets the values that the one before it
        // changed.
        g->Time().timeScale = c.timeScale;
        a->clip = "test_1s";
        a->pitch = c.pitch;
        a->Play();
        ASSERT_TRUE(a->IsPlaying());
        Frames(c.frames);
        EXPECT_EQ(a->IsPlaying(), c.playing);
        EXPECT_FLOAT_EQ(a->time, c.time);
        // Stop also rewinds. The pitch 0.5 case leaves the clip at 0.9375, yet the next case
        // starts from 0 and reaches 0.5 in 4 frames.
        a->Stop();
    }
}

TEST_F(AudioFixture, ALoopingClipWrapsAndKeepsPlaying) {
    a->clip = "test_1s";
    a->loop = true;
    a->Play();
    Frames(10);  // 1.25 s
    EXPECT_TRUE(a->IsPlaying());
    // The part past the end is carried over: 1.25 s into a 1 s clip is 0.25, not 0.
    EXPECT_FLOAT_EQ(a->time, 0.25f);
    a->pitch = 3;  // 0.375 s of clip per frame: 0.625, then exactly the end (0), then 0.375
    Frames(3);
    EXPECT_FLOAT_EQ(a->time, 0.375f);
    EXPECT_TRUE(a->IsPlaying());
    EXPECT_EQ(Sys().StartCount("test_1s"), 1) << "wrapping is not a new start";
}

TEST_F(AudioFixture, PlayStartsFromTimeAndRestartsAPlayingClip) {
    a->clip = "test_1s";
    // A time set while the source is stopped is where Play begins, so one frame later it reads 0.5
    // + 0.125 = 0.625.
    a->time = 0.5f;
    a->Play();
    Frames(1);
    EXPECT_FLOAT_EQ(a->time, 0.625f);
    a->Play();
    EXPECT_FLOAT_EQ(a->time, 0) << "Play on a playing source starts over";
    a->Stop();
    a->time = 5;  // past the end: clamped, so the clip ends on the next frame
    a->Play();
    EXPECT_FLOAT_EQ(a->time, 1);
    Frames(1);
    EXPECT_FALSE(a->IsPlaying());
    // The restart counts as a start like the other two calls to Play; compare the looping test,
    // where wrapping adds none.
    EXPECT_EQ(Sys().StartCount("test_1s"), 3);
}

TEST_F(AudioFixture, ListenerPauseHoldsSourcesThatDoNotIgnoreIt) {
    a->clip = "test_1s";
    b->clip = "test_1s";
    b->ignoreListenerPause = true;
    a->Play();
    b->Play();
    // Both sources reach 0.25 here. During the three paused frames only b moves on, by 0.375 to
    // 0.625, and the frame after the pause adds 0.125 to each.
    Frames(2);
    Sys().SetPause(true);
    Frames(3);
    EXPECT_FLOAT_EQ(a->time, 0.25f) << "held by the pause";
    EXPECT_TRUE(a->IsPlaying()) << "a held source still counts as playing";
    EXPECT_FLOAT_EQ(b->time, 0.625f);
    Sys().SetPause(false);
    Frames(1);
    EXPECT_FLOAT_EQ(a->time, 0.375f);
    EXPECT_FLOAT_EQ(b->time, 0.75f);
}

TEST_F(AudioFixture, PauseAndUnPauseHoldOneSource) {
    a->clip = "test_1s";
    a->Play();
    // The one-shot lasts 0.5 s, which is 4 frames: one before the pause and three after it.
    a->PlayOneShot("test_half", 1);
    Frames(1);
    a->Pause();
    // Unlike a listener pause, which leaves IsPlaying true, pausing the source itself makes both
    // the source and the name query answer false.
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_FALSE(Sys().IsPlaying("test_*"));
    Frames(4);
    EXPECT_FLOAT_EQ(a->time, 0.125f);
    a->UnPause();
    Frames(3);
    EXPECT_FLOAT_EQ(a->time, 0.5f);
    EXPECT_TRUE(a->OneShots().empty()) << "the one-shot was held too, then finished";
    // The source has to be stopped first, so that Pause finds nothing to hold and must leave the
    // paused flag off.
    a->Stop();
    a->Pause();
    EXPECT_FALSE(a->IsPaused()) << "a stopped source has nothing to pause";
}

TEST_F(AudioFixture, OneShotsOverlapAreJournaledAndEnd) {
    a->clip = "test_1s";
    a->Play();
    a->PlayOneShot("test_half", 0.5f);
    a->PlayOneShot("test_half", 1);
    // A second one-shot of the same clip is added beside the first; it does not replace or restart
    // it.
    EXPECT_EQ(a->OneShots().size(), 2u);
    EXPECT_TRUE(Sys().WasPlayed("test_half"));
    EXPECT_EQ(Sys().StartCount("test_half"), 2);
    EXPECT_TRUE(Sys().IsPlaying("test_half"));
    // 4 frames are 0.5 s, exactly the length of the one-shots but only half of the clip.
    Frames(4);
    EXPECT_TRUE(a->OneShots().empty());
    EXPECT_FALSE(Sys().IsPlaying("test_half"));
    EXPECT_TRUE(Sys().IsPlaying("test_1s")) << "the clip plays on under its one-shots";
    EXPECT_TRUE(Sys().WasPlayed("test_half")) << "the journal outlives the sound";
    a->PlayOneShot("test_half", 1);
    a->Stop();
    EXPECT_TRUE(a->OneShots().empty()) << "Stop ends one-shots too";
    // The journal keeps its entries after the sounds end and after Stop; only this call empties
    // it.
    Sys().ClearJournal();
    EXPECT_FALSE(Sys().WasPlayed("test_*"));
}

TEST_F(AudioFixture, ASourcePlayingOnlyOneShotsCountsAsPlaying) {
    a->PlayOneShot("test_half", 1);
    // No clip is set on this source, so the answer comes from its one-shot alone.
    EXPECT_TRUE(a->IsPlaying());
    Frames(4);
    EXPECT_FALSE(a->IsPlaying());
}

TEST_F(AudioFixture, OneShotsAreCappedPerSource) {
    a->pitch = 0;  // nothing ever ends
    // Shows the cap only while 70 is above kMaxOneShotsPerSource; if that constant grows past 70,
    // this count has to grow with it.
    for (int i = 0; i < 70; ++i) a->PlayOneShot("test_half", 1);
    Frames(1);
    EXPECT_EQ(a->OneShots().size(), AudioSystem::kMaxOneShotsPerSource);
}

TEST(AudioMatch, PatternsMatchWholeNamesOrATrailingWildcard) {
    struct Case {
        const char* pattern;
        const char* clip;
        bool match;
    };
    // A star at the end stands for any rest, even an empty one, so "horn*" matches "horn";
    // "horn_*" does not, as the underscore belongs to the prefix. A star elsewhere is an ordinary
    // character, and letter case counts.
    const Case cases[] = {
        {"horn_1", "horn_1", true},   {"horn_1", "horn_10", false}, {"horn_1*", "horn_10", true},
        {"horn_*", "horn_3", true},   {"horn_*", "horn", false},    {"horn*", "horn", true},
        {"*", "anything", true},      {"h*rn", "horn", false},      {"Horn_1", "horn_1", false},
        {"crash_*", "horn_1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioSystem::Matches(c.pattern, c.clip), c.match) << c.pattern << " " << c.clip;
}

TEST_F(AudioFixture, TheJournalAnswersWildcardQueries) {
    // The fixture adds no horn or crash clips, so this test depends on the clip list that the game
    // itself loads.
    a->clip = "horn_2";
    a->Play();
    b->PlayOneShot("crash_1", 1);
    EXPECT_TRUE(Sys().WasPlayed("horn_*"));
    EXPECT_TRUE(Sys().WasPlayed("crash_1"));
    EXPECT_FALSE(Sys().WasPlayed("horn_1"));
    EXPECT_TRUE(Sys().IsPlaying("horn*"));
    EXPECT_TRUE(Sys().IsPlaying("crash_*"));
    // Ends the sound but leaves its journal entry, so the two queries below give different answers
    // for one pattern.
    a->Stop();
    EXPECT_FALSE(Sys().IsPlaying("horn_*"));
    EXPECT_TRUE(Sys().WasPlayed("horn_*"));
}

TEST_F(AudioFixture, AnUnknownClipPlaysNothingAndIsReportedOnce) {
    a->clip = "no_such_clip";
    // Three tries on a and one on b lead to a single log line, so the report is limited per clip
    // name and not per source.
    for (int i = 0; i < 3; ++i) {
        a->Play();
        Frames(1);
    }
    b->PlayOneShot("no_such_clip", 1);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_FALSE(Sys().WasPlayed("no_such_clip"));
    EXPECT_EQ(CountLines(*g, "unknown clip 'no_such_clip'; nothing played"), 1u);
    a->clip = {};
    a->Play();
    EXPECT_FALSE(a->IsPlaying()) << "a source without a clip has nothing to play";
}

TEST_F(AudioFixture, DisablingOrDestroyingASourceStopsIt) {
    a->clip = "test_1s";
    b->clip = "test_1s";
    a->Play();
    b->Play();
    EXPECT_EQ(Sys().SourceCount(), 2u);
    // Deactivating the object drops its source from the count at once, with no frame in between.
    a->Owner().SetActive(false);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_EQ(Sys().SourceCount(), 1u);
    a->Play();
    EXPECT_FALSE(a->IsPlaying()) << "an inactive source cannot play";
    // The system is asked again only after a frame has run, which leaves room for a destruction
    // that is not immediate. From here on b must not be used.
    g->Destroy(&b->Owner());
    Frames(1);
    EXPECT_EQ(Sys().SourceCount(), 0u);
    EXPECT_FALSE(Sys().IsPlaying("test_1s"));
}

TEST(Audio, PlayOnAwakeStartsTheShippedClipWhenEnabled) {
    auto g = MakeGame("main", {RegisterAudioTypes});
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[{"name":"horn","components":[
        {"type":"AudioSource","fields":{"clip":"horn_1","loop":true,"volume":0.5,"pitch":1.5,
         "spatialBlend":1,"minDistance":5,"maxDistance":50,"dopplerLevel":0.5,
         "outputMixerGroup":"Cars","ignoreListenerVolume":true}}]}]})"));
    // The scene does not mention playOnAwake, so it is the default value that starts the horn.
    auto* s = g->FindObject("horn")->GetComponent<AudioSource>();
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_TRUE(g->Get<AudioSystem>().WasPlayed("horn_1"));
    EXPECT_EQ(s->outputMixerGroup, "Cars");
    EXPECT_FLOAT_EQ(s->maxDistance, 50);
    // Off and on again plays it from the start, as a freshly enabled source would.
    s->Owner().SetActive(false);
    s->Owner().SetActive(true);
    EXPECT_EQ(g->Get<AudioSystem>().StartCount("horn_1"), 2);
}

TEST(Audio, AnUnknownClipNameIsALoadError) {
    auto g = MakeGame("main", {RegisterAudioTypes});
    std::string err;
    // In scene data an unknown clip refuses the whole load and the error gives the path to the
    // field, while the same name set in code is only logged.
    EXPECT_FALSE(LoadScene(*g, R"({"objects":[{"name":"horn","components":[
        {"type":"AudioSource","fields":{"clip":"horn_01"}}]}]})",
                           &err));
    EXPECT_NE(err.find("test.json: /objects/0/components/0/fields/clip: unknown clip 'horn_01' "
                       "(not in data/audio/clips.json)"),
              std::string::npos)
        << err;
}

TEST(Audio, RegistersEveryFieldAndOperation) {
    auto g = MakeGame("main", {RegisterAudioTypes});
    const TypeInfo* t = g->Types().Find("AudioSource");
    ASSERT_NE(t, nullptr);
    // Scene files and scripts refer to these names as text, so renaming a member without keeping
    // its registered name breaks them.
    for (const char* f : {"clip", "volume", "pitch", "loop", "playOnAwake", "time", "minDistance",
                          "maxDistance", "spatialBlend", "dopplerLevel", "ignoreListenerPause",
                          "ignoreListenerVolume", "outputMixerGroup", "mute", "isPlaying"})
        EXPECT_NE(t->FindField(f), nullptr) << f;
    for (const char* op : {"Play", "Stop", "Pause", "UnPause", "PlayOneShot"})
        EXPECT_NE(t->FindOperation(op), nullptr) << op;
    ASSERT_NE(g->Types().Find("AudioLowPassFilter"), nullptr);
    ASSERT_NE(g->Types().Find("AudioHighPassFilter"), nullptr);

    // An operation called by name, as a layout or script does.
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[{"name":"s","components":[
        {"type":"AudioSource","fields":{"playOnAwake":false}}]}]})"));
    auto* s = g->FindObject("s")->GetComponent<AudioSource>();
    std::string err;
    // The arguments are passed as text, so Invoke has to turn "0.7" into the volume number before
    // it can call PlayOneShot.
    ASSERT_TRUE(t->FindOperation("PlayOneShot")
                    ->Invoke(*g, static_cast<Component*>(s), {{"crash_2"}, {"0.7"}}, err))
        << err;
    EXPECT_TRUE(g->Get<AudioSystem>().IsPlaying("crash_2"));
    // Reads true through the registered field because a running one-shot counts as playing.
    EXPECT_EQ(t->FindField("isPlaying")->get(static_cast<Component*>(s)), Json(true));
}

TEST(Audio, EffectiveVolumeFollowsTheListenerUnlessIgnored) {
    struct Case {
        float listener, volume;
        bool ignore, mute;
        float expect;
    };
    // The result is listener times volume, kept within 0 to 1: 0.5 times 0.8 is 0.4, 2 times 1.5
    // gives 1 and -1 times 0.8 gives 0. Ignoring the listener leaves 0.8, and mute gives 0
    // whatever the volume.
    const Case cases[] = {
        {1, 0.8f, false, false, 0.8f},   {0.5f, 0.8f, false, false, 0.4f},
        {0.5f, 0.8f, true, false, 0.8f}, {0.5f, 0.8f, false, true, 0},
        {2, 1.5f, false, false, 1},      {-1, 0.8f, false, false, 0},
    };
    auto g = MakeGame("main", {RegisterAudioTypes});
    ASSERT_TRUE(
        LoadScene(*g, R"({"objects":[{"name":"s","components":[{"type":"AudioSource"}]}]})"));
    auto* s = g->FindObject("s")->GetComponent<AudioSource>();
    for (const Case& c : cases) {
        g->Get<AudioSystem>().SetVolume(c.listener);
        s->volume = c.volume;
        s->ignoreListenerVolume = c.ignore;
        s->mute = c.mute;
        EXPECT_FLOAT_EQ(s->EffectiveVolume(), c.expect) << c.listener << " " << c.volume;
    }
    // Set to a known value first, so that a refused NaN can be told by 0.3 still being there. A
    // plain std::clamp would let NaN through, since comparisons with it are false.
    g->Get<AudioSystem>().SetVolume(0.3f);
    g->Get<AudioSystem>().SetVolume(NAN);
    EXPECT_FLOAT_EQ(g->Get<AudioSystem>().Volume(), 0.3f) << "a NaN volume is refused";
}

TEST(Audio, FiltersLoadTheirValuesAndClampBadOnes) {
    auto g = MakeGame("main", {RegisterAudioTypes});
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[{"name":"car","components":[
        {"type":"AudioSource"},
        {"type":"AudioLowPassFilter","fields":{"cutoffFrequency":1200,"lowpassResonanceQ":2}},
        {"type":"AudioHighPassFilter",
         "fields":{"cutoffFrequency":-5,"highpassResonanceQ":3}}]}]})"));
    GameObject* car = g->FindObject("car");
    EXPECT_FLOAT_EQ(car->GetComponent<AudioLowPassFilter>()->cutoffFrequency, 1200);
    EXPECT_FLOAT_EQ(car->GetComponent<AudioLowPassFilter>()->lowpassResonanceQ, 2);
    // The -5 from the scene is raised to 10 and the load still succeeds; the log line checked
    // below quotes the original value.
    EXPECT_FLOAT_EQ(car->GetComponent<AudioHighPassFilter>()->cutoffFrequency, 10);
    EXPECT_FLOAT_EQ(car->GetComponent<AudioHighPassFilter>()->highpassResonanceQ, 3);
    EXPECT_EQ(CountLines(*g, "AudioHighPassFilter on 'car': cutoffFrequency -5"), 1u);
}

TEST(AudioClips, TheShippedListLoadsCleanly) {
    const ClipTable t = LoadClipTable(std::string(KX_SOURCE_DIR) + "/data/audio/clips.json");
    // front() is evaluated only when the check fails, which means that the list has at least one
    // entry.
    EXPECT_TRUE(t.errors.empty()) << t.errors.front();
    auto g = MakeGame("main", {RegisterAudioTypes});
    for (const char* name : {"click", "horn_1", "crash_1", "engine_idle", "music_menu"}) {
        const AudioClip* c = g->Get<AudioSystem>().FindClip(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_GT(c->length, 0);
    }
    // The game holds exactly as many clips as the file yields, so none were lost or added on the
    // way in.
    EXPECT_EQ(g->Get<AudioSystem>().ClipCount(), t.clips.size());
}

TEST(AudioClips, BrokenEntriesAreReportedAndTheRestKept) {
    // Only entries 0 and 7 survive. An unknown member alone does not drop an entry, so "extra"
    // stays; "typo" goes because its misspelled member leaves it without a length, and it is
    // reported twice for that.
    const Json root = Json::parse(R"({"clips":[
        {"name":"good","length":1.5},
        {"name":"","length":1},
        {"length":1},
        {"name":"neg","length":-2},
        {"name":"text","length":"long"},
        {"name":"good","length":3},
        {"name":"typo","lenght":2},
        {"name":"extra","length":2,"file":"extra.wav"},
        5
    ]})");
    const ClipTable t = ParseClipTable(root, "clips.json");
    ASSERT_EQ(t.clips.size(), 2u);
    EXPECT_EQ(t.clips[0].name, "good");
    EXPECT_FLOAT_EQ(t.clips[0].length, 1.5f) << "the first of a repeated name is kept";
    EXPECT_EQ(t.clips[1].name, "extra");
    // Listed in entry order and compared as prefixes, so the wording after each of these texts is
    // free to change.
    const std::vector<std::string> expect = {
        "clips.json: clips[1]: needs a non-empty string 'name'",
        "clips.json: clips[2]: needs a non-empty string 'name'",
        "clips.json: clips[3] 'neg': length -2 is not within",
        "clips.json: clips[4] 'text': needs a number 'length'",
        "clips.json: clips[5] 'good': the name is already listed",
        "clips.json: clips[6] 'typo': unknown member 'lenght'",
        "clips.json: clips[6] 'typo': needs a number 'length'",
        "clips.json: clips[7] 'extra': unknown member 'file' ignored",
        "clips.json: clips[8]: expected an object",
    };
    // Must stop the test on a mismatch, because the loop indexes both lists up to the same size.
    ASSERT_EQ(t.errors.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i)
        EXPECT_EQ(t.errors[i].rfind(expect[i], 0), 0u) << t.errors[i];

    // A root that is not an object gives one error, and so does a file that cannot be read, whose
    // path the message includes.
    EXPECT_EQ(ParseClipTable(Json::parse("[]"), "x.json").errors.size(), 1u);
    const ClipTable missing = LoadClipTable("/nonexistent/clips.json");
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_NE(missing.errors[0].find("/nonexistent/clips.json"), std::string::npos);
}

}  // namespace
}  // namespace kx::test
