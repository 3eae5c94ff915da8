/*
 * Checks the rule that ties toggles in a group together: turning one on turns the other active
 * members off, and the last one may go off only if the group allows it. Layouts are built from a
 * template, and listeners and a binding write to one shared journal, so a test can compare the
 * order of events as well as the final states. Groups settle their starting state on the first
 * tick, so the loader runs one before a test acts.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "core/ui/Image.h"
#include "core/ui/Toggle.h"
#include "core/ui/ToggleGroup.h"

namespace kx::uitest {
namespace {

// Toggle C has no isOn field and starts off. Loose names no group and starts on, which lets a test
// show that the group leaves it alone.
std::string GroupLayout(bool allowSwitchOff, bool aOn, bool bOn) {
    std::string s = R"({"objects":[{"name":"Game","components":[{"type":"Probe"}]},
      {"name":"Options","components":[{"type":"ToggleGroup","fields":{"allowSwitchOff":ALLOW}}],
       "children":[
        {"name":"A","components":[{"type":"Toggle","fields":{"group":"Options","isOn":A_ON}}]},
        {"name":"B","components":[{"type":"Toggle","fields":{"group":"Options","isOn":B_ON,
           "graphic":"Options/B/Check",
           "onValueChangedActions":[{"action":"Probe.Flag","dynamic":true}]}}],
         "children":[{"name":"Check","components":[{"type":"Image"}]}]},
        {"name":"C","components":[{"type":"Toggle","fields":{"group":"Options"}}]}]},
      {"name":"Loose","components":[{"type":"Toggle","fields":{"isOn":true}}]}]})";
    auto put = [&](const std::string& key, bool v) {
        // Replaces the first match only, so each placeholder must occur once. A missing one makes
        // find return npos, and replace then throws.
        s.replace(s.find(key), key.size(), v ? "true" : "false");
    };
    put("ALLOW", allowSwitchOff);
    put("A_ON", aOn);
    put("B_ON", bOn);
    return s;
}

class ToggleGroupTest : public ::testing::Test {
protected:
    void Load(bool allowSwitchOff, bool aOn, bool bOn) {
        ASSERT_EQ(LoadUi(*g, GroupLayout(allowSwitchOff, aOn, bOn)), "");
        for (const char* n : {"A", "B", "C"}) {
            Toggle* t = Get<Toggle>(*g, std::string("Options/") + n);
            // Connected before the tick, so a change raised while the group settles would land in
            // the journal. The name is captured as a pointer, which is fine because it points to a
            // string literal.
            listening.push_back(t->onValueChanged.Connect([this, n](bool on) {
                J(*g).calls.push_back(std::string(n) + (on ? "=on" : "=off"));
            }));
        }
        g->Tick(0.02f);  // groups settle on start
    }
    Toggle* T(const char* n) { return Get<Toggle>(*g, std::string("Options/") + n); }
    // One digit per toggle in the order A, B, C: 010 means that only B is on.
    std::string States() {
        return std::string(T("A")->isOn ? "1" : "0") + (T("B")->isOn ? "1" : "0") +
               (T("C")->isOn ? "1" : "0");
    }
    std::unique_ptr<Game> g = MakeUiGame();
    std::vector<ScopedConnection> listening;
};

TEST_F(ToggleGroupTest, TurningOneOnTurnsTheOthersOffAndTheyHearItFirst) {
    Load(false, true, false);
    EXPECT_EQ(States(), "100");
    // Asks for a given state, whereas Press further down flips the current one.
    ASSERT_TRUE(T("B")->PressAs(true));
    EXPECT_EQ(States(), "010");
    // The dynamic binding got the new state, before B's code listener.
    EXPECT_EQ(J(*g).calls, (std::vector<std::string>{"A=off", "Game:Flag true", "B=on"}));
    EXPECT_TRUE(Get<Image>(*g, "Options/B/Check")->IsEnabled());
    // A toggle outside the group is left alone.
    EXPECT_TRUE(Get<Toggle>(*g, "Loose")->isOn);

    J(*g).calls.clear();
    ASSERT_TRUE(T("C")->Press());
    EXPECT_EQ(States(), "001");
    // B now goes off, and its binding and listener both run before C reports that it is on.
    EXPECT_EQ(J(*g).calls, (std::vector<std::string>{"Game:Flag false", "B=off", "C=on"}));
    EXPECT_FALSE(Get<Image>(*g, "Options/B/Check")->IsEnabled());
}

TEST_F(ToggleGroupTest, TheLastToggleOnStaysOnUnlessTheGroupAllowsSwitchingOff) {
    Load(false, true, false);
    // The press counts as handled although the group refuses the change, so the result alone does
    // not tell whether the state moved.
    EXPECT_TRUE(T("A")->PressAs(false));
    EXPECT_EQ(States(), "100");
    EXPECT_TRUE(J(*g).calls.empty()) << "a refused change raises nothing";

    auto* group = Get<ToggleGroup>(*g, "Options");
    // Takes effect on the next press, without a reload or a tick.
    group->allowSwitchOff = true;
    T("A")->PressAs(false);
    EXPECT_EQ(States(), "000");
    EXPECT_EQ(J(*g).calls, (std::vector<std::string>{"A=off"}));
    EXPECT_FALSE(group->AnyTogglesOn());
}

TEST_F(ToggleGroupTest, StartLeavesExactlyOneOnWhenTheGroupMayNotBeEmpty) {
    struct Case {
        bool allowSwitchOff, aOn, bOn;
        const char* expect;
    };
    // With no empty state allowed, A wins both when A and B start on and when none does. With it
    // allowed, the authored states stand.
    for (const Case& c : {Case{false, true, true, "100"}, Case{false, false, false, "100"},
                          Case{true, false, false, "000"}, Case{true, false, true, "010"}}) {
        g = MakeUiGame();
        Load(c.allowSwitchOff, c.aOn, c.bOn);
        EXPECT_EQ(States(), c.expect) << c.allowSwitchOff << c.aOn << c.bOn;
        EXPECT_TRUE(J(*g).calls.empty()) << "the initial state raises nothing";
    }
}

TEST_F(ToggleGroupTest, OnlyActiveMembersCountAndAPressNeedsAnInteractableToggle) {
    Load(true, false, false);
    // C is switched on and then hidden, so turning A on does not reach it and both end up on.
    T("C")->SetIsOnWithoutNotify(true);
    g->FindObject("Options/C")->SetActive(false);
    ASSERT_TRUE(T("A")->PressAs(true));
    EXPECT_EQ(States(), "101") << "a hidden member keeps its state";

    T("B")->interactable = false;
    // Returns false here, unlike a press that only the group's rule refuses.
    EXPECT_FALSE(T("B")->PressAs(true));
    EXPECT_EQ(States(), "101");

    // Moving a toggle out of the group frees it from the group's rule.
    T("B")->interactable = true;
    T("B")->SetGroup(nullptr);
    T("B")->PressAs(true);
    EXPECT_EQ(States(), "111");
    // Only A is left: B has moved out and C is inactive.
    EXPECT_EQ(Get<ToggleGroup>(*g, "Options")->Members().size(), 1u);
}

TEST_F(ToggleGroupTest, SetWithoutNotifyChangesStateSilently) {
    Load(false, true, false);
    T("B")->SetIsOnWithoutNotify(true);
    // Silent does not mean outside the rule: A was still turned off, only without an event.
    EXPECT_EQ(States(), "010");
    EXPECT_TRUE(J(*g).calls.empty());
    // Empties the group even though it does not allow switching off, and this time B's events are
    // raised.
    Get<ToggleGroup>(*g, "Options")->SetAllTogglesOff();
    EXPECT_EQ(States(), "000");
    EXPECT_EQ(J(*g).calls, (std::vector<std::string>{"Game:Flag false", "B=off"}));
}

}  // namespace
}  // namespace kx::uitest
