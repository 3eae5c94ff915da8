// The mixer's arithmetic: attenuation and pan of positioned sources, and resampling at a pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/AudioMix.h"

namespace kx {
namespace {

// A NaN compares false with everything, so a clamp written with plain comparisons can let one
// through. The tables here feed it in as a distance, as a volume and as an output sample.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Past min the expected gain is min / distance: 2 / 4 = 0.5 and 2 / 20 = 0.1. At max it is 2 / 50
// = 0.04, and 5000 still gives 0.04 because the fall stops there. With max below min, a distance
// of 30 gives 1, not 10 / 30.
TEST(AudioMix, DistanceGainIsFullInsideMinFallsAsMinOverDistanceAndHoldsBeyondMax) {
    struct Case {
        const char* name;
        float distance, minDistance, maxDistance, gain;
    };
    const Case cases[] = {
        {"on the listener", 0, 2, 50, 1},
        {"just inside min", 1.9f, 2, 50, 1},
        {"twice min", 4, 2, 50, 0.5f},
        {"ten times min", 20, 2, 50, 0.1f},
        {"at max", 50, 2, 50, 0.04f},
        {"far beyond max holds", 5000, 2, 50, 0.04f},
        {"max below min: flat", 30, 10, 5, 1},
        {"negative distance counts as none", -3, 2, 50, 1},
        {"distance not a number: as far as max", kNaN, 2, 50, 0.04f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DistanceGain(c.distance, c.minDistance, c.maxDistance), c.gain, 1e-5f)
            << c.name;
}

// A blend of 0 gives the flat volume and 1 the fully positioned gain, with values between mixing
// the two. Half blended hard right, the left ear is halfway between 1 and 0, so 0.5, while the
// right is 1 either way.
TEST(AudioMix, SpatialGainBlendsDistanceAndPan) {
    // The second vector is the listener's right: a source on +x is heard in the right ear, and
    // negating this vector further down swaps the ears.
    const ListenerPose at{{0, 0, 0}, {1, 0, 0}};
    struct Case {
        const char* name;
        float volume, blend;
        Vec3 position;
        float left, right;
    };
    const Case cases[] = {
        {"flat ignores where it is", 0.8f, 0, {100, 0, 0}, 0.8f, 0.8f},
        {"ahead within min: both ears full", 1, 1, {0, 0, 1}, 1, 1},
        {"ahead at 4 min: a quarter in both", 1, 1, {0, 0, 4}, 0.25f, 0.25f},
        {"hard right: right ear only", 1, 1, {1, 0, 0}, 0, 1},
        {"hard left at 2 min: left ear, halved", 1, 1, {-2, 0, 0}, 0.5f, 0},
        {"half blended hard right", 1, 0.5f, {1, 0, 0}, 0.5f, 1},
        {"volume scales both", 0.5f, 1, {0, 0, 2}, 0.25f, 0.25f},
        {"volume not a number is silent", kNaN, 1, {0, 0, 1}, 0, 0},
    };
    for (const Case& c : cases) {
        // Min and max distance are 1 and 100 here, so a source 4 units ahead expects 1 / 4 in both
        // ears.
        const StereoGain g = SpatialGain(c.volume, c.blend, c.position, 1, 100, at);
        EXPECT_NEAR(g.left, c.left, 1e-4f) << c.name;
        EXPECT_NEAR(g.right, c.right, 1e-4f) << c.name;
    }
    // Turning the listener round swaps the ears.
    const StereoGain turned = SpatialGain(1, 1, {1, 0, 0}, 1, 100, {{0, 0, 0}, {-1, 0, 0}});
    EXPECT_NEAR(turned.left, 1, 1e-4f);
    EXPECT_NEAR(turned.right, 0, 1e-4f);
}

/// A mono clip at 100 Hz whose sample i is i / 100: reading it tells where the cursor was.
PcmClip Ramp() {
    PcmClip c;
    c.sampleRate = 100;
    for (int i = 0; i < 100; ++i) c.samples.push_back(float(i) / 100);
    return c;
}

// The voice keeps a pointer to the clip, so the clip must outlive it. Cursor and length are both
// in seconds.
MixVoice VoiceOf(const PcmClip& clip, double cursor, float pitch, bool loop) {
    MixVoice v;
    v.clip = &clip;
    v.cursor = cursor;
    v.length = clip.Seconds();
    v.pitch = pitch;
    v.loop = loop;
    // Equal gain and lastGain mean there is no ramp across the block, so the mixed output is the
    // bare sample values.
    v.gain = v.lastGain = {1, 1};
    return v;
}

// The cursor moves by frames * pitch / output rate: 4 frames at pitch 2 and 100 Hz move it 0.08 s,
// from 0.1 to 0.18. At pitch 0.5 it lands between samples, and halfway from 0.10 to 0.11 reads
// 0.105.
TEST(AudioMix, PitchSetsHowFastTheClipIsReadAndWhichWay) {
    const PcmClip clip = Ramp();
    struct Case {
        const char* name;
        double cursor;
        float pitch;
        bool loop;
        std::vector<float> left;  // the first frames heard
        double cursorAfter;       // after 4 frames at 100 Hz
        bool ended;
    };
    const Case cases[] = {
        {"pitch 1 reads one sample a frame",
         0.1,
         1,
         false,
         {0.10f, 0.11f, 0.12f, 0.13f},
         0.14,
         false},
        {"pitch 2 skips every other", 0.1, 2, false, {0.10f, 0.12f, 0.14f, 0.16f}, 0.18, false},
        {"pitch 0.5 interpolates between samples",
         0.1,
         0.5f,
         false,
         {0.10f, 0.105f, 0.11f, 0.115f},
         0.12,
         false},
        {"negative pitch reads backwards",
         0.5,
         -1,
         false,
         {0.50f, 0.49f, 0.48f, 0.47f},
         0.46,
         false},
        {"a clip that does not loop stops at its end",
         0.98,
         1,
         false,
         {0.98f, 0.99f, 0, 0},
         1.0,
         true},
        {"a loop wraps to the start", 0.98, 1, true, {0.98f, 0.99f, 0.0f, 0.01f}, 0.02, false},
    };
    for (const Case& c : cases) {
        MixVoice v = VoiceOf(clip, c.cursor, c.pitch, c.loop);
        // Four interleaved stereo frames. The buffer starts at zero because MixInto adds to what
        // is already there.
        std::vector<float> out(8, 0.0f);
        MixInto(v, out.data(), 4, 100);
        for (size_t i = 0; i < c.left.size(); ++i) {
            EXPECT_NEAR(out[2 * i], c.left[i], 1e-4f) << c.name << " frame " << i;
            EXPECT_FLOAT_EQ(out[2 * i + 1], out[2 * i]) << c.name << ": mono goes to both ears";
        }
        // The cursor is compared only while the voice still runs, so a voice that has ended may
        // leave it anywhere.
        if (!c.ended) {
            EXPECT_NEAR(v.cursor, c.cursorAfter, 1e-9) << c.name;
        }
        EXPECT_EQ(v.ended, c.ended) << c.name;
    }
}

TEST(AudioMix, VoicesAddUpRampTheirGainAndResampleToTheOutputRate) {
    PcmClip dc;
    // At half the output rate, each output frame moves half a clip frame.
    dc.sampleRate = 24000;
    dc.channels = 2;
    dc.samples.assign(2 * 2400, 0.5f);  // 0.1 s of a constant 0.5 in both channels
    MixVoice a = VoiceOf(dc, 0, 1, false), b = VoiceOf(dc, 0, 1, false);
    a.gain = a.lastGain = {1, 0.5f};
    b.lastGain = {0, 0};  // just started: fades in over the block
    b.gain = {1, 1};
    std::vector<float> out(2 * 480, 0.0f);
    MixInto(a, out.data(), 480, 48000);
    MixInto(b, out.data(), 480, 48000);
    // The ramp has already taken its first step on frame 0: a gives 0.5 and b gives 0.5 * 1 / 480.
    // By frame 479 b is at full gain, so the left is 0.5 + 0.5 = 1 and the right 0.5 * 0.5 + 0.5 =
    // 0.75.
    EXPECT_NEAR(out[0], 0.5f + 0.5f / 480, 1e-5f);
    EXPECT_NEAR(out[2 * 479], 1.0f, 1e-5f);
    EXPECT_NEAR(out[2 * 479 + 1], 0.75f, 1e-5f);
    // 480 frames at 48 kHz are 10 ms of the clip, whatever its own rate.
    EXPECT_NEAR(a.cursor, 0.01, 1e-9);
}

// Four frames at 100 Hz are 0.04 s, short of the 0.05 s length, so the voice ends during the
// second call.
TEST(AudioMix, ASilentVoiceStillEndsWhenItsClipWould) {
    MixVoice v;
    v.length = 0.05;  // no sound file: only the model's length
    v.gain = {1, 1};
    std::vector<float> out(2 * 100, 0.0f);
    MixInto(v, out.data(), 4, 100);
    EXPECT_FALSE(v.ended);
    EXPECT_NEAR(v.cursor, 0.04, 1e-9);
    MixInto(v, out.data(), 4, 100);
    EXPECT_TRUE(v.ended);
    for (float s : out) EXPECT_EQ(s, 0.0f);
}

TEST(AudioMix, ToPcm16ClampsAndSilencesWhatIsNotANumber) {
    std::vector<int16_t> pcm;
    ToPcm16({0.0f, 0.5f, -1.0f, 2.0f, -3.0f, kNaN}, pcm);
    EXPECT_EQ(pcm, (std::vector<int16_t>{0, 16384, -32767, 32767, -32767, 0}));
}

TEST(AudioMix, TheEngineToneLoopsWithoutASeam) {
    const PcmClip tone = EngineTone(30, 1.0f, 48000);
    // Checked with ASSERT because the seam check below indexes the samples and would be invalid on
    // an empty clip.
    ASSERT_EQ(tone.Frames(), 48000u);
    float peak = 0;
    for (float s : tone.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.8f, 1e-4f);
    // Whole periods: the step from the last sample to the first is like any other step.
    const float seam = std::fabs(tone.samples.front() - tone.samples.back());
    const float typical = std::fabs(tone.samples[1] - tone.samples[0]);
    // The waveform's slope varies from sample to sample, so the seam may be up to half as large
    // again as the first step.
    EXPECT_LE(seam, typical * 1.5f);
}

}  // namespace
}  // namespace kx
