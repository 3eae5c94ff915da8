/*
 * Calls operations and reads fields by name through the type registry, then checks that two games
 * keep separate state. Arguments arrive as text and are converted before the call; a wrong count
 * or an unreadable value makes Invoke return false and fill the error string. Each test builds its
 * own game and scene.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace kx::test {
namespace {

TEST(Registry, ActionsConvertArgumentsAndRejectBadOnes) {
    auto g = MakeGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[{"name":"o","components":[{"type":"Recorder"}]}]})"));
    auto* r = g->FindObject("o")->GetComponent<Recorder>();
    const TypeInfo* t = g->Types().Find("Recorder");
    ASSERT_NE(t, nullptr);
    std::string err;
    ASSERT_TRUE(t->FindOperation("Bump")->Invoke(*g, AccessorSelf(r), {{"4"}}, err)) << err;
    EXPECT_EQ(r->counter, 4);

    struct Case {
        const char* action;
        std::vector<ActionArg> args;
        const char* expect;
    };
    const Case bad[] = {
        {"Bump", {{"four"}}, "argument 1: expected an integer, found 'four'"},
        {"Bump", {{"1.5"}}, "expected an integer"},
        {"Bump", {}, "expected 1 argument(s), found 0"},
        {"SetLabel", {{"a"}, {"b"}}, "expected 1 argument(s), found 2"},
    };
    for (const Case& c : bad) {
        // Emptied for each case, so a message left by the previous one can't satisfy the search.
        err.clear();
        EXPECT_FALSE(t->FindOperation(c.action)->Invoke(*g, AccessorSelf(r), c.args, err));
        EXPECT_NE(err.find(c.expect), std::string::npos) << err;
    }
    // Still 4 from the valid call: a rejected call must not touch the component.
    EXPECT_EQ(r->counter, 4);

    ASSERT_TRUE(t->FindOperation("Shout")->isStatic);
    // A static operation works on no component, so null is passed as its self.
    ASSERT_TRUE(t->FindOperation("Shout")->Invoke(*g, nullptr, {{"hey"}}, err));
    EXPECT_TRUE(g->Logs().Contains("shout hey"));
}

TEST(Registry, InheritedFieldsWorkOnTheDerivedType) {
    auto g = MakeGame();
    ASSERT_TRUE(LoadScene(
        *g,
        R"({"objects":[{"name":"o","components":[{"type":"EarlyRecorder","fields":{"counter":9}}]}]})"));
    Component* c = g->FindComponentByTypeName("EarlyRecorder", false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Type().FindField("counter")->get(AccessorSelf(c)), Json(9));
    // The scene sets only counter, so offset is read with its default.
    EXPECT_EQ(c->Type().FindField("offset")->get(AccessorSelf(c))["y"], Json(0.0));
}

TEST(Registry, TwoGamesInOneProcessShareNothing) {
    auto a = MakeGame("a");
    auto b = MakeGame("b");
    // A type known only to this test, never registered: Get makes a game's instance on first use,
    // so b reads 0 after a was set to 5.
    struct Counter {
        int value = 0;
    };
    a->Get<Counter>().value = 5;
    EXPECT_EQ(b->Get<Counter>().value, 0);
    ASSERT_TRUE(
        LoadScene(*a, R"({"objects":[{"name":"only-in-a","components":[{"type":"Recorder"}]}]})"));
    ASSERT_TRUE(LoadScene(*b, R"({"objects":[]})"));
    EXPECT_NE(a->FindObject("only-in-a"), nullptr);
    EXPECT_EQ(b->FindObject("only-in-a"), nullptr);
    a->Tick(0.1f);
    EXPECT_EQ(b->Time().frameCount, 0u);
    EXPECT_EQ(b->Get<Journal>().calls.size(), 0u);
    a->Log("from a");
    // Both games must have drawn equally often before this point for the next comparison to hold.
    EXPECT_FALSE(b->Logs().Contains("from a"));
    // Same seed, same draws: runs repeat.
    EXPECT_EQ(a->RandomRange(0, 1000), b->RandomRange(0, 1000));
}

}  // namespace
}  // namespace kx::test
