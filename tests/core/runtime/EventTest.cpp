#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/Event.h"

namespace kx {
namespace {

struct Listener {
    std::vector<std::string>* log;
    std::string name;
    Event<int>* ev = nullptr;
    void OnValue(int v) { log->push_back(name + ":" + std::to_string(v)); }
    void RemoveSelf(int v) {
        log->push_back(name + " leaves");
        ev->Remove(this, &Listener::RemoveSelf);
    }
    void RemoveOther(int) { ev->Remove(other, &Listener::OnValue); }
    Listener* other = nullptr;
};

TEST(Event, RaisesInSubscriptionOrderAndOncePerIdentity) {
    std::vector<std::string> log;
    Event<int> ev;
    ev.Raise(1);  // empty: nothing happens
    Listener hud{&log, "hud"}, manager{&log, "manager"};
    ev.Add(&hud, &Listener::OnValue);
    ev.Add(&manager, &Listener::OnValue);
    ev.Add(&hud, &Listener::OnValue);  // the same pair again is still one subscription
    EXPECT_EQ(ev.Count(), 2u);
    ev.Raise(7);
    EXPECT_EQ(log, (std::vector<std::string>{"hud:7", "manager:7"}));

    ev.Remove(&hud, &Listener::OnValue);
    log.clear();
    ev.Raise(8);
    EXPECT_EQ(log, (std::vector<std::string>{"manager:8"}));
    ev.Clear();
    EXPECT_TRUE(ev.Empty());
}

TEST(Event, SameOwnerDifferentHandlersAreDistinct) {
    std::vector<std::string> log;
    Event<int> ev;
    Listener a{&log, "a"};
    a.ev = &ev;
    ev.Add(&a, &Listener::OnValue);
    ev.Add(&a, &Listener::RemoveSelf);
    EXPECT_EQ(ev.Count(), 2u);
    ev.Remove(&a, &Listener::RemoveSelf);
    EXPECT_EQ(ev.Count(), 1u);
}

TEST(Event, RemovalDuringARaiseUsesTheSnapshot) {
    std::vector<std::string> log;
    Event<int> ev;
    Listener first{&log, "first"}, second{&log, "second"}, third{&log, "third"};
    first.ev = &ev;
    second.ev = &ev;
    second.other = &third;
    ev.Add(&first, &Listener::RemoveSelf);
    ev.Add(&second, &Listener::RemoveOther);
    ev.Add(&third, &Listener::OnValue);
    ev.Raise(1);
    // The raise in progress still reaches everyone it started with...
    EXPECT_EQ(log, (std::vector<std::string>{"first leaves", "third:1"}));
    // ...and the next one sees the removals.
    log.clear();
    ev.Raise(2);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ev.Count(), 1u);
}

TEST(Event, AddedDuringARaiseWaitsForTheNextRaise) {
    Event<> ev;
    int late = 0;
    int owner = 0, lateOwner = 0;
    ev.Add(&owner, [&] { ev.Add(&lateOwner, [&] { ++late; }); });
    ev.Raise();
    EXPECT_EQ(late, 0);
    ev.Raise();
    EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace kx
