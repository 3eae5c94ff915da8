#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/runtime/Event.h"
#include "core/runtime/internal/Lifecycle.h"

namespace kx {
namespace {

using test::Journal;

/// Owns the test event; only it can raise.
struct Announcer {
    Event<Announcer, int> changed;
    void Announce(int v) const { changed.Raise(v); }
    void Reset() { changed.Clear(); }
};

/// A listener component. Its handlers write to the component itself, so a call after it was freed
/// is a heap-use-after-free that the sanitizer build reports.
class Hearer : public Component {
    KX_COMPONENT_INLINE(Hearer, Component) {}
    std::string name = "h";
    int heard = 0;
    /// Run after hearing, to act on the event or on other listeners mid-raise.
    std::function<void()> then;

    void OnValue(int v) {
        heard += 1;
        GetGame().Get<Journal>().Add(name + ":" + std::to_string(v));
        if (then) then();
    }
    void OnOther(int v) {
        heard += 1;
        GetGame().Get<Journal>().Add(name + " other:" + std::to_string(v));
    }
};

/// An event owned by a component, so a listener can destroy the event along with its owner.
class Horn : public Component {
    KX_COMPONENT_INLINE(Horn, Component) {}
    Event<Horn> honked;
    void Honk() { honked.Raise(); }
};

/// Counts frames through the game's own hook, connected the way game components do it.
class FrameCounter : public Component {
    KX_COMPONENT_INLINE(FrameCounter, Component) {}
    void Awake() override { GetGame().OnFrameSystems().Connect(this, &FrameCounter::CountFrame); }
    void CountFrame() { GetGame().Get<Journal>().Add(Owner().Name() + " frame"); }
};

void RegisterEventTypes(TypeRegistry& reg) { reg.Register<Hearer, Horn, FrameCounter>(); }

class EventTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::LoadScene(*g, R"({"objects":[]})")); }
    Hearer* Make(const std::string& name) {
        auto* h = g->CreateObject(name)->AddComponent<Hearer>();
        h->name = name;
        return h;
    }
    std::vector<std::string>& Log() { return g->Get<Journal>().calls; }
    std::vector<std::string> TakeLog() { return std::exchange(Log(), {}); }

    std::unique_ptr<Game> g = test::MakeGame("main", {RegisterEventTypes});
    Announcer ann;
};

TEST_F(EventTest, RaisesInSubscriptionOrderAndOncePerIdentity) {
    ann.Announce(1);  // empty: nothing happens
    EXPECT_TRUE(ann.changed.Empty());
    Hearer* hud = Make("hud");
    Hearer* manager = Make("manager");
    const Connection first = ann.changed.Connect(hud, &Hearer::OnValue);
    ann.changed.Connect(manager, &Hearer::OnValue);
    Connection again = ann.changed.Connect(hud, &Hearer::OnValue);
    ann.changed.Connect(hud, [&](int v) { Log().push_back("hud fn:" + std::to_string(v)); });
    ann.changed.Connect(hud, [&](int) { Log().push_back("hud fn again"); });  // same tag 0
    ann.changed.Connect(
        hud, [&](int v) { Log().push_back("hud tag 1:" + std::to_string(v)); }, 1);
    ann.changed.Connect(hud, &Hearer::OnOther);
    EXPECT_EQ(ann.changed.Count(), 5u);
    ann.Announce(7);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"hud:7", "manager:7", "hud fn:7", "hud tag 1:7",
                                                   "hud other:7"}));

    // The same pair twice is one connection: ending it through either handle ends both.
    again.Disconnect();
    EXPECT_FALSE(first.Connected());
    ann.changed.Disconnect(hud, 1);
    ann.changed.Disconnect(manager, &Hearer::OnValue);
    ann.Announce(8);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"hud fn:8", "hud other:8"}));

    ann.changed.DisconnectAll(hud);
    EXPECT_TRUE(ann.changed.Empty());
    ann.Announce(9);
    EXPECT_TRUE(Log().empty());
}

TEST_F(EventTest, ListenersOfTwoGamesWithTheSameIdAreDistinct) {
    auto other = test::MakeGame("other", {RegisterEventTypes});
    ASSERT_TRUE(test::LoadScene(*other, R"({"objects":[]})"));
    Hearer* here = Make("here");
    auto* there = other->CreateObject("there")->AddComponent<Hearer>();
    ASSERT_EQ(here->Id(), there->Id()) << "the two games number their objects alike";
    ann.changed.Connect(here, &Hearer::OnValue);
    ann.changed.Connect(there, &Hearer::OnValue);
    EXPECT_EQ(ann.changed.Count(), 2u);
    ann.Announce(3);
    EXPECT_EQ(here->heard, 1);
    EXPECT_EQ(there->heard, 1);
    ann.Reset();
}

// How a listener goes before it would be called.
enum class Going {
    MarkedBefore,   // game.Destroy before the raise
    FlushedBefore,  // game.Destroy, then the end-of-frame flush, before the raise
    MarkedDuring,   // an earlier listener calls game.Destroy during the raise
    FreedDuring,    // an earlier listener frees its object at once during the raise
    ComponentOnly,  // an earlier listener destroys just the component during the raise
};

struct GoingCase {
    Going how;
    bool callable;  // connected as (object, callable) rather than (object, method)
    const char* label;
};

class DestroyedListener : public EventTest, public ::testing::WithParamInterface<GoingCase> {};

TEST_P(DestroyedListener, IsNeverCalled) {
    const GoingCase c = GetParam();
    Hearer* killer = Make("killer");
    Hearer* victim = Make("victim");
    Hearer* after = Make("after");
    ann.changed.Connect(killer, &Hearer::OnValue);
    Connection victimConnection;
    if (c.callable) {
        // The callable touches the component: calling it after the free is caught too.
        victimConnection = ann.changed.Connect(victim, [victim](int v) { victim->OnValue(v); });
    } else {
        victimConnection = ann.changed.Connect(victim, &Hearer::OnValue);
    }
    ann.changed.Connect(after, &Hearer::OnValue);
    GameObject& victimObject = victim->Owner();

    switch (c.how) {
        case Going::MarkedBefore:
            g->Destroy(&victimObject);
            break;
        case Going::FlushedBefore:
            g->Destroy(&victimObject);
            g->Tick(0.001f);
            ASSERT_EQ(g->FindObject("victim"), nullptr);
            break;
        case Going::MarkedDuring:
            killer->then = [&] { g->Destroy(&victimObject); };
            break;
        case Going::FreedDuring:
            killer->then = [&] { Lifecycle::DestroyNow(*g, victimObject); };
            break;
        case Going::ComponentOnly:
            killer->then = [&] { g->Destroy(victim); };
            break;
    }
    ann.Announce(1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"killer:1", "after:1"}));
    EXPECT_FALSE(victimConnection.Connected());
    EXPECT_EQ(ann.changed.Count(), 2u);

    // Through the end of the frame and after: the connection ended with its listener.
    killer->then = nullptr;
    g->Tick(0.001f);
    ann.Announce(2);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"killer:2", "after:2"}));
    EXPECT_EQ(ann.changed.Count(), 2u);
    victimConnection.Disconnect();  // harmless on an ended connection
}

INSTANTIATE_TEST_SUITE_P(
    Event, DestroyedListener,
    ::testing::Values(GoingCase{Going::MarkedBefore, false, "MarkedBefore"},
                      GoingCase{Going::FlushedBefore, false, "FlushedBefore"},
                      GoingCase{Going::MarkedDuring, false, "MarkedDuring"},
                      GoingCase{Going::FreedDuring, false, "FreedDuring"},
                      GoingCase{Going::ComponentOnly, false, "ComponentOnly"},
                      GoingCase{Going::MarkedBefore, true, "CallableMarkedBefore"},
                      GoingCase{Going::FlushedBefore, true, "CallableFlushedBefore"},
                      GoingCase{Going::MarkedDuring, true, "CallableMarkedDuring"},
                      GoingCase{Going::FreedDuring, true, "CallableFreedDuring"},
                      GoingCase{Going::ComponentOnly, true, "CallableComponentOnly"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(EventTest, AComponentOnTheGamesFrameHookStopsWithIt) {
    auto* counter = g->CreateObject("counter")->AddComponent<FrameCounter>();
    const size_t hooked = g->OnFrameSystems().Count();
    g->Tick(0.001f);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"counter frame"});
    g->Destroy(&counter->Owner());
    g->Tick(0.001f);  // marked: skipped this frame, freed at its end
    EXPECT_EQ(g->FindObject("counter"), nullptr);
    EXPECT_EQ(g->OnFrameSystems().Count(), hooked - 1);
    g->Tick(0.001f);  // the sanitizer build reports any call into the freed component
    EXPECT_TRUE(Log().empty());
}

TEST_F(EventTest, DisconnectingDuringARaiseUsesTheSnapshot) {
    Hearer* first = Make("first");
    Hearer* second = Make("second");
    Hearer* third = Make("third");
    ann.changed.Connect(first, &Hearer::OnValue);
    ann.changed.Connect(second, &Hearer::OnValue);
    ann.changed.Connect(third, &Hearer::OnValue);
    first->then = [&] { ann.changed.Disconnect(first, &Hearer::OnValue); };
    second->then = [&] { ann.changed.DisconnectAll(third); };
    ann.Announce(1);
    // The raise in progress still reaches everyone it started with...
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"first:1", "second:1", "third:1"}));
    // ...and the next one sees the disconnections.
    ann.Announce(2);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"second:2"}));
    EXPECT_EQ(ann.changed.Count(), 1u);
}

TEST_F(EventTest, ConnectingDuringARaiseWaitsForTheNextRaise) {
    Hearer* early = Make("early");
    Hearer* late = Make("late");
    ann.changed.Connect(early, &Hearer::OnValue);
    early->then = [&] { ann.changed.Connect(late, &Hearer::OnValue); };
    ann.Announce(1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"early:1"}));
    ann.Announce(2);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"early:2", "late:2"}));
}

TEST_F(EventTest, AScopedConnectionEndsWithItsScope) {
    std::vector<std::string> heard;
    auto listen = [&](const char* who) {
        return ann.changed.Connect(
            [&heard, who](int v) { heard.push_back(who + std::to_string(v)); });
    };
    {
        const ScopedConnection a = listen("a");
        ann.Announce(1);
    }
    ann.Announce(2);
    EXPECT_EQ(heard, std::vector<std::string>{"a1"});

    ScopedConnection moved;
    {
        ScopedConnection b = listen("b");
        moved = std::move(b);  // the moved-from one ends nothing when it goes
    }
    EXPECT_TRUE(moved.Connected());
    ann.Announce(3);
    moved = listen("c");  // assigning over ends the old connection
    ann.Announce(4);
    Connection kept = ScopedConnection(listen("d")).Release();
    ann.Announce(5);
    kept.Disconnect();
    moved.Disconnect();
    ann.Announce(6);
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b3", "c4", "c5", "d5"}));
    EXPECT_TRUE(ann.changed.Empty());
}

TEST_F(EventTest, AConnectionThatOutlivesItsEventIsHarmless) {
    Hearer* h = Make("h");
    Connection c;
    ScopedConnection scoped;
    {
        Announcer shortLived;
        c = shortLived.changed.Connect(h, &Hearer::OnValue);
        scoped = shortLived.changed.Connect([](int) {});
        EXPECT_TRUE(c.Connected());
        EXPECT_TRUE(scoped.Connected());
    }
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(scoped.Connected());
    c.Disconnect();
    scoped.Disconnect();
}

TEST_F(EventTest, AListenerMayDestroyTheEventItHears) {
    Horn* horn = g->CreateObject("horn")->AddComponent<Horn>();
    Hearer* first = Make("first");
    Hearer* second = Make("second");
    int fromFirst = 0, fromSecond = 0;
    horn->honked.Connect(first, [&] {
        ++fromFirst;
        Lifecycle::DestroyNow(*g, horn->Owner());  // the event goes with its owner, mid-raise
    });
    horn->honked.Connect(second, [&] { ++fromSecond; });
    // A dead listener too, so the raise has pruning to do after the event is gone.
    Hearer* gone = Make("gone");
    horn->honked.Connect(gone, [&] { ADD_FAILURE() << "a destroyed listener was called"; });
    g->Destroy(gone);
    horn->Honk();
    EXPECT_EQ(g->FindObject("horn"), nullptr);
    EXPECT_EQ(fromFirst, 1);
    EXPECT_EQ(fromSecond, 1) << "the raise in progress reaches everyone it started with";
}

TEST_F(EventTest, ConnectRefusesWhatItCannotCall) {
    Hearer unregistered;  // never added to a game: it has no id to check it by
    EXPECT_THROW(ann.changed.Connect(&unregistered, &Hearer::OnValue), std::invalid_argument);
    EXPECT_THROW(ann.changed.Connect(static_cast<Hearer*>(nullptr), &Hearer::OnValue),
                 std::invalid_argument);
    Hearer* h = Make("h");
    EXPECT_THROW(ann.changed.Connect(h, static_cast<void (Hearer::*)(int)>(nullptr)),
                 std::invalid_argument);
    EXPECT_THROW(ann.changed.Connect(h, std::function<void(int)>()), std::invalid_argument);
    EXPECT_THROW((void)ann.changed.Connect(std::function<void(int)>()), std::invalid_argument);
    EXPECT_TRUE(ann.changed.Empty());

    // A listener already on its way out would never be called: it is not connected at all.
    g->Destroy(h);
    EXPECT_FALSE(ann.changed.Connect(h, &Hearer::OnValue).Connected());
    EXPECT_TRUE(ann.changed.Empty());
}

TEST_F(EventTest, ClearEndsEveryConnection) {
    Hearer* h = Make("h");
    const Connection c = ann.changed.Connect(h, &Hearer::OnValue);
    const ScopedConnection s = ann.changed.Connect([](int) {});
    ann.Reset();
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(s.Connected());
    ann.Announce(1);
    EXPECT_EQ(h->heard, 0);
}

// Only the owner raises: outside it, Raise, the call operator and Clear are out of reach. The
// concepts are checked against a type whose Raise is public, so they are not false by mistake.
template <class E>
concept CanRaise = requires(const E& e) {
    e.Raise(1);
};
template <class E>
concept CanCall = requires(const E& e) {
    e(1);
};
template <class E>
concept CanClear = requires(E& e) {
    e.Clear();
};
template <class E>
concept CanConnect = requires(E& e, Hearer* h) {
    e.Connect(h, &Hearer::OnValue);
};
struct OpenEvent {
    void Raise(int) const {}
    void operator()(int) const {}
    void Clear() {}
};
static_assert(CanRaise<OpenEvent> && CanCall<OpenEvent> && CanClear<OpenEvent>);
static_assert(!CanRaise<Event<Announcer, int>>);
static_assert(!CanCall<Event<Announcer, int>>);
static_assert(!CanClear<Event<Announcer, int>>);
static_assert(CanConnect<Event<Announcer, int>>);

}  // namespace
}  // namespace kx
