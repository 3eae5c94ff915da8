/*
 * Runs coroutines and delayed calls on a Recorder and checks when they resume, what stops them and
 * what their handles mean afterwards. A routine runs at once up to its first wait, and later Ticks
 * resume it according to the kind of wait. Tasks end with their body, by handle, or when their
 * owner is deactivated or destroyed. The routines write to locals of the test through reference
 * parameters, so those locals must outlive the routine or at least its last resume.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace kx::test {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

struct Fixture : ::testing::Test {
    std::unique_ptr<Game> g = MakeGame();
    // Owned by the game and fetched anew in SetUp; it dangles once a test destroys the component
    // and ticks.
    Recorder* r = nullptr;
    void SetUp() override {
        ASSERT_TRUE(
            LoadScene(*g, R"({"objects":[{"name":"o","components":[{"type":"Recorder"}]}]})"));
        r = g->FindObject("o")->GetComponent<Recorder>();
        // Gets the first frame over with, so tests start from a component that is already running.
        g->Tick(kFrame);
    }
    /// Frames until `done` turns true (at most `limit`).
    int FramesUntil(const bool& done, int limit = 1000) {
        int n = 0;
        while (!done && n < limit) {
            g->Tick(kFrame);
            ++n;
        }
        return n;
    }
};

TEST_F(Fixture, NextFrameResumesInTheFollowingFrameNotTheSame) {
    std::vector<uint64_t> frames;
    // Data goes in as parameters, not captures: the coroutine frame keeps parameters, while the
    // lambda object is a temporary that is gone before the first resume.
    r->StartRoutine([](Game& game, std::vector<uint64_t>& out) -> Routine {
        out.push_back(game.Time().frameCount);
        co_await NextFrame{};
        out.push_back(game.Time().frameCount);
        co_await NextFrame{};
        out.push_back(game.Time().frameCount);
    }(*g, frames));
    ASSERT_EQ(frames.size(), 1u) << "a routine runs at once up to its first wait";
    g->Tick(kFrame);
    g->Tick(kFrame);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1], frames[0] + 1);
    EXPECT_EQ(frames[2], frames[0] + 2);
}

TEST_F(Fixture, NextFixedUpdateResumesAfterEachPhysicsStep) {
    int steps = 0;
    bool done = false;
    // Taken as a baseline because the Tick in SetUp may already have run a physics step.
    const uint64_t before = g->Time().fixedStepCount;
    r->StartRoutine([](int& n, bool& d) -> Routine {
        for (int i = 0; i < 5; ++i) {
            co_await NextFixedUpdate{};
            ++n;
        }
        d = true;
    }(steps, done));
    // 50 Hz steps under 60 Hz frames: five steps take about six frames.
    FramesUntil(done);
    EXPECT_EQ(steps, 5);
    // A frame is shorter than a step, so no frame holds two steps and the count stops at exactly
    // five when the flag is set.
    EXPECT_EQ(g->Time().fixedStepCount - before, 5u);
}

TEST_F(Fixture, TimedWaitsFollowTheirClocks) {
    struct Case {
        const char* name;
        float timeScale;
        bool realtime;
        float seconds;
        // For scaled waits this is seconds divided by the time scale: 1 s at 0.5 takes 2 s.
        // Realtime waits keep their length, even at scale 0.
        float expectRealSeconds;
    };
    const Case cases[] = {
        {"scaled at 1", 1.0f, false, 1.0f, 1.0f},
        {"scaled at 0.5 takes twice as long", 0.5f, false, 1.0f, 2.0f},
        {"realtime ignores time scale", 0.5f, true, 1.0f, 1.0f},
        {"realtime runs while paused", 0.0f, true, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        g->Time().timeScale = c.timeScale;
        bool done = false;
        auto make = [](bool rt, float s, bool& d) -> Routine {
            if (rt)
                co_await SecondsRealtime{s};
            else
                co_await Seconds{s};
            d = true;
        };
        r->StartRoutine(make(c.realtime, c.seconds, done));
        const int frames = FramesUntil(done);
        EXPECT_TRUE(done) << c.name;
        // The tolerance is one and a half frames: a wait of 1 s is 60 frames, and 59 to 61 pass.
        // This leaves room for rounding and for where in a frame the wait begins.
        EXPECT_NEAR(frames * kFrame, c.expectRealSeconds, 1.5f * kFrame) << c.name;
    }
    g->Time().timeScale = 1;
}

TEST_F(Fixture, UntilIsTestedOncePerFrame) {
    int tests = 0;
    bool open = false, done = false;
    r->StartRoutine([](int& t, bool& o, bool& d) -> Routine {
        // The predicate refers to the coroutine's parameters, which live in its frame and so stay
        // valid for as long as the wait lasts.
        co_await Until{[&] {
            ++t;
            return o;
        }};
        d = true;
    }(tests, open, done));
    for (int i = 0; i < 4; ++i) g->Tick(kFrame);
    // Four frames give four tests, so starting the routine doesn't test the predicate by itself.
    EXPECT_EQ(tests, 4);
    EXPECT_FALSE(done);
    open = true;
    // The fifth test holds, and the routine goes on within that same frame.
    g->Tick(kFrame);
    EXPECT_TRUE(done);
}

// A predicate too big for std::function's inline buffer (here five references) lives on the
// heap; it must be freed exactly once however the wait ends (ASan, or glibc, reports a second).
TEST_F(Fixture, AnUntilPredicateOnTheHeapIsFreedOnceHoweverTheWaitEnds) {
    enum class End { PredicateHolds, StoppedByHandle, OwnerDestroyed };
    const struct {
        const char* name;
        End end;
    } cases[] = {
        {"the predicate holds", End::PredicateHolds},
        {"stopped by handle while waiting", End::StoppedByHandle},
        {"owner destroyed while waiting", End::OwnerDestroyed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder* owner = g->CreateObject("waiter")->AddComponent<Recorder>();
        int tests = 0;
        bool open = false, done = false;
        const Handle h = owner->StartRoutine([](int& t, bool& o, bool& d) -> Routine {
            const int least = 1, most = 1000;
            int seen = 0;
            co_await Until{[&] {
                seen = ++t;
                return o && seen >= least && seen <= most;
            }};
            d = true;
        }(tests, open, done));
        // Leaves the routine suspended inside the wait with its predicate tested once; each case
        // then ends that wait in its own way.
        g->Tick(kFrame);
        EXPECT_EQ(tests, 1);
        switch (c.end) {
            case End::PredicateHolds:
                open = true;
                break;
            case End::StoppedByHandle:
                owner->StopRoutine(h);
                break;
            case End::OwnerDestroyed:
                g->Destroy(&owner->Owner());
                break;
        }
        // Covers both the resume of a predicate that now holds and the removal of a destroyed
        // owner at the end of the frame.
        g->Tick(kFrame);
        g->Tick(kFrame);
        EXPECT_EQ(done, c.end == End::PredicateHolds);
        EXPECT_FALSE(g->Routines().IsRunning(h));
        // In the third case the owner is already gone and its pointer must not be used again.
        if (c.end != End::OwnerDestroyed) g->Destroy(&owner->Owner());
        g->Tick(kFrame);
    }
}

// What g++ 12 would free twice inside a co_await is refused where it is written.
TEST(Routines, UntilRefusesAPredicateThatOwnsWhatItCaptures) {
    auto token = std::make_shared<int>(0);
    std::string name = "x";
    int n = 0;
    auto byReference = [&] { return n > 0 && !name.empty(); };
    auto member = [p = &n] { return *p > 0; };
    auto owningPointer = [token] { return *token > 0; };
    auto owningString = [name] { return name.empty(); };
    // Captures by reference like the first one, so its refusal comes from the return type: a
    // string doesn't convert to bool.
    auto notABool = [&] { return name; };
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_TRUE((std::is_constructible_v<Until, decltype(byReference)>));
    EXPECT_TRUE((std::is_constructible_v<Until, decltype(member)>));
    EXPECT_FALSE((std::is_constructible_v<Until, decltype(owningPointer)>));
    EXPECT_FALSE((std::is_constructible_v<Until, decltype(owningString)>));
    EXPECT_FALSE((std::is_constructible_v<Until, std::function<bool()>>));
    EXPECT_FALSE((std::is_constructible_v<Until, decltype(notABool)>));
}

TEST_F(Fixture, RoutinesStopWithTheirOwnerOrHandle) {
    int ticks = 0;
    // Never ends by itself, so it stops counting only when something stops it. It adds after the
    // wait, so starting it leaves the count unchanged.
    auto counting = [](int& n) -> Routine {
        for (;;) {
            co_await NextFrame{};
            ++n;
        }
    };
    Handle h = r->StartRoutine(counting(ticks));
    EXPECT_TRUE(g->Routines().IsRunning(h));
    g->Tick(kFrame);
    g->Tick(kFrame);
    EXPECT_EQ(ticks, 2);
    r->StopRoutine(h);
    EXPECT_FALSE(g->Routines().IsRunning(h));
    g->Tick(kFrame);
    EXPECT_EQ(ticks, 2);

    // Deactivating the object stops its routines.
    ticks = 0;
    r->StartRoutine(counting(ticks));
    // Comes before any Tick, so a single count afterwards would mean the routine outlived the
    // deactivation.
    r->Owner().SetActive(false);
    g->Tick(kFrame);
    EXPECT_EQ(ticks, 0);
    r->Owner().SetActive(true);

    // Destroying the owner stops them too; the frame's memory goes with it (checked by ASan).
    ticks = 0;
    r->StartRoutine(counting(ticks));
    g->Tick(kFrame);
    g->Destroy(&r->Owner());
    g->Tick(kFrame);
    g->Tick(kFrame);
    // One count comes from the frame before Destroy. A second is allowed because the owner stays
    // until the end of the frame in which it is destroyed.
    EXPECT_LE(ticks, 2);
    EXPECT_EQ(g->Routines().RunningCount(), 0u);
}

TEST_F(Fixture, AwaitingARoutineRunsItAsAChild) {
    std::vector<std::string> order;
    auto child = [](std::vector<std::string>& o) -> Routine {
        o.push_back("child start");
        co_await NextFrame{};
        o.push_back("child end");
    };
    r->StartRoutine([](std::vector<std::string>& o, auto childFn) -> Routine {
        o.push_back("parent start");
        // The child begins at once inside this await, and the parent continues in the frame where
        // the child ends, so one Tick completes both.
        co_await childFn(o);
        o.push_back("parent end");
    }(order, child));
    g->Tick(kFrame);
    EXPECT_EQ(order,
              (std::vector<std::string>{"parent start", "child start", "child end", "parent end"}));
}

TEST_F(Fixture, DelayedCallsRunOnceDueAndDieWithTheirOwner) {
    int calls = 0;
    r->Invoke([&] { ++calls; }, 0.1f);
    // Five frames are about 0.083 s, before the 0.1 s delay; three more reach about 0.133 s, past
    // it.
    for (int i = 0; i < 5; ++i) g->Tick(kFrame);
    EXPECT_EQ(calls, 0);
    for (int i = 0; i < 3; ++i) g->Tick(kFrame);
    EXPECT_EQ(calls, 1);
    r->Invoke([&] { ++calls; }, 0.1f);
    // Only the component is destroyed, not its object. The 20 frames after it, about 0.33 s, would
    // have been enough for the second call.
    g->Destroy(r);
    for (int i = 0; i < 20; ++i) g->Tick(kFrame);
    EXPECT_EQ(calls, 1);
}

TEST_F(Fixture, AHandleKeptAfterItsTaskEndedNeverReachesTheTaskInItsSlot) {
    int first = 0, second = 0;
    auto counting = [](int& n) -> Routine {
        for (;;) {
            co_await NextFrame{};
            ++n;
        }
    };
    struct Case {
        const char* name;
        bool delayedCall;  // the old task is a delayed call that ran, else a stopped routine
    };
    for (const Case c : {Case{"stopped routine", false}, Case{"delayed call that ran", true}}) {
        SCOPED_TRACE(c.name);
        first = second = 0;
        Handle old;
        if (c.delayedCall) {
            // Even with no delay the call is made by way of a Tick, after which its slot is free
            // again.
            old = r->Invoke([&] { ++first; }, 0);
            g->Tick(kFrame);
            EXPECT_EQ(first, 1);
        } else {
            old = r->StartRoutine(counting(first));
            r->StopRoutine(old);
        }
        EXPECT_FALSE(g->Routines().IsRunning(old));
        const Handle next = r->StartRoutine(counting(second));
        // Without this reuse the rest would prove nothing. Index alone would now confuse the two
        // tasks, and the generation tells them apart.
        ASSERT_EQ(next.index, old.index) << "the freed slot is taken by the next task";
        EXPECT_NE(next.generation, old.generation);
        // The old handle is tried with both ways of stopping a task, whichever kind it came from,
        // and neither may affect the newcomer.
        r->StopRoutine(old);
        r->CancelInvoke(old);
        EXPECT_TRUE(g->Routines().IsRunning(next));
        g->Tick(kFrame);
        EXPECT_EQ(second, 1) << "the stale handle stopped the newcomer";
        // Ends the endless routine before the next case reuses the counters.
        r->StopRoutine(next);
    }
}

TEST_F(Fixture, DelayedCallsAreCancelledByHandleOrOwnerEvenFromAnEarlierCallOfTheSameFrame) {
    struct Case {
        const char* name;
        bool allOfTheOwner;  // CancelInvokes() rather than CancelInvoke(handle)
        std::vector<std::string> made;
    };
    const Case cases[] = {
        {"by handle", false, {"first", "kept", "other owner"}},
        {"all of the owner's", true, {"first", "other owner"}},
    };
    // A second component on the same object, so cancelling everything of one owner is shown to go
    // by component and not by object.
    Recorder* other = r->Owner().AddComponent<Recorder>();
    ASSERT_NE(other, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        // Declared ahead of the first call, which captures it by reference and reads it only when
        // it runs, after the handle has been assigned below.
        Handle doomed;
        r->Invoke(
            [&] {
                calls.push_back("first");
                // Both are due in this frame, after this call.
                if (c.allOfTheOwner)
                    r->CancelInvokes();
                else
                    r->CancelInvoke(doomed);
            },
            0.05f);
        doomed = r->Invoke([&] { calls.push_back("doomed"); }, 0.06f);
        const Handle kept = r->Invoke([&] { calls.push_back("kept"); }, 0.07f);
        other->Invoke([&] { calls.push_back("other owner"); }, 0.08f);
        // Due earliest of all but cancelled before the frame, so it must not show up in the list.
        const Handle cancelled = r->Invoke([&] { calls.push_back("cancelled"); }, 0.01f);
        EXPECT_TRUE(g->Routines().IsRunning(kept)) << "a delayed call runs until it is made";
        r->CancelInvoke(cancelled);
        EXPECT_FALSE(g->Routines().IsRunning(cancelled));
        // One frame of 0.1 s makes the calls at 0.05, 0.06, 0.07 and 0.08 s due together, in that
        // order. The first can therefore cancel calls that the same frame would have made next.
        g->Tick(0.1f);
        EXPECT_EQ(calls, c.made);
        EXPECT_FALSE(g->Routines().IsRunning(kept));
        EXPECT_FALSE(g->Routines().IsRunning(doomed));
    }
}

TEST_F(Fixture, StartRoutineRefusesWhatCannotRunOne) {
    struct Case {
        const char* name;
        // Puts the component into the state that must be refused. Destruction is deferred, so the
        // pointer is still usable for the StartRoutine call that follows.
        std::function<void(Recorder&)> prepare;
        const char* said;
    };
    const Case cases[] = {
        {"inactive object", [](Recorder& c) { c.Owner().SetActive(false); },
         "Routine could not be started: o is inactive"},
        {"component being destroyed", [&](Recorder& c) { g->Destroy(&c); },
         "Routine could not be started: o is being destroyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes earlier messages, so the text searched for must come from this case.
        g->Logs().Clear();
        GameObject* o = g->CreateObject("o");
        Recorder* rec = o->AddComponent<Recorder>();
        ASSERT_NE(rec, nullptr);
        c.prepare(*rec);
        bool ran = false;
        // The flag is set before any wait, so a routine that was started would set it at once.
        // Calling the lambda only creates the routine; its body must not begin until StartRoutine
        // accepts it.
        const Handle h = rec->StartRoutine([](bool& flag) -> Routine {
            flag = true;
            co_return;
        }(ran));
        EXPECT_TRUE(h.IsNull());
        EXPECT_FALSE(ran);
        EXPECT_TRUE(g->Logs().Contains(c.said));
        g->Destroy(o);
        g->Tick(kFrame);
    }
}

TEST(Routines, AComponentOnNoGameObjectSaysSoInsteadOfStartingTasks) {
    // Built directly, without a game or an object, so there is no game log to write to and the
    // complaints are read from stderr instead.
    Recorder loose;
    bool ran = false;
    ::testing::internal::CaptureStderr();
    const Handle routine = loose.StartRoutine([](bool& flag) -> Routine {
        flag = true;
        co_return;
    }(ran));
    const Handle call = loose.Invoke([&] { ran = true; }, 0);
    // The handles are null here, and stopping or cancelling with them must also cope with there
    // being no game.
    loose.StopRoutine(routine);
    loose.CancelInvoke(call);
    // Ends the capture before the checks.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(routine.IsNull());
    EXPECT_TRUE(call.IsNull());
    EXPECT_FALSE(ran);
    EXPECT_NE(said.find("StartRoutine: the component is on no game object"), std::string::npos)
        << said;
    EXPECT_NE(said.find("Invoke: the component is on no game object"), std::string::npos) << said;
}

TEST_F(Fixture, ARoutineThatThrowsIsReportedAndStopped) {
    r->StartRoutine([]() -> Routine {
        // With the wait in front, the exception is thrown during Tick rather than inside
        // StartRoutine.
        co_await NextFrame{};
        throw std::runtime_error("bad wait");
    }());
    g->Tick(kFrame);
    EXPECT_TRUE(g->Logs().Contains("routine failed: bad wait"));
    // The failed routine is removed, not left waiting for another frame.
    EXPECT_EQ(g->Routines().RunningCount(), 0u);
}

}  // namespace
}  // namespace kx::test
