/*
 * Checks what happens when a button is pressed: bindings written in the layout data run first,
 * then listeners connected in code. The tests load small JSON layouts, press controls directly or
 * through pointer dispatch, and compare the journal that the Probe component fills, the log, or
 * the error text from the load. Mistakes that can be seen from the data fail the load with a path
 * to the faulty spot, while failures during a press are logged and leave the other bindings
 * running. The same operations can be called by name through CallAction, and a control that
 * triggers itself is stopped.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "core/ui/ActionBinding.h"
#include "core/ui/Button.h"
#include "core/ui/CanvasGroup.h"
#include "core/ui/InputField.h"

namespace kx::uitest {
namespace {

// A menu with a game component, a good button, and buttons that must refuse a press.
constexpr const char* kMenu = R"({"objects":[
  {"name":"Game","components":[{"type":"Probe"}]},
  {"name":"Canvas","components":[{"type":"Canvas"},{"type":"RectTransform"}],"children":[
    {"name":"Play","components":[{"type":"RectTransform"},{"type":"Button",
      "fields":{"onClickActions":[
        {"action":"Probe.Ping"},
        {"action":"Probe.Show","args":["garage",true],"target":"Other"},
        {"action":"Probe.Announce","args":["go"]}]}}]},
    {"name":"Locked","components":[{"type":"Button","fields":{"interactable":false,
        "onClickActions":[{"action":"Probe.Ping"}]}}]},
    {"name":"Switched","components":[{"type":"Button","enabled":false,
        "fields":{"onClickActions":[{"action":"Probe.Ping"}]}}]},
    {"name":"Hidden","active":false,"children":[
      {"name":"Inside","components":[{"type":"Button",
        "fields":{"onClickActions":[{"action":"Probe.Ping"}]}}]}]},
    {"name":"Frozen","components":[{"type":"CanvasGroup","fields":{"interactable":false}}],
      "children":[
      {"name":"Row","children":[
        {"name":"Deep","components":[{"type":"Button",
          "fields":{"onClickActions":[{"action":"Probe.Ping"}]}}]}]}]}]},
  {"name":"Other","components":[{"type":"Probe"}]}]})";

// The game is a member, so it exists before SetUp loads the menu into it, and each test starts
// with its own copy and an untouched journal.
class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(LoadUi(*g, kMenu), ""); }
    std::unique_ptr<Game> g = MakeUiGame();
};

TEST_F(ButtonTest, PressRunsAuthoredBindingsThenCodeListeners) {
    auto* play = Get<Button>(*g, "Canvas/Play");
    const ScopedConnection code = play->onClick.Connect([this] { J(*g).calls.push_back("code"); });
    ASSERT_TRUE(play->Press());
    // No target: the first active Probe; a target: that object's Probe; static: no instance.
    EXPECT_EQ(J(*g).calls, (std::vector<std::string>{"Game:Ping", "Other:Show garage on",
                                                     "Announce go", "code"}));
}

TEST_F(ButtonTest, PressIsRefusedUnlessActiveEnabledAndInteractable) {
    // Each path is refused for a different reason: the button's own interactable flag, a disabled
    // component, an inactive parent, and a CanvasGroup two levels above the button.
    for (const char* path :
         {"Canvas/Locked", "Canvas/Switched", "Canvas/Hidden/Inside", "Canvas/Frozen/Row/Deep"}) {
        auto* b = Get<Button>(*g, path);
        bool heard = false;
        // Listeners connected in code must stay silent as well; checking the journal alone would
        // cover just the authored bindings.
        const ScopedConnection listening = b->onClick.Connect([&] { heard = true; });
        EXPECT_FALSE(b->Press()) << path;
        EXPECT_FALSE(heard) << path;
    }
    EXPECT_TRUE(J(*g).calls.empty());

    // Each refusal lifts with its cause.
    Get<Button>(*g, "Canvas/Locked")->SetInteractable(true);
    Get<Button>(*g, "Canvas/Switched")->SetEnabled(true);
    g->FindObject("Canvas/Hidden", true)->SetActive(true);
    Get<CanvasGroup>(*g, "Canvas/Frozen")->interactable = true;
    for (const char* path :
         {"Canvas/Locked", "Canvas/Switched", "Canvas/Hidden/Inside", "Canvas/Frozen/Row/Deep"})
        EXPECT_TRUE(Get<Button>(*g, path)->Press()) << path;
    // Each of the four buttons has a single Ping binding, so one accepted press apiece adds up to
    // 4.
    EXPECT_EQ(J(*g).calls.size(), 4u);
}

TEST_F(ButtonTest, ClickReachesTheButtonThroughPointerDispatch) {
    ASSERT_TRUE(DispatchPointerClick(*g->FindObject("Canvas/Play")));
    // Play has three bindings, so one click makes three entries. The click on Locked below must
    // leave that number as it is.
    EXPECT_EQ(J(*g).calls.size(), 3u);
    // The pointer is refused like any press.
    DispatchPointerClick(*g->FindObject("Canvas/Locked"));
    EXPECT_EQ(J(*g).calls.size(), 3u);
}

TEST(ButtonBindings, AWrongBindingIsALoadErrorNamingTheFileAndPath) {
    // binding is put into the layout as it stands, and error is the text expected right after the
    // path of the onClickActions field, beginning with the index of the binding in its list.
    struct Case {
        const char* binding;
        const char* error;
    };
    // These bindings are well formed but don't fit the classes or the scene. A dynamic binding
    // takes its last argument from the event, so it adds one to the count: Ping takes 0 and is
    // given 1.
    const Case cases[] = {
        {R"({"action":"Nope.Ping"})", "/0/action: unknown class 'Nope'"},
        {R"({"action":"Probe.Nope"})", "/0/action: Probe has no operation 'Nope' (it has Ping"},
        {R"({"action":"Probe.Ping","target":"Missing"})",
         "/0/target: no object at path 'Missing' (say \"runtimeTarget\": true"},
        {R"({"action":"Probe.Ping","target":"Canvas"})", "/0/target: object 'Canvas' has no Probe"},
        {R"({"action":"Probe.Show","args":["x"]})",
         "/0/args: Probe.Show takes 2 argument(s), the binding gives 1"},
        {R"({"action":"Probe.Show","args":["x","maybe"]})",
         "/0/args/1: bool expected: expected true or false, found 'maybe'"},
        {R"({"action":"Probe.Ping","dynamic":true})",
         "/0/args: Probe.Ping takes 0 argument(s), the binding gives 1 (the last one from the "
         "event)"},
        {R"({"action":"Probe.Announce","args":["x"],"target":"Canvas"})",
         "/0/target: Probe.Announce is class-wide and takes no target"},
    };
    for (const Case& c : cases) {
        auto g = MakeUiGame();
        // The bad button is the first child of the second object, which gives the path
        // /objects/1/children/0 used in the check.
        const std::string err = LoadUi(*g, std::string(R"({"objects":[
          {"name":"Game","components":[{"type":"Probe"}]},
          {"name":"Canvas","children":[{"name":"Bad","components":[{"type":"Button",
            "fields":{"onClickActions":[)") + c.binding +
                                               "]}}]}]}]}");
        EXPECT_NE(err.find("layout.json: /objects/1/children/0/components/0/fields/onClickActions" +
                           std::string(c.error)),
                  std::string::npos)
            << err;
        // Canvas itself has nothing wrong with it, so its absence shows that the bindings are
        // checked before objects are kept.
        EXPECT_EQ(g->FindObject("Canvas", true), nullptr) << "nothing of a bad file is built";
    }
}

TEST(ButtonBindings, AtRunTimeAFailingBindingIsLoggedAndTheOthersStillRun) {
    auto g = MakeUiGame();
    // The second binding names an object that doesn't exist yet. Its runtimeTarget flag lets the
    // load accept that and leaves the lookup to the press.
    ASSERT_EQ(LoadUi(*g, R"({"objects":[
      {"name":"Game","components":[{"type":"Probe"}]},
      {"name":"Canvas","children":[{"name":"B","components":[{"type":"Button",
        "fields":{"onClickActions":[
        {"action":"Probe.Explode"},
        {"action":"Probe.Ping","target":"Later","runtimeTarget":true},
        {"action":"Probe.Ping"}]}}]}]}]})"),
              "");
    Button* b = Get<Button>(*g, "Canvas/B");
    // Two presses tell the two kinds of failure apart: the exception is logged both times, the
    // missing target once. Ping, last in the list, still runs on each press.
    ASSERT_TRUE(b->Press());
    ASSERT_TRUE(b->Press());
    EXPECT_EQ(LogCount(*g,
                       "UI binding Button.onClickActions[0] 'Probe.Explode' on Canvas/B: "
                       "Probe.Explode failed: boom"),
              2u);
    // A target made at run time is not there yet: said once, not at every press.
    EXPECT_EQ(LogCount(*g,
                       "UI binding Button.onClickActions[1] 'Probe.Ping' on Canvas/B: no "
                       "object at path 'Later' (reported once)"),
              1u);
    EXPECT_EQ(J(*g).calls, (std::vector<std::string>{"Game:Ping", "Game:Ping"}));
    // The target is looked up again on each press, so the binding that failed twice works as soon
    // as the object exists.
    g->CreateObject("Later")->AddComponent<Probe>();
    ASSERT_TRUE(b->Press());
    EXPECT_EQ(J(*g).calls.back(), "Game:Ping");
    // The third press adds two entries, in binding order: Later at index 2, then Game at the end.
    EXPECT_EQ(J(*g).calls[2], "Later:Ping");
}

TEST(ButtonBindings, AnInstanceIsLookedForAmongActiveObjectsOnly) {
    auto g = MakeUiGame();
    ASSERT_EQ(LoadUi(*g, R"({"objects":[
      {"name":"Asleep","active":false,"components":[{"type":"Probe"}]},
      {"name":"B","components":[{"type":"Button",
        "fields":{"onClickActions":[{"action":"Probe.Ping"},
        {"action":"Probe.Ping","target":"Asleep"}]}}]}]})"),
              "");
    // The scene's one Probe is on an inactive object. The binding without a target finds none and
    // logs it, while the one naming Asleep runs, so the press leaves a single entry.
    ASSERT_TRUE(Get<Button>(*g, "B")->Press());
    EXPECT_EQ(
        LogCount(*g, "onClickActions[0] 'Probe.Ping' on B: no active Probe in the loaded scenes"),
        1u);
    // A named target is used even while inactive, as a layout wiring a hidden panel expects.
    EXPECT_EQ(J(*g).calls, (std::vector<std::string>{"Asleep:Ping"}));
}

TEST(ButtonBindings, MalformedBindingDataFailsTheLoadAndSaysWhere) {
    // Here error may be any part of the message, because the location is checked separately.
    struct Case {
        const char* binding;
        const char* error;
    };
    // These fail on their shape, before names are looked up: A.B is no class and operation of this
    // game, yet the errors speak of the argument, target or extra key.
    const Case cases[] = {
        {R"({"action":5})", "/0/action: expected \"Class.Operation\", found an integer"},
        {R"({"action":"NoDot"})", "found \"NoDot\""},
        {R"({"action":"A.B.C"})", "found \"A.B.C\""},
        {R"({"args":[]})", "needs \"action\""},
        {R"({"action":"A.B","args":[1,{"x":1}]})",
         "/0/args/1: expected a string, number or bool, found an object"},
        {R"({"action":"A.B","args":"x"})", "args: expected a list"},
        {R"({"action":"A.B","target":3})", "target: expected an object path string"},
        {R"({"action":"A.B","dynamic":"yes"})", "dynamic: expected a bool"},
        {R"({"action":"A.B","extra":1})", "/0/extra: unknown key of an action binding"},
        {R"("A.B")", "expected an action binding"},
    };
    for (const Case& c : cases) {
        auto g = MakeUiGame();
        const std::string err = LoadUi(
            *g, std::string(R"({"objects":[{"name":"B","components":[)") +
                    R"({"type":"Button","fields":{"onClickActions":[)" + c.binding + "]}}]}]}");
        EXPECT_NE(err.find("/objects/0/components/0/fields/onClickActions"), std::string::npos)
            << err;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        EXPECT_EQ(g->FindObject("B", true), nullptr) << "nothing of a bad file is built";
    }
}

// Works without a game, since reading and writing a binding doesn't look up its class or its
// target.
TEST(ButtonBindings, BindingsReadBackAsWritten) {
    const Json j = Json::parse(R"({"action":"Probe.Show","args":["garage",true,3,0.5,"7"],
                                   "target":"Canvas/Panel","dynamic":true})");
    ActionBinding b;
    std::string err;
    ASSERT_TRUE(ReadValue(j, b, err)) << err;
    // The list holds both the number 3 and the string "7". The quoted flag keeps them apart;
    // without it "7" would be written back as 7 and the comparison would fail.
    EXPECT_EQ(FieldCodec<ActionBinding>::Write(b), j);
    // A quoted number stays a string argument.
    EXPECT_TRUE(b.args[4].quoted);
    EXPECT_FALSE(b.args[2].quoted);
}

TEST(CallAction, ResolvesClassOperationInstanceAndArguments) {
    auto g = MakeUiGame();
    ASSERT_EQ(LoadUi(*g, R"({"objects":[{"name":"A","components":[{"type":"Probe"}]},
                                         {"name":"B","components":[{"type":"Probe"}]}]})"),
              "");
    std::string err;
    // The flag after "menu" marks it as a quoted string. The bare "false" is turned into the bool
    // the operation wants and shows as "off". With no instance given, the call goes to A, the
    // first Probe.
    EXPECT_TRUE(CallAction(*g, "Probe.Show", {{"menu", true}, {"false"}}, nullptr, err)) << err;
    // An instance is passed here, so B takes the call although A comes first in the scene.
    EXPECT_TRUE(CallAction(*g, "Probe.Pick", {{"4"}}, g->FindObject("B"), err)) << err;
    EXPECT_TRUE(CallAction(*g, "Probe.Announce", {{"hi", true}}, nullptr, err)) << err;
    EXPECT_EQ(J(*g).calls,
              (std::vector<std::string>{"A:Show menu off", "B:Pick 4", "Announce hi"}));

    // A call that must return false and explain itself in err. It covers malformed names, unknown
    // classes and operations, an argument that doesn't convert, and an operation that throws.
    struct Bad {
        const char* name;
        std::vector<ActionArg> args;
        const char* error;
    };
    const Bad bad[] = {
        {"Probe", {}, "expected CLASS.OPERATION, found 'Probe'"},
        {".Ping", {}, "expected CLASS.OPERATION"},
        {"Probe.", {}, "expected CLASS.OPERATION"},
        {"Ghost.Ping", {}, "unknown class 'Ghost'"},
        {"Probe.Ghost", {}, "Probe has no operation 'Ghost'"},
        {"Probe.Pick", {{"four"}}, "Probe.Pick: argument 1: expected an integer, found 'four'"},
        {"Probe.Explode", {}, "Probe.Explode failed: boom"},
    };
    for (const Bad& b : bad) {
        // err is shared by all the cases, so it is cleared to keep one case from passing on the
        // text of the one before.
        err.clear();
        EXPECT_FALSE(CallAction(*g, b.name, b.args, nullptr, err)) << b.name;
        EXPECT_NE(err.find(b.error), std::string::npos) << err;
    }
    // Still the three entries from the successful calls: none of the failed ones reached the
    // journal.
    EXPECT_EQ(J(*g).calls.size(), 3u);
}

}  // namespace
}  // namespace kx::uitest

namespace kx::uitest {
namespace {

TEST(UiDescriptions, EventsAreListedWithTheirArgumentTypes) {
    auto g = MakeUiGame();
    struct Case {
        const char* type;
        const char* event;
        std::vector<std::string> params;
    };
    // The parameter types tell what a dynamic binding would receive from each event. A button's
    // click carries none, so its list is empty.
    const Case cases[] = {{"Button", "onClick", {}},
                          {"Slider", "onValueChanged", {"float"}},
                          {"Toggle", "onValueChanged", {"bool"}},
                          {"InputField", "onEndEdit", {"string"}},
                          {"ScrollRect", "onValueChanged", {"vector2"}}};
    for (const Case& c : cases) {
        const TypeInfo* t = g->Types().Find(c.type);
        // ASSERT, not EXPECT, because the next line follows the pointer; the same goes for the
        // event below.
        ASSERT_NE(t, nullptr) << c.type;
        const EventInfo* e = t->FindEvent(c.event);
        ASSERT_NE(e, nullptr) << c.type << "." << c.event;
        EXPECT_EQ(e->paramTypes, c.params) << c.type << "." << c.event;
    }
}

}  // namespace
}  // namespace kx::uitest

namespace kx::uitest {
namespace {

// A binding that triggers its own control would recurse until the stack ran out: it is refused
// once, said once, and every other binding still runs.
TEST(ButtonBindings, ABindingThatTriggersItsOwnControlIsRefusedOnce) {
    auto g = MakeUiGame();
    // Self presses itself directly, A and B press each other, and F submits itself through another
    // event type, so the guard has to work across several controls and not just for Button.
    ASSERT_EQ(LoadUi(*g, R"({"objects":[
      {"name":"Game","components":[{"type":"Probe"}]},
      {"name":"Self","components":[{"type":"Button","fields":{"onClickActions":[
        {"action":"Button.Press","target":"Self"}, {"action":"Probe.Ping"}]}}]},
      {"name":"A","components":[{"type":"Button","fields":{"onClickActions":[
        {"action":"Button.Press","target":"B"}]}}]},
      {"name":"B","components":[{"type":"Button","fields":{"onClickActions":[
        {"action":"Button.Press","target":"A"}]}}]},
      {"name":"F","components":[{"type":"InputField","fields":{"onEndEditActions":[
        {"action":"InputField.Submit","target":"F"}]}}]}]})"),
              "");
    // The second round shows that the guard is released after each run, since Self pings again,
    // while the refusal isn't logged a second time.
    for (int i = 0; i < 2; ++i) {
        // The outer press still counts as accepted; what is refused is the nested run of the same
        // binding list.
        EXPECT_TRUE(Get<Button>(*g, "Self")->Press());
        EXPECT_TRUE(Get<Button>(*g, "A")->Press());
        Get<InputField>(*g, "F")->Submit();
    }
    EXPECT_EQ(J(*g).calls, (std::vector<std::string>{"Game:Ping", "Game:Ping"}));
    const char* refused = ": refused to run again while it is running";
    EXPECT_EQ(LogCount(*g, std::string("UI binding Button.onClickActions on Self") + refused), 1u);
    // Pressing A runs B, which presses A again. A's list is still running at that point, so the
    // message names A, where the circle closes.
    EXPECT_EQ(LogCount(*g, std::string("UI binding Button.onClickActions on A") + refused), 1u);
    EXPECT_EQ(LogCount(*g, std::string("UI binding InputField.onEndEditActions on F") + refused),
              1u);
}

}  // namespace
}  // namespace kx::uitest
