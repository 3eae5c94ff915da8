/*
 * Checks tween timing by stepping a game one tick at a time and comparing plain local variables,
 * or an object's transform, with values worked out by hand. The fixture builds a new game and a
 * small scene for each of its tests; a test starts tweens through the game's TweenManager,
 * advances frames, then reads the value, the completion count and the state of the handle. Tweens
 * write through getters and setters that capture test locals by reference, so those locals must
 * live as long as the tween is stepped. Setup calls chain on a temporary that turns into a Handle,
 * and later control goes through that handle. Error cases are read back from the game's log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "core/tween/Tween.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx::test {
namespace {

// Frame counts below are seconds times 60: 30 frames are 0.5 s and 90 frames are 1.5 s.
constexpr float kFrame = 1.0f / 60.0f;

// Matches a fragment against each line the game has logged so far, so a message from earlier in
// the same test also counts. Fragments checked within one test must therefore differ from each
// other.
bool LogHas(Game& g, const std::string& part) {
    for (const std::string& line : g.Logs().Lines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Member order matters: the tweens reference is bound from g, so g has to be declared first.
struct TweenTest : ::testing::Test {
    std::unique_ptr<Game> g = MakeGame();
    TweenManager& tweens = g->Get<TweenManager>();
    GameObject* parent = nullptr;
    GameObject* obj = nullptr;

    // The object sits under a parent so that world and local positions can differ, and its
    // Recorder supplies a second id, separate from the object's own. A failed ASSERT here keeps
    // the test body from running with null pointers. The closing frame is spent before any test
    // starts a tween.
    void SetUp() override {
        ASSERT_TRUE(LoadScene(*g, R"({"objects":[
            {"name":"parent","children":[{"name":"obj","components":[{"type":"Recorder"}]}]}]})"));
        parent = g->FindObject("parent");
        obj = g->FindObject("parent/obj");
        ASSERT_TRUE(parent && obj);
        Frames(1);
    }
    // Pass dt to simulate long or uneven frames; the default keeps to the 60 per second on which
    // the frame counts rest.
    void Frames(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) g->Tick(dt);
    }
    // The lambdas capture the caller's variable itself, not the parameter, so they stay valid
    // after this returns but not after that variable is gone. The setup can be returned although
    // it can't be copied or moved, because it is built directly in the caller's expression.
    TweenSetup FloatTo(float& x, float end, float duration) {
        return tweens.To<float>([&x] { return x; }, [&x](float v) { x = v; }, end, duration);
    }
};

// The setup is for chaining in one statement; keeping one would let it outlive its manager.
template <class Setup>
concept ChainsWhenKept = requires(Setup& kept) {
    // Here kept is an lvalue, so the concept is false when SetEase accepts temporaries alone.
    kept.SetEase(Ease::Linear);
};
static_assert(!std::is_copy_constructible_v<TweenSetup> &&
              !std::is_move_constructible_v<TweenSetup>);
static_assert(!ChainsWhenKept<TweenSetup>);
static_assert(!std::is_convertible_v<TweenSetup&, Handle>);
// This conversion lets a chain end in "Handle t = ...", while the line above denies it to a named
// setup.
static_assert(std::is_convertible_v<TweenSetup&&, Handle>);

TEST_F(TweenTest, LinearTweenHitsMidpointAtHalfTimeAndExactEndOnceAtFullTime) {
    // 0.7 -> 0.1 is a pair where start + (end - start) * 1 is not exactly 0.1f in floats.
    float x = 0.7f;
    int completions = 0;
    // Linear makes the expected values simple: 0.7 - 0.6 * 0.5 = 0.4 after 30 of 60 frames, and
    // about 0.11 after 59.
    Handle t = FloatTo(x, 0.1f, 1.0f).SetEase(Ease::Linear).OnComplete([&] { ++completions; });
    Frames(30);
    EXPECT_NEAR(x, 0.4f, 1e-5f);
    EXPECT_TRUE(tweens.IsActive(t));
    Frames(29);
    EXPECT_NEAR(x, 0.7f - 0.6f * 59.0f / 60.0f, 1e-5f);
    EXPECT_EQ(completions, 0) << "completed a frame early";
    Frames(1);
    // Exact equality on purpose: the last step has to write the stored end value, since the
    // interpolation formula misses it by a rounding error.
    EXPECT_EQ(x, 0.1f) << "the end value must be exact";
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(tweens.IsActive(t));
    // 5 lies outside the tween's range, so one stray write in the next 20 frames would show.
    x = 5;
    Frames(20);
    EXPECT_EQ(x, 5.0f) << "an ended tween writes no more";
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenTest, FrameTimesSummingAHairShortOfTheDurationStillEndOnTime) {
    // Three frames of 0.1f add up to a few nanoseconds less than 0.3f.
    float x = 0;
    int completions = 0;
    FloatTo(x, 1, 0.3f).SetUpdate(true).OnComplete([&] { ++completions; });
    // A plain test of elapsed time against the duration would need a fourth frame here, so the end
    // check has to allow for a small rounding shortfall.
    Frames(3, 0.1f);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(x, 1.0f);
}

TEST_F(TweenTest, StartValueIsReadOnFirstUpdateNotAtCreation) {
    float x = 0;
    FloatTo(x, 10, 1).SetEase(Ease::Linear);
    x = 4;  // changed after the tween was made, before it first ran
    Frames(30);
    // Reading the start on the first update gives 4 + (10 - 4) * 0.5 = 7. A start captured at
    // creation would give 5.
    EXPECT_NEAR(x, 7.0f, 1e-4f);
}

TEST_F(TweenTest, UnscaledTweenFinishesUnderTimeScaleZeroWhileScaledOneDoesNotMove) {
    float scaled = 0, unscaled = 0;
    int scaledDone = 0, unscaledDone = 0;
    Handle s = FloatTo(scaled, 1, 0.5f).OnComplete([&] { ++scaledDone; });
    Handle u = FloatTo(unscaled, 1, 0.5f).SetUpdate(true).OnComplete([&] { ++unscaledDone; });
    // With the scale at 0, 30 frames pass 0.5 s of unscaled time and none of scaled time, so just
    // the SetUpdate(true) tween ends.
    g->Time().timeScale = 0;
    Frames(30);
    EXPECT_EQ(unscaled, 1.0f);
    EXPECT_EQ(unscaledDone, 1);
    EXPECT_FALSE(tweens.IsActive(u));
    EXPECT_EQ(scaled, 0.0f);
    EXPECT_EQ(scaledDone, 0);
    EXPECT_TRUE(tweens.IsActive(s));

    g->Time().timeScale = 1;
    // The scaled tween needs its full 30 frames now, which shows that the stopped period used up
    // none of its duration.
    Frames(30);
    EXPECT_EQ(scaled, 1.0f);
    EXPECT_EQ(scaledDone, 1);
}

// One check of a curve: at is both the progress handed to EaseValue and the share of a one-second
// tween to play. With setExplicitly false the tween gets no SetEase call, and ease then names the
// curve expected of it.
struct EaseCase {
    Ease ease;
    bool setExplicitly;
    float at;
    float expected;
};

TEST_F(TweenTest, EasingsShapeTheValueAtQuarterAndHalfTime) {
    // The numbers follow from the curves. At 0.25, InQuad gives 0.25² = 0.0625, OutQuad gives 1 -
    // 0.75² = 0.4375 and InOutSine gives (1 - cos(π/4)) / 2 = 0.146447. Default has to match
    // OutQuad at both points.
    const EaseCase cases[] = {
        {Ease::Linear, true, 0.25f, 0.25f},
        {Ease::Linear, true, 0.5f, 0.5f},
        {Ease::InOutSine, true, 0.25f, 0.146447f},
        {Ease::InOutSine, true, 0.5f, 0.5f},
        {Ease::InQuad, true, 0.25f, 0.0625f},
        {Ease::InQuad, true, 0.5f, 0.25f},
        {Ease::OutQuad, true, 0.25f, 0.4375f},
        {Ease::OutQuad, true, 0.5f, 0.75f},
        {Ease::Default, true, 0.25f, 0.4375f},
        {Ease::Default, true, 0.5f, 0.75f},
        // No SetEase at all: the default curve.
        {Ease::Default, false, 0.25f, 0.4375f},
        {Ease::Default, false, 0.5f, 0.75f},
    };
    for (const EaseCase& c : cases) {
        SCOPED_TRACE(std::string(EaseName(c.ease)) + " at " + std::to_string(c.at) +
                     (c.setExplicitly ? "" : " (not set)"));
        // The curve is checked alone first, then through a running tween, so a failure shows
        // whether the formula or the tween's use of it is off.
        EXPECT_NEAR(EaseValue(c.ease, c.at), c.expected, 1e-5f);
        float x = 0;
        Handle t = FloatTo(x, 1, 1);
        if (c.setExplicitly) tweens.Setup(t).SetEase(c.ease);
        // Rounds to whole frames: 0.25 * 60 = 15 and 0.5 * 60 = 30.
        Frames(int(std::lround(c.at * 60)));
        EXPECT_NEAR(x, c.expected, 1e-4f);
        // x belongs to this pass of the loop and the setter refers to it, so the tween must be
        // gone before the next case ticks the game.
        tweens.Kill(t);
    }
}

// The ends are compared exactly because a tween relies on hitting them. Progress below 0 gives 0,
// above 1 gives 1, and NaN gives 0 instead of spreading into the animated value.
TEST(Easing, EveryCurveStartsAtZeroEndsAtOneAndClampsProgress) {
    for (Ease e : {Ease::Linear, Ease::InOutSine, Ease::InQuad, Ease::OutQuad, Ease::Default}) {
        SCOPED_TRACE(EaseName(e));
        EXPECT_EQ(EaseValue(e, 0), 0.0f);
        EXPECT_EQ(EaseValue(e, 1), 1.0f);
        EXPECT_EQ(EaseValue(e, -0.5f), 0.0f);
        EXPECT_EQ(EaseValue(e, 3), 1.0f);
        EXPECT_EQ(EaseValue(e, std::nanf("")), 0.0f);
        // Names have to be unique for this round trip to hold, so Default needs its own name even
        // though it shares OutQuad's values.
        EXPECT_EQ(EaseFromName(EaseName(e)), e);
    }
    EXPECT_FALSE(EaseFromName("OutBounce").has_value());
    EXPECT_FALSE(IsKnownEase(Ease(42)));
    // An unknown ease falls back to plain progress: 0.25 comes back as 0.25, where the default
    // curve would give 0.4375.
    EXPECT_EQ(EaseValue(Ease(42), 0.25f), 0.25f);
}

TEST_F(TweenTest, RestartLoopsRunFromTheStartEachTimeAndCompleteOnceAfterTheLast) {
    float x = 0;
    int completions = 0;
    Handle t =
        FloatTo(x, 1, 0.5f).SetEase(Ease::Linear).SetLoops(3).OnComplete([&] { ++completions; });
    Frames(15);  // 0.25 s: first loop
    EXPECT_NEAR(x, 0.5f, 1e-4f);
    Frames(30);  // 0.75 s: second loop, begun again from 0
    EXPECT_NEAR(x, 0.5f, 1e-4f);
    Frames(44);  // 1.4833 s
    // 89 frames are 1.4833 s, which is 29 of the 30 frames of the third loop: 29/30 = 1 - 1/30.
    EXPECT_NEAR(x, 1.0f - 1.0f / 30.0f, 1e-4f);
    EXPECT_EQ(completions, 0);
    Frames(1);  // 1.5 s
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(tweens.IsActive(t));
    Frames(30);
    EXPECT_EQ(completions, 1);

    float once = 0;
    Handle zero = FloatTo(once, 1, 0.5f).SetLoops(0);
    Frames(30);
    EXPECT_FALSE(tweens.IsActive(zero)) << "a loop count of 0 plays once, not forever";
    EXPECT_EQ(once, 1.0f);
}

TEST_F(TweenTest, EndlessRestartLoopKeepsRestartingFromTheValueFirstRead) {
    // The loading picture's fill: 0.815 -> 1 in 0.25 s, forever, on unscaled time.
    float fill = 0.815f;
    int completions = 0;
    Handle t = FloatTo(fill, 1, 0.25f).SetEase(Ease::Linear).SetLoops(-1).SetUpdate(true);
    tweens.Setup(t).OnComplete([&] { ++completions; });
    g->Time().timeScale = 0;
    int restarts = 0;
    float last = fill, lowest = fill, highest = fill;
    for (int i = 0; i < 600; ++i) {
        Frames(1);
        // A drop in the value marks a restart. A loop lasts 15 frames, and 600 / 15 = 40 drops
        // come out only if the frame on a loop boundary already shows the next loop's start;
        // showing the end value there would leave 39.
        if (fill < last) ++restarts;
        lowest = std::min(lowest, fill);
        highest = std::max(highest, fill);
        last = fill;
    }
    EXPECT_EQ(restarts, 40) << "10 s of 0.25 s loops";
    EXPECT_GE(lowest, 0.815f);
    EXPECT_LE(highest, 1.0f);
    EXPECT_TRUE(tweens.IsActive(t));
    EXPECT_EQ(completions, 0);
    // An endless tween doesn't reach completion by itself, but an explicit Complete still puts it
    // at its end value and fires the callback.
    tweens.Complete(t);
    EXPECT_EQ(fill, 1.0f);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, YoyoLoopsRunBackAndAnEvenCountEndsExactlyAtTheStart) {
    float x = 0.7f;
    int completions = 0;
    FloatTo(x, 0.1f, 0.5f).SetEase(Ease::Linear).SetLoops(2, LoopType::Yoyo).OnComplete([&] {
        ++completions;
    });
    Frames(15);
    EXPECT_NEAR(x, 0.4f, 1e-5f);
    Frames(12);  // 0.45 s
    // 0.45 s is 90% of the way out: 0.7 - 0.6 * 0.9 = 0.16. Six frames later it is 10% of the way
    // back, which is the same value.
    EXPECT_NEAR(x, 0.16f, 1e-4f);
    Frames(6);  // 0.55 s: on the way back
    EXPECT_NEAR(x, 0.16f, 1e-4f);
    Frames(26);  // 0.9833 s
    EXPECT_EQ(completions, 0);
    Frames(1);
    // The exact 0.7 means the final step writes the start value it read, not one recomputed from
    // the end, which could be off by a rounding error.
    EXPECT_EQ(x, 0.7f);
    EXPECT_EQ(completions, 1);

    float y = 0;
    FloatTo(y, 1, 0.5f).SetLoops(3, LoopType::Yoyo);
    Frames(90);
    EXPECT_EQ(y, 1.0f) << "an odd count ends at the end value";
}

TEST_F(TweenTest, CompleteJumpsToTheFinalValueAndFiresOnce) {
    // framesBefore sets the moment of the jump and expected is where the whole run of loops would
    // have ended, not where the current loop ends.
    struct Case {
        const char* name;
        int loops;
        LoopType type;
        int framesBefore;
        float expected;
    };
    // With one-second loops, 75 frames stop in the second loop. The yoyo case stops after 40
    // frames, still on its way out, and must nevertheless land on 0.7, where its second loop would
    // end.
    const Case cases[] = {
        {"half-way", 1, LoopType::Restart, 30, 0.1f},
        {"before its first update", 1, LoopType::Restart, 0, 0.1f},
        {"in the second of three loops", 3, LoopType::Restart, 75, 0.1f},
        {"an even yoyo returns to its start", 2, LoopType::Yoyo, 40, 0.7f},
        {"an endless loop", -1, LoopType::Restart, 100, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float x = 0.7f;
        int completions = 0;
        Handle t = FloatTo(x, 0.1f, 1).SetLoops(c.loops, c.type).OnComplete([&] { ++completions; });
        Frames(c.framesBefore);
        tweens.Complete(t);
        EXPECT_EQ(x, c.expected);
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(tweens.IsActive(t));
        // Both calls now use a handle whose tween has ended. They must neither write x again nor
        // raise completions to 2.
        tweens.Complete(t);
        tweens.Kill(t, true);
        Frames(5);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(x, c.expected);
    }
}

TEST_F(TweenTest, KillStopsWhereItIsWithoutCallbackUnlessAskedToComplete) {
    float x = 0, y = 0;
    int xDone = 0, yDone = 0;
    Handle a = FloatTo(x, 1, 1).SetEase(Ease::Linear).OnComplete([&] { ++xDone; });
    Handle b = FloatTo(y, 1, 1).SetEase(Ease::Linear).OnComplete([&] { ++yDone; });
    Frames(30);
    // Same tween twice, ended in two ways: a stays at 0.5 with no callback, while b jumps to 1 and
    // calls back because of the true argument.
    tweens.Kill(a);
    tweens.Kill(b, true);
    const float frozen = x;
    EXPECT_NEAR(frozen, 0.5f, 1e-4f);
    EXPECT_EQ(y, 1.0f);
    Frames(60);
    EXPECT_EQ(x, frozen);
    EXPECT_EQ(xDone, 0);
    EXPECT_EQ(yDone, 1);
    EXPECT_FALSE(tweens.IsActive(a));
    EXPECT_FALSE(tweens.IsPlaying(a));

    // A handle that never had a tween, and one whose tween is long gone, are safe to use.
    Handle none;
    // Setup still returns something to chain on when the handle refers to no tween, and the
    // settings go nowhere. The callback raises xDone so that the last check would notice if it
    // were kept.
    tweens.Setup(none).SetEase(Ease::Linear).SetLoops(2).SetDelay(1).OnComplete([&] { ++xDone; });
    tweens.Complete(none);
    tweens.Kill(none, true);
    EXPECT_FALSE(tweens.IsActive(none));
    tweens.Setup(a).SetLoops(3);
    tweens.Complete(a);
    EXPECT_EQ(xDone, 0);
}

// A handle is a slot index plus a generation. Reusing the slot keeps the index and changes the
// generation, and this mismatch is what makes calls through the old handle do nothing.
TEST_F(TweenTest, AHandleKeptAfterItsTweenEndedNeverReachesTheNextTweenInItsSlot) {
    float x = 0, y = 0;
    int done = 0;
    const Handle old = FloatTo(x, 1, 1);
    tweens.Kill(old);
    const Handle next = FloatTo(y, 1, 1).SetEase(Ease::Linear).OnComplete([&] { ++done; });
    ASSERT_EQ(next.index, old.index) << "the freed slot is taken by the next tween";
    EXPECT_NE(next.generation, old.generation);
    // Each stale call would leave its own mark: endless loops would stop the new tween from
    // ending, the added 100 would show in done, Pause would hold y, and Complete or Kill would end
    // it early.
    tweens.Setup(old).SetLoops(-1).OnComplete([&] { done += 100; });
    tweens.Pause(old);
    tweens.Complete(old);
    tweens.Kill(old, true);
    EXPECT_FALSE(tweens.IsActive(old));
    EXPECT_TRUE(tweens.IsPlaying(next));
    Frames(30);
    EXPECT_NEAR(y, 0.5f, 1e-4f);
    Frames(30);
    EXPECT_EQ(y, 1.0f);
    EXPECT_EQ(done, 1) << "the stale handle changed the newcomer";
}

TEST_F(TweenTest, PauseHoldsTheTweenAndPlayResumesWithoutAJump) {
    float x = 0;
    Handle t = FloatTo(x, 1, 1).SetEase(Ease::Linear);
    Frames(15);
    tweens.Pause(t);
    const float held = x;
    // If paused time counted, these 60 frames would carry the tween past its end. The next 15 must
    // instead continue from 0.25 to 0.5.
    Frames(60);
    EXPECT_EQ(x, held);
    EXPECT_TRUE(tweens.IsActive(t));
    EXPECT_FALSE(tweens.IsPlaying(t));
    tweens.Play(t);
    EXPECT_TRUE(tweens.IsPlaying(t));
    Frames(15);
    EXPECT_NEAR(x, 0.5f, 1e-4f);
    Frames(30);
    EXPECT_EQ(x, 1.0f);
}

TEST_F(TweenTest, DelayHoldsTheStartAndTheStartValueIsReadWhenItEnds) {
    float x = 0;
    int completions = 0;
    FloatTo(x, 10, 1).SetEase(Ease::Linear).SetDelay(0.5f).OnComplete([&] { ++completions; });
    Frames(15);
    EXPECT_EQ(x, 0.0f);
    // Changed halfway through the delay, so the tween must start from 2, not from the 0 it had
    // when it was made.
    x = 2;
    Frames(15);  // the wait ends
    EXPECT_NEAR(x, 2.0f, 1e-4f);
    Frames(30);
    // Half of the way from 2 to 10 is 6. The whole run takes 30 frames of delay plus 60 of
    // movement, 90 in total.
    EXPECT_NEAR(x, 6.0f, 1e-4f);
    Frames(29);
    EXPECT_EQ(completions, 0);
    Frames(1);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, LongFramesClampTheOvershootToTheExactEnd) {
    float x = 0.7f, looped = 0.7f;
    int xDone = 0, loopedDone = 0;
    FloatTo(x, 0.1f, 1).SetUpdate(true).OnComplete([&] { ++xDone; });
    FloatTo(looped, 0.1f, 0.1f).SetLoops(3).SetUpdate(true).OnComplete([&] { ++loopedDone; });
    // One 0.3 s tick covers three loops of 0.1 s, so the loops must be worked off within a single
    // update and still give one callback.
    Frames(1, 0.3f);
    EXPECT_EQ(loopedDone, 1) << "three loops inside one long frame";
    EXPECT_EQ(looped, 0.1f);
    // The fourth tick brings the total to 1.2 s for a one-second tween; the extra 0.2 s must not
    // push x past 0.1.
    Frames(3, 0.3f);
    EXPECT_EQ(x, 0.1f);
    EXPECT_EQ(xDone, 1);
}

TEST_F(TweenTest, TransformShortcutsAnimateTheirPartOfTheTransform) {
    parent->SetLocalPosition({10, 0, 0});
    obj->SetLocalPosition({0, 0, 0});
    // With the parent at x = 10 the object starts at world x 10 and moves to 20. Halfway it is at
    // 15 in the world, which is 5 locally.
    tweens.Move(obj, {20, 0, 0}, 1).SetEase(Ease::Linear);
    Frames(30);
    EXPECT_NEAR(obj->Position().x, 15.0f, 1e-3f);
    EXPECT_NEAR(obj->LocalPosition().x, 5.0f, 1e-3f) << "Move works in world space";
    Frames(30);
    EXPECT_NEAR(obj->Position().x, 20.0f, 1e-5f);

    // Three tweens now share one object, each writing its own part. The local position starts at x
    // = 10, where the move left it, so halfway it is (5, 1, 0).
    tweens.LocalMove(obj, {0, 2, 0}, 1).SetEase(Ease::Linear);
    tweens.Scale(obj, {2, 2, 2}, 1).SetEase(Ease::Linear);
    const Quat quarter = Quat::Euler(0, 90, 0);
    tweens.LocalRotate(obj, quarter, 1).SetEase(Ease::Linear);
    Frames(30);
    EXPECT_NEAR(obj->LocalPosition().x, 5.0f, 1e-3f);
    EXPECT_NEAR(obj->LocalPosition().y, 1.0f, 1e-3f);
    EXPECT_NEAR(obj->LocalScale().z, 1.5f, 1e-3f);
    EXPECT_NEAR(obj->LocalRotation().EulerAngles().y, 45.0f, 0.05f) << "slerp, not a blend";
    Frames(30);
    EXPECT_EQ(obj->LocalPosition(), (Vec3{0, 2, 0}));
    EXPECT_EQ(obj->LocalScale(), (Vec3{2, 2, 2}));
    const Quat q = obj->LocalRotation();
    // A quaternion and its negative stand for the same rotation, so the absolute dot product is
    // compared with 1, not the components.
    EXPECT_NEAR(std::fabs(q.x * quarter.x + q.y * quarter.y + q.z * quarter.z + q.w * quarter.w),
                1.0f, 1e-6f);
}

TEST_F(TweenTest, KillTweensOfEndsOnlyThatTargetsTweens) {
    GameObject* other = g->CreateObject("other");
    float x = 0;
    int completions = 0;
    tweens.LocalMove(obj, {4, 0, 0}, 1).OnComplete([&] { ++completions; });
    tweens.Scale(obj, {3, 3, 3}, 1).OnComplete([&] { ++completions; });
    // Tied to the component's id, not the object's, so killing by the object's id must leave this
    // tween running.
    FloatTo(x, 1, 1).SetTarget(obj->GetComponent<Recorder>()->Id());
    Handle untouched = tweens.Scale(other, {2, 2, 2}, 1);
    Frames(10);
    // The return value counts the tweens ended. Move and scale match the object's id, and the true
    // argument makes both jump to their ends and call back.
    EXPECT_EQ(tweens.KillTweensOf(obj->Id(), true), 2);
    EXPECT_EQ(obj->LocalPosition(), (Vec3{4, 0, 0}));
    EXPECT_EQ(obj->LocalScale(), (Vec3{3, 3, 3}));
    EXPECT_EQ(completions, 2);
    // No completion is asked for this time, so x stays where it was.
    EXPECT_EQ(tweens.KillTweensOf(obj->GetComponent<Recorder>()->Id()), 1);
    const float frozen = x;
    EXPECT_TRUE(tweens.IsActive(untouched));
    Frames(10);
    EXPECT_EQ(x, frozen);
    EXPECT_EQ(tweens.KillTweensOf(obj->Id()), 0);
    EXPECT_EQ(tweens.ActiveCount(), 1u);
}

TEST_F(TweenTest, DestroyingTheTargetEndsItsTweensQuietly) {
    float x = 0;
    int completions = 0;
    Recorder* rec = obj->GetComponent<Recorder>();
    Handle move = tweens.Move(obj, {5, 5, 5}, 1).OnComplete([&] { ++completions; });
    // x is a test local, so the getter and setter keep working after the component is gone. What
    // must stop this tween is the target id alone.
    Handle value = FloatTo(x, 1, 1).SetTarget(rec->Id()).OnComplete([&] { ++completions; });
    Frames(10);
    // Taken while the object still exists, so that a reference to a destroyed object is at hand
    // for the last check.
    const Ref<GameObject> gone = obj;
    g->Destroy(obj);
    Frames(1);  // destroyed at the end of this frame
    // Read after the frame in which the object goes, because the tween may still move x during
    // that frame.
    const float frozen = x;
    Frames(60);
    EXPECT_FALSE(tweens.IsActive(move));
    EXPECT_FALSE(tweens.IsActive(value));
    EXPECT_EQ(x, frozen) << "a tween of a destroyed component's value must stop writing it";
    EXPECT_EQ(completions, 0);
    tweens.Complete(value);
    EXPECT_EQ(completions, 0);

    // A shortcut on an already destroyed object makes nothing and says nothing.
    const size_t lines = g->Logs().Lines().size();
    // A reference to a destroyed object is handled without a log line, unlike an empty one, which
    // BadArgumentsAreReportedAndLoseNothing expects to be reported.
    EXPECT_FALSE(tweens.IsActive(tweens.Scale(gone, {1, 1, 1}, 1)));
    EXPECT_EQ(g->Logs().Lines().size(), lines);
}

TEST_F(TweenTest, CompletingOrKillingTweensOfADestroyedTargetGivesNoCallback) {
    int completions = 0;
    // The id is copied before the destroy because obj must not be followed afterwards.
    const ObjectId id = obj->Id();
    Handle a = tweens.Scale(obj, {2, 2, 2}, 1).OnComplete([&] { ++completions; });
    tweens.LocalMove(obj, {2, 2, 2}, 1).OnComplete([&] { ++completions; });
    g->Destroy(obj);
    Frames(1);  // both still ran in this frame; the object went at its end
    tweens.Complete(a);
    EXPECT_FALSE(tweens.IsActive(a));
    // No tick has run since the object went, so the move is still held and is counted here. The
    // scale was ended by Complete above, which leaves 1, not 2.
    EXPECT_EQ(tweens.KillTweensOf(id, true), 1);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenTest, CompletionCallbacksMayStartAndKillTweens) {
    // The star pop: up to 1.5x in 0.4 s, then back in 0.4 s.
    const Vec3 s = obj->LocalScale();
    int popped = 0;
    tweens.Scale(obj, s * 1.5f, 0.4f).OnComplete([&] {
        EXPECT_EQ(obj->LocalScale(), s * 1.5f);
        tweens.Scale(obj, s, 0.4f).OnComplete([&] { ++popped; });
    });
    // Each half takes 24 frames. The second tween is made during frame 24 and first advances in
    // frame 25, so the pair ends on frame 48; advancing it in the pass that made it would end it a
    // frame sooner.
    Frames(47);
    EXPECT_EQ(popped, 0);
    EXPECT_GT(obj->LocalScale().x, s.x);
    Frames(1);
    EXPECT_EQ(popped, 1);
    EXPECT_EQ(obj->LocalScale(), s);

    // A callback ends a tween that would run later in the same pass, and one that ran earlier.
    float early = 0, late = 0, self = 0;
    int selfDone = 0;
    Handle earlier = FloatTo(early, 1, 10).SetEase(Ease::Linear);
    // Declared before it is assigned so that the callback can capture it by reference. By the time
    // the callback runs, it holds the tween's own handle.
    Handle killer;
    killer = FloatTo(self, 1, 0.1f).OnComplete([&] {
        ++selfDone;
        tweens.Complete(killer);  // itself, already complete: no second call
        tweens.Kill(earlier);
        // Runs while the manager is still walking its tweens and inside one of their callbacks, so
        // the pass has to cope with entries ending under it.
        tweens.KillAll();
    });
    Handle later = FloatTo(late, 1, 10).SetEase(Ease::Linear);
    // The killer lasts 0.1 s, or 6 frames. Stopping after 5 captures the later tween's value just
    // before the frame that kills it.
    Frames(5);
    const float lateBefore = late;
    Frames(1);  // the killer completes in this frame
    EXPECT_EQ(selfDone, 1);
    EXPECT_EQ(late, lateBefore) << "a tween killed mid-pass must not move afterwards";
    EXPECT_FALSE(tweens.IsActive(earlier));
    EXPECT_FALSE(tweens.IsActive(later));
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenTest, BadArgumentsAreReportedAndLoseNothing) {
    float x = 0.7f;
    int completions = 0;
    FloatTo(x, 0.1f, -1).OnComplete([&] { ++completions; });
    // The message appears when the tween is made, but the end value and the callback wait for the
    // next frame.
    EXPECT_TRUE(LogHas(*g, "duration -1 is not a number of seconds"));
    Frames(1);
    EXPECT_EQ(x, 0.1f) << "a bad duration ends the tween at its end value at once";
    EXPECT_EQ(completions, 1);

    float y = 0;
    FloatTo(y, 1, std::nanf(""));
    EXPECT_TRUE(LogHas(*g, "duration nan"));
    Frames(1);
    EXPECT_EQ(y, 1.0f);

    float z = 0;
    Handle t = FloatTo(z, 1, 1).SetEase(Ease::Linear);
    tweens.Setup(t).SetDelay(-2);
    EXPECT_TRUE(LogHas(*g, "SetDelay: -2"));
    // -1 means endless, but other negative counts are refused instead of being read the same way.
    tweens.Setup(t).SetLoops(-5);
    EXPECT_TRUE(LogHas(*g, "loop count -5"));
    tweens.Setup(t).SetEase(Ease(42));
    EXPECT_TRUE(LogHas(*g, "unknown ease 42, keeping Linear"));
    Frames(30);
    EXPECT_NEAR(z, 0.5f, 1e-4f) << "the refused settings left the tween as it was";
    // The tween has run for 30 frames, so a delay is refused. Had it been taken, z could not reach
    // 1 within the next 30 frames.
    tweens.Setup(t).SetDelay(1);
    EXPECT_TRUE(LogHas(*g, "already started"));
    Frames(30);
    EXPECT_EQ(z, 1.0f);
    EXPECT_FALSE(tweens.IsActive(t)) << "one play: the refused loop count did not stick";

    // An empty reference and a missing getter both give a handle that isn't active, plus a log
    // line, so callers can keep and use the result as usual.
    EXPECT_FALSE(tweens.IsActive(tweens.Move(Ref<GameObject>(), {1, 1, 1}, 1)));
    EXPECT_TRUE(LogHas(*g, "Tween Move: has no target object"));
    EXPECT_FALSE(tweens.IsActive(tweens.To<float>(
        nullptr, [](float) {}, 1, 1)));
    EXPECT_TRUE(LogHas(*g, "Tween To: needs both a getter and a setter"));
}

TEST_F(TweenTest, AFailingSetterOrCallbackIsReportedAndStopsOnlyThatTween) {
    int calls = 0;
    Handle bad = tweens.To<float>([] { return 0.0f; },
                                  [&](float) {
                                      ++calls;
                                      // The setter throws on its first call. calls staying at 1
                                      // over 40 frames shows that the tween was dropped and not
                                      // tried again.
                                      throw std::runtime_error("label is gone");
                                  },
                                  1, 1);
    float x = 0;
    int completions = 0;
    FloatTo(x, 1, 0.5f).OnComplete([&] {
        ++completions;
        throw std::runtime_error("boom");
    });
    float after = 0;
    // Made last and due on the same frame as the throwing callback, so it finishes only if that
    // exception stays inside its own tween.
    FloatTo(after, 1, 0.5f);
    Frames(40);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(tweens.IsActive(bad));
    EXPECT_TRUE(LogHas(*g, "setting its value failed: label is gone"));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(LogHas(*g, "its completion callback failed: boom"));
    EXPECT_EQ(after, 1.0f) << "later tweens in the same pass still ran";
}

TEST_F(TweenTest, FromToStartsFromTheGivenValue) {
    Color c = Color::White();
    // A fade that runs from 1 to 0 whatever the current alpha.
    c.a = 0.3f;
    // FromTo takes no getter, so the alpha of 0.3 plays no part: halfway from 1 to 0 is 0.5, where
    // starting at 0.3 would give 0.15.
    tweens.FromTo<Color>([&](Color v) { c = v; }, Color{1, 1, 1, 1}, Color{1, 1, 1, 0}, 0.5f)
        .SetEase(Ease::Linear);
    Frames(15);
    EXPECT_NEAR(c.a, 0.5f, 1e-4f);
    Frames(15);
    EXPECT_EQ(c, (Color{1, 1, 1, 0}));
}

TEST(TweenGames, EachGameAdvancesOnlyItsOwnTweens) {
    auto a = MakeGame("a");
    auto b = MakeGame("b");
    float x = 0, y = 0;
    a->Get<TweenManager>().To<float>([&] { return x; }, [&](float v) { x = v; }, 1, 0.5f);
    b->Get<TweenManager>().To<float>([&] { return y; }, [&](float v) { y = v; }, 1, 0.5f);
    // Only the first game is ticked. The second game's tween must stay at 0 and active, which a
    // state shared between managers would break.
    for (int i = 0; i < 30; ++i) a->Tick(kFrame);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(b->Get<TweenManager>().ActiveCount(), 1u);
}

}  // namespace
}  // namespace kx::test
