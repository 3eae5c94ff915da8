// The audio model's sources as the sound backend mixes them: volumes, groups, pauses, positions,
// clips without sound files, and the engine voice that follows the player car's revs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/Modules.h"
#include "core/audio/Audio.h"
#include "core/audio/AudioSource.h"
#include "core/audio/AudioTypes.h"
#include "core/input/Input.h"
#include "core/runtime/SceneManager.h"
#include "render/SoundMixer.h"
#include "render/SoundOutput.h"
#include "tests/core/runtime/TestSupport.h"
#include "vehicle/CarController.h"
#include "vehicle/sim/VehicleSim.h"

namespace kx::test {
namespace {

// At 1000 frames a second one frame is a millisecond, so a block covers 0.05 s and frame numbers
// in these tests read directly as times.
constexpr int kRate = 1000;
constexpr int kBlock = 50;

// Counts each log line once, however often `part` occurs in it.
size_t CountLines(Game& g, const std::string& part) {
    size_t n = 0;
    for (const std::string& l : g.Logs().Lines()) n += l.find(part) != std::string::npos;
    return n;
}

/// One source "s" looping "hum", a constant 0.5 with a sound; "quiet" is listed without one.
struct MixerFixture : ::testing::Test {
    std::unique_ptr<Game> g = MakeGame("main", {RegisterAudioTypes});
    AudioSource* s = nullptr;
    SoundMixer mixer{kRate};
    std::vector<float> block;
    void SetUp() override {
        // With playOnAwake off nothing sounds until a test calls Play; looping keeps the
        // one-second clip from running out.
        ASSERT_TRUE(LoadScene(*g, R"({"objects":[
            {"name":"s","components":[{"type":"AudioSource","fields":{"playOnAwake":false,
             "loop":true}}]}]})"));
        s = g->FindObject("s")->GetComponent<AudioSource>();
        ASSERT_TRUE(Sys().AddClip({"hum", 1.0f}));
        ASSERT_TRUE(Sys().AddClip({"quiet", 1.0f}));
        PcmClip hum;
        hum.sampleRate = kRate;
        // One second of samples, matching the 1.0 length the audio system was given for "hum".
        hum.samples.assign(kRate, 0.5f);
        mixer.SetClip("hum", std::move(hum));
    }
    AudioSystem& Sys() { return g->Get<AudioSystem>(); }
    /// The left sample at the end of a second block, after any fade-in.
    float Level(const ListenerPose& listener = {}) {
        // Blocks are interleaved left and right, so the last frame's left sample is at 2 * 49 =
        // 98.
        mixer.Mix(*g, listener, kBlock, block);
        mixer.Mix(*g, listener, kBlock, block);
        return block[2 * (kBlock - 1)];
    }
};

TEST_F(MixerFixture, VolumesMultiplyAndPausesHold) {
    struct Case {
        const char* name;
        float volume, listener, group;
        bool mute, sourcePaused, listenerPaused, ignorePause, ignoreListenerVolume;
        float level;
    };
    // The clip's own 0.5 is a factor in every level: the second row gives 0.5 * 0.5 * 0.5 * 0.5 =
    // 0.0625, while the third leaves out the listener's 0.25 and gives 0.5 * 0.5 = 0.25.
    const Case cases[] = {
        {"full", 1, 1, 1, false, false, false, false, false, 0.5f},
        {"source, listener and group volumes multiply", 0.5f, 0.5f, 0.5f, false, false, false,
         false, false, 0.0625f},
        {"ignoring the listener's volume", 0.5f, 0.25f, 1, false, false, false, false, true, 0.25f},
        {"muted", 1, 1, 1, true, false, false, false, false, 0},
        {"source paused", 1, 1, 1, false, true, false, false, false, 0},
        {"listener paused", 1, 1, 1, false, false, true, false, false, 0},
        {"listener paused, source ignores it", 1, 1, 1, false, false, true, true, false, 0.5f},
    };
    for (const Case& c : cases) {
        // The source, the mixer and the audio system are shared by all rows, so each row stops the
        // source and sets every value again before playing.
        s->Stop();
        s->clip = "hum";
        s->outputMixerGroup = "Music";
        s->volume = c.volume;
        s->mute = c.mute;
        s->ignoreListenerPause = c.ignorePause;
        s->ignoreListenerVolume = c.ignoreListenerVolume;
        Sys().SetVolume(c.listener);
        ASSERT_TRUE(Sys().SetMixerGroupVolume("Music", c.group));
        Sys().SetPause(c.listenerPaused);
        s->Play();
        if (c.sourcePaused) s->Pause();
        EXPECT_NEAR(Level(), c.level, 1e-5f) << c.name;
    }
    // Another group is untouched by the Music group's volume.
    EXPECT_EQ(Sys().MixerGroupVolume("Car Sounds"), 1.0f);
    // NaN is refused and leaves the group at the 1 set by the last row.
    EXPECT_FALSE(Sys().SetMixerGroupVolume("Music", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(Sys().MixerGroupVolume("Music"), 1.0f);
}

TEST_F(MixerFixture, APositionedSourceFadesWithDistanceFromTheListener) {
    s->clip = "hum";
    s->spatialBlend = 1;
    s->minDistance = 2;
    s->maxDistance = 100;
    s->Play();
    s->Owner().SetPosition({0, 0, 8});
    // The source is 8 away with a minDistance of 2, so the gain is 2 / 8 = 0.25. Below, the
    // listener stands exactly at minDistance and hears the full 0.5.
    EXPECT_NEAR(Level({{0, 0, 0}, {1, 0, 0}}), 0.5f * 0.25f, 1e-5f);
    EXPECT_NEAR(Level({{0, 0, 6}, {1, 0, 0}}), 0.5f, 1e-5f);
}

TEST_F(MixerFixture, AHeldVoiceKeepsItsPlaceAndARestartStartsOver) {
    PcmClip ramp;
    ramp.sampleRate = kRate;
    // Each sample's value is its own time in seconds, so an output level tells which part of the
    // clip is playing: frame 50 reads 0.05.
    for (int i = 0; i < kRate; ++i) ramp.samples.push_back(float(i) / kRate);
    mixer.SetClip("hum", std::move(ramp));
    s->clip = "hum";
    s->Play();
    mixer.Mix(*g, {}, kBlock, block);  // 0.00 .. 0.05
    s->Pause();
    mixer.Mix(*g, {}, kBlock, block);
    // The held block is silent from its first sample, with no fade-out tail.
    EXPECT_EQ(block[0], 0.0f);
    s->UnPause();
    mixer.Mix(*g, {}, kBlock, block);
    EXPECT_NEAR(block[0], 0.05f, 1e-5f);  // on from where it was held
    g->Tick(0.5f);                        // the model moves on too; the device leads it a little
    s->Play();                            // from the start again
    mixer.Mix(*g, {}, kBlock, block);
    // Index 2 is the left sample of frame 1: ramp value 0.001 times a fade gain of 2 / 50, which
    // is 0.00004.
    EXPECT_NEAR(block[2], 0.001f * (2.0f / kBlock), 1e-6f);  // fading in from the first samples
    EXPECT_EQ(mixer.VoiceCount(), 1u);
    s->time = 0.7f;  // the game moves the clip on: the sound follows
    mixer.Mix(*g, {}, kBlock, block);
    // Starting from 0.7, the block's last frame is 49 ms further on, with the fade already
    // complete.
    EXPECT_NEAR(block[2 * (kBlock - 1)], 0.749f, 1e-4f);
    EXPECT_EQ(mixer.VoiceCount(), 1u);
    s->Stop();
    mixer.Mix(*g, {}, kBlock, block);
    // A stopped source loses its voice at the next mix, not at the Stop call.
    EXPECT_EQ(mixer.VoiceCount(), 0u);
}

TEST_F(MixerFixture, AOneShotThatEndedAheadOfTheModelDoesNotPlayAgain) {
    PcmClip blip;
    blip.sampleRate = kRate;
    blip.samples.assign(100, 1.0f);  // 0.1 s
    mixer.SetClip("blip", std::move(blip));
    ASSERT_TRUE(Sys().AddClip({"blip", 0.1f}));
    s->PlayOneShot("blip", 1);
    // 150 frames against a clip of 100: frame 50 still sounds and frame 120 is past the end.
    mixer.Mix(*g, {}, 150, block);  // the device runs past its end before the game's frame
    EXPECT_GT(block[2 * 50], 0.0f);
    EXPECT_EQ(block[2 * 120], 0.0f);
    ASSERT_FALSE(s->OneShots().empty());
    // The model is now only 0.05 s into a 0.1 s shot, so the mixer itself must remember that this
    // one has finished; starting a new voice for it would make the block audible.
    g->Tick(0.05f);
    mixer.Mix(*g, {}, kBlock, block);
    for (float v : block) EXPECT_EQ(v, 0.0f);
}

TEST_F(MixerFixture, AClipWithoutASoundFilePlaysSilenceReportedOnce) {
    s->clip = "quiet";
    s->Play();
    // A second source with the same clip shows that the report is made once per clip, not per
    // source or per mix. Both silent sounds still hold a voice, hence the count of two.
    auto* other = g->CreateObject("t")->AddComponent<AudioSource>();
    other->PlayOneShot("quiet", 1);
    for (int i = 0; i < 3; ++i) mixer.Mix(*g, {}, kBlock, block);
    for (float v : block) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(CountLines(*g, "clip 'quiet' has no sound file"), 1u);
    EXPECT_EQ(mixer.VoiceCount(), 2u);
}

TEST(SoundMixer, TheEngineVoiceFollowsThePlayerCarsRevs) {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.modules = GameModules();
    Game game(std::move(o));
    ASSERT_TRUE(game.Boot());
    std::string err;
    ASSERT_TRUE(game.Scenes().LoadSceneNow(2, err)) << err;
    // A bare pad: the scene's gameplay systems would spawn a car of their own.
    if (GameObject* systems = game.FindObject("GameplaySystems")) systems->SetActive(false);
    GameObject* spawn = game.FindObject("SpawnPoint");
    CarController* car = CarController::SpawnPlayerVehicle(
        game, "Coupe", spawn ? spawn->Position() : Vec3{0, 0.6f, 0}, Quat::Identity(), &err);
    ASSERT_NE(car, nullptr) << err;
    SoundMixer mixer(48000);
    std::vector<float> block;
    // Half a second of game time with no throttle given.
    for (int i = 0; i < 30; ++i) game.Tick(1.0f / 60);
    // 800 frames at 48000 Hz last one 1/60 s game frame. The listener sits at the car, so distance
    // does not weaken the engine.
    mixer.Mix(game, {car->Owner().Position()}, 800, block);
    const float idle = car->Sim()->Params().idleRpm;
    // The pitch is the ratio of current to idle revs, so an engine at its idle speed gives 1.
    EXPECT_NEAR(mixer.EnginePitch(), car->Sim()->Rpm() / idle, 1e-4f);
    const float idlePitch = mixer.EnginePitch();
    float loudest = 0;
    for (float v : block) loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 0.05f) << "the engine is heard even without an engine clip";

    // Full throttle for 120 frames, or two seconds, must raise the pitch by more than half.
    game.Get<Input>().SetDriving({.throttle = 1});
    for (int i = 0; i < 120; ++i) game.Tick(1.0f / 60);
    mixer.Mix(game, {car->Owner().Position()}, 800, block);
    EXPECT_GT(mixer.EnginePitch(), idlePitch * 1.5f);
    // The ratio is capped at 8, however high the engine revs.
    EXPECT_NEAR(mixer.EnginePitch(), std::min(car->Sim()->Rpm() / idle, 8.0f), 1e-4f);

    // With the engine off the pitch reads 0, a value that no turning engine gives.
    car->engineRunning = false;
    mixer.Mix(game, {}, 800, block);
    EXPECT_EQ(mixer.EnginePitch(), 0.0f);
}

/// A 16-bit stereo WAV of `frames` frames at `rate`, left a rising count and right its negative.
void WriteWav(const std::string& path, int rate, int frames) {
    std::ofstream f(path, std::ios::binary);
    // Values are written in the machine's own byte order, and WAV is little-endian, so this relies
    // on a little-endian host.
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(frames) * 4;
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. For 200 frames that is 836.
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    // A 16-byte format chunk follows: PCM, two channels, the rate, bytes per second, 4 bytes per
    // frame and 16 bits per sample.
    u32(16);
    u16(1);
    u16(2);
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (int i = 0; i < frames; ++i) {
        // The count must fit 16 bits, which holds up to 327 frames; the 200 used here peak at
        // 19900.
        u16(uint16_t(int16_t(i * 100)));
        u16(uint16_t(int16_t(-i * 100)));
    }
}

TEST(SoundOutput, LoadWavKeepsRateChannelsAndSamplesAndNamesABadFile) {
    const std::string dir = ::testing::TempDir();
    const std::string good = dir + "/kx_good.wav", bad = dir + "/kx_bad.wav";
    WriteWav(good, 22050, 200);
    PcmClip clip;
    std::string err;
    ASSERT_TRUE(LoadWav(good, clip, err)) << err;
    EXPECT_EQ(clip.sampleRate, 22050);
    EXPECT_EQ(clip.channels, 2);
    ASSERT_EQ(clip.Frames(), 200u);
    // Frame 10 holds 1000 on the left and -1000 on the right; dividing by 32768 scales them to
    // about 0.0305 either way.
    EXPECT_NEAR(clip.samples[2 * 10], 1000.0f / 32768, 1e-5f);
    EXPECT_NEAR(clip.samples[2 * 10 + 1], -1000.0f / 32768, 1e-5f);

    // The temporary stream closes at the end of this statement, so the text is on disk before
    // LoadWav opens it. It begins with the right tag, so the tag alone must not be enough to pass.
    std::ofstream(bad) << "RIFF but not really";
    EXPECT_FALSE(LoadWav(bad, clip, err));
    EXPECT_NE(err.find(bad), std::string::npos) << err;
    EXPECT_FALSE(LoadWav(dir + "/kx_missing.wav", clip, err));
    std::filesystem::remove(good);
    std::filesystem::remove(bad);
}

}  // namespace
}  // namespace kx::test
