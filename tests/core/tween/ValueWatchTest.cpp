/*
 * Checks watches that read a source function once in each frame and call a handler when the value
 * differs from the last one seen. The fixture makes a game with one owner object; tests subscribe
 * through ValueWatch, change captured locals between ticks and count the handler calls. A watch
 * ends when its owner is destroyed, when it is disposed, or when its source or handler throws, and
 * its handle then goes inactive. Since reading happens in the frame pass, nothing is seen until a
 * tick follows the subscription or the change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/tween/ValueWatch.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx::test {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

// g comes before watches because the reference is taken from it during construction. The owner's
// Recorder gives tests a component id to use as an owner besides the object's id.
struct ValueWatchTest : ::testing::Test {
    std::unique_ptr<Game> g = MakeGame();
    ValueWatch& watches = g->Get<ValueWatch>();
    GameObject* owner = nullptr;

    void SetUp() override {
        ASSERT_TRUE(LoadScene(*g, R"({"objects":[
            {"name":"owner","components":[{"type":"Recorder"}]},{"name":"other"}]})"));
        owner = g->FindObject("owner");
        ASSERT_TRUE(owner);
        Frames(1);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) g->Tick(kFrame);
    }
};

TEST_F(ValueWatchTest, FiresOnFirstObservationAndThenOnlyOnChanges) {
    int count = 3;
    std::vector<int> seen;
    watches.Watch<int>(
        owner->Id(), [&] { return count; }, [&](const int& v) { seen.push_back(v); });
    EXPECT_TRUE(seen.empty()) << "read in the frame pass, not while subscribing";
    Frames(1);
    EXPECT_EQ(seen, (std::vector<int>{3}));
    Frames(5);
    EXPECT_EQ(seen, (std::vector<int>{3})) << "an unchanged value is not reported again";
    // The comparison is with the last value seen, not with all earlier ones, so going from 3 to 4
    // and back to 3 reports 3 a second time.
    count = 4;
    Frames(1);
    count = 3;
    Frames(1);
    count = 7;
    count = 3;  // changed and back within one frame: nothing to see
    Frames(3);
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 3}));
}

TEST_F(ValueWatchTest, ReadsTheSourceOncePerFrame) {
    int reads = 0;
    // The source returns a new number on each call, so the handler runs each frame too. Reading
    // again to get the handler's argument would give 20 reads instead of 10.
    watches.Watch(
        owner->Id(), [&] { return ++reads; }, [](const int&) {});
    Frames(10);
    EXPECT_EQ(reads, 10);
}

TEST_F(ValueWatchTest, ValueTypesCompareByValue) {
    // The speed label: a float read every frame, shown only when it changes.
    float speed = 0;
    std::string label = "road";
    Vec3 where{};
    int speedCalls = 0, labelCalls = 0, whereCalls = 0;
    watches.Watch(
        owner->Id(), [&] { return speed; }, [&](const float&) { ++speedCalls; });
    watches.Watch(
        owner->Id(), [&] { return label; }, [&](const std::string&) { ++labelCalls; });
    watches.Watch<Vec3>(
        owner->Id(), [&] { return where; }, [&](const Vec3&) { ++whereCalls; });
    Frames(1);
    // NaN is unequal to itself, so a plain comparison would report it in each of the next 5
    // frames. The expected total is 2: the first observation of 0, then the change to NaN.
    speed = std::nanf("");
    label = std::string("ro") + "ad";  // a new string with the same text
    where = Vec3{0, 0, 0};
    Frames(5);
    EXPECT_EQ(speedCalls, 2) << "a NaN that stays NaN is one change, not one per frame";
    EXPECT_EQ(labelCalls, 1);
    EXPECT_EQ(whereCalls, 1);
    where.y = 1;
    speed = 12.5f;
    Frames(1);
    // Leaving NaN for 12.5 counts as a change again, which makes the third call.
    EXPECT_EQ(speedCalls, 3);
    EXPECT_EQ(whereCalls, 2);
}

TEST_F(ValueWatchTest, StopsQuietlyWithItsOwner) {
    struct Case {
        const char* name;
        bool ownerIsComponent;
    };
    // An object's id and a component's id both have to end the watch, although in both cases it is
    // the object that gets destroyed.
    for (const Case c : {Case{"game object owner", false}, Case{"component owner", true}}) {
        SCOPED_TRACE(c.name);
        GameObject* o = g->CreateObject("watcher");
        Recorder* rec = o->AddComponent<Recorder>();
        ASSERT_TRUE(rec);
        int value = 1, calls = 0, reads = 0;
        Handle h = watches.Watch<int>(
            c.ownerIsComponent ? rec->Id() : o->Id(),
            [&] {
                ++reads;
                return value;
            },
            [&](const int&) { ++calls; });
        Frames(1);
        EXPECT_EQ(calls, 1);
        g->Destroy(o);
        Frames(1);  // still alive during this frame's pass
        // Taken after the frame in which the owner still existed, since the source may be read
        // once more in that frame.
        const int readsBefore = reads;
        // A new value would call the handler if the watch were still running, so calls staying at
        // 1 means something.
        value = 2;
        Frames(3);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(reads, readsBefore) << "the source may point into the destroyed owner";
        EXPECT_FALSE(watches.IsActive(h));
        // The watch has already ended with its owner; disposing of it again must change nothing,
        // as the final count of 0 confirms.
        watches.Dispose(h);
    }
    EXPECT_EQ(watches.ActiveCount(), 0u);
}

TEST_F(ValueWatchTest, DisposeStopsTheWatchAtOnceEvenFromAHandler) {
    int value = 0, first = 0, second = 0;
    // Both handles exist before the watches so that the first handler can capture them by
    // reference. They are filled in by the time it runs, because handlers wait for the frame pass.
    Handle a, b;
    a = watches.Watch<int>(
        owner->Id(), [&] { return value; },
        [&](const int&) {
            ++first;
            if (value == 1) {
                watches.Dispose(a);  // itself
                watches.Dispose(b);  // one later in the same pass
            }
        });
    b = watches.Watch<int>(
        owner->Id(), [&] { return value; }, [&](const int&) { ++second; });
    Frames(1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    value = 1;
    // The first handler sees 1 and disposes of both watches while its own call is still in
    // progress. The second, made later, has not had its turn yet and must lose it.
    Frames(1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1) << "disposed earlier in the same pass";
    value = 2;
    Frames(2);
    EXPECT_EQ(first, 2);
    EXPECT_FALSE(watches.IsActive(a));
    watches.Dispose(a);
    watches.Dispose(Handle{});
    EXPECT_EQ(watches.ActiveCount(), 0u);
}

// The slot index is reused with a new generation, so the old handle no longer matches and its
// Dispose must leave the new watch alone.
TEST_F(ValueWatchTest, AHandleKeptAfterItsWatchEndedNeverReachesTheNextWatchInItsSlot) {
    int value = 0, calls = 0;
    const Handle old = watches.Watch<int>(
        owner->Id(), [&] { return value; }, [](const int&) {});
    watches.Dispose(old);
    const Handle next = watches.Watch<int>(
        owner->Id(), [&] { return value; }, [&](const int&) { ++calls; });
    ASSERT_EQ(next.index, old.index) << "the freed slot is taken by the next watch";
    EXPECT_NE(next.generation, old.generation);
    watches.Dispose(old);
    EXPECT_FALSE(watches.IsActive(old));
    EXPECT_TRUE(watches.IsActive(next));
    Frames(1);
    value = 1;
    Frames(1);
    // Two calls are the first observation of 0 and the change to 1. A stale Dispose that got
    // through would leave 0.
    EXPECT_EQ(calls, 2);
}

TEST_F(ValueWatchTest, AHandlerMayStartANewWatchWhichIsReadFromTheNextFrame) {
    int value = 0;
    std::vector<std::string> calls;
    watches.Watch<int>(
        owner->Id(), [&] { return value; },
        [&](const int& v) {
            calls.push_back("outer " + std::to_string(v));
            // The condition keeps the outer handler from adding another inner watch when the value
            // becomes 5.
            if (v == 0)
                watches.Watch<int>(
                    owner->Id(), [&] { return value; },
                    [&](const int& w) { calls.push_back("inner " + std::to_string(w)); });
        });
    Frames(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer 0"}));
    // The value is still 0, so the outer watch is silent, while the inner one makes its first
    // observation.
    Frames(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer 0", "inner 0"}));
    value = 5;
    Frames(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer 0", "inner 0", "outer 5", "inner 5"}));
}

TEST_F(ValueWatchTest, AFailingSourceOrHandlerIsReportedAndEndsOnlyThatWatch) {
    int value = 0, good = 0;
    // Fails in the source, before any handler could be called. The next watch fails in its
    // handler, and both have to be caught separately from the healthy third one.
    Handle badSource = watches.Watch<int>(
        owner->Id(), []() -> int { throw std::runtime_error("no car"); }, [](const int&) {});
    Handle badHandler = watches.Watch<int>(
        owner->GetComponent<Recorder>()->Id(), [&] { return value; },
        [](const int&) { throw std::runtime_error("x"); });
    watches.Watch<int>(
        owner->Id(), [&] { return value; }, [&](const int&) { ++good; });
    Frames(1);
    EXPECT_TRUE(g->Logs().Contains("ValueWatch of 'owner' failed: no car; the watch is ended"));
    // The message names the component as well as the object when the owner is a component.
    EXPECT_TRUE(
        g->Logs().Contains("ValueWatch of Recorder on 'owner' failed: x; the watch is ended"));
    EXPECT_FALSE(watches.IsActive(badSource));
    EXPECT_FALSE(watches.IsActive(badHandler));
    value = 1;
    Frames(1);
    EXPECT_EQ(good, 2);
    EXPECT_EQ(watches.ActiveCount(), 1u);

    // Without a source there is nothing to read, so the request is refused at once with a log line
    // and an inactive handle.
    EXPECT_FALSE(watches.IsActive(watches.Watch<int>(owner->Id(), nullptr, [](const int&) {})));
    EXPECT_TRUE(
        g->Logs().Contains("ValueWatch: a watch needs both a source and a handler; none was made"));
}

TEST_F(ValueWatchTest, ANullOwnerLastsUntilDisposed) {
    int value = 0, calls = 0;
    // An empty id ties the watch to no object, so destroying the scene's owner leaves it running
    // until Dispose.
    Handle h = watches.Watch<int>(
        ObjectId{}, [&] { return value; }, [&](const int&) { ++calls; });
    g->Destroy(owner);
    Frames(2);
    value = 1;
    Frames(1);
    EXPECT_EQ(calls, 2);
    watches.Dispose(h);
    value = 2;
    Frames(1);
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kx::test
