/*
 * Checks pointer input in two halves: finding the object under a screen point, and delivering
 * events to the handlers on it. A recording component writes each event with its label to the
 * shared call list, so a test can compare the exact order across several handlers. The raycast
 * returns the topmost object that accepts the pointer, which may have no handler, and a second
 * step climbs from there to the nearest object that has one. Delivery then goes to the enabled
 * handlers of a single object.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "core/ui/Canvas.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/UiRaycaster.h"

namespace kx::uitest {
namespace {

/// Records every pointer event it hears; can be told to misbehave.
class PointerLog : public Component, public PointerHandler {
    // The listed fields can be set from the scene JSON, which is how each test gives its handlers
    // labels and misbehaviour.
    KX_COMPONENT_INLINE(PointerLog, Component) { KX_FIELDS(type, label, throwOnDown, disableNext); }
    std::string label = "P";
    bool throwOnDown = false;
    /// Switch this object's next PointerLog off when pressed.
    bool disableNext = false;

    void OnPointerEnter() override { Add("enter"); }
    void OnPointerExit() override { Add("exit"); }
    void OnPointerDown() override {
        // Recorded before anything can go wrong, so the list shows the call even when the handler
        // throws.
        Add("down");
        if (throwOnDown) throw std::runtime_error("slipped");
        if (disableNext) {
            bool past = false;
            // Walks the components in their order, passes itself, and disables the first
            // PointerLog after it. Other component types in between are skipped by the cast, and
            // if none follows nothing happens.
            for (const auto& c : Owner().Components()) {
                if (c.get() == this)
                    past = true;
                else if (past && dynamic_cast<PointerLog*>(c.get()))
                    return c->SetEnabled(false);
            }
        }
    }
    void OnPointerUp() override { Add("up"); }
    void OnPointerClick() override { Add("click"); }
    void OnBeginDrag() override { Add("begin"); }
    void OnDrag(Vec2 d) override {
        // The casts cut fractions off, so tests should drag by whole numbers to get exact text.
        Add("drag " + std::to_string(int(d.x)) + "," + std::to_string(int(d.y)));
    }
    void OnEndDrag() override { Add("end"); }

private:
    void Add(const std::string& s) { J(GetGame()).calls.push_back(label + ":" + s); }
};

// Without this registration a scene naming "PointerLog" could not be built; the fixture hands it
// to the game when creating it.
void RegisterPointerLog(TypeRegistry& reg) { reg.Register<PointerLog>(); }

class PointerTest : public ::testing::Test {
protected:
    std::unique_ptr<Game> g = MakeUiGame({RegisterPointerLog});
    std::vector<std::string>& Calls() { return J(*g).calls; }
};

TEST_F(PointerTest, EveryEnabledHandlerOnTheObjectHearsTheEventInOrder) {
    ASSERT_EQ(LoadUi(*g, R"({"objects":[
        {"name":"Knob","components":[{"type":"PointerLog","fields":{"label":"a"}},
                                     {"type":"Probe"},
                                     {"type":"PointerLog","enabled":false,"fields":{"label":"off"}},
                                     {"type":"PointerLog","fields":{"label":"b"}}]},
        {"name":"Plain","components":[{"type":"Probe"}]},
        {"name":"Asleep","active":false,"components":[{"type":"PointerLog"}]}]})"),
              "");
    GameObject& knob = *g->FindObject("Knob");
    EXPECT_TRUE(DispatchPointerDown(knob));
    EXPECT_TRUE(DispatchPointerUp(knob));
    // One call runs a whole drag, and each phase reaches both handlers before the next phase
    // starts. The Probe between them is no handler, and the disabled one stays silent.
    EXPECT_TRUE(DispatchDrag(knob, {12, -3}));
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"a:down", "b:down", "a:up", "b:up", "a:begin", "b:begin",
                                        "a:drag 12,-3", "b:drag 12,-3", "a:end", "b:end"}));
    // Nobody to hear it: the caller is told.
    Calls().clear();
    EXPECT_FALSE(DispatchPointerDown(*g->FindObject("Plain")));
    // Its handler is enabled, but the object is inactive, and that alone is enough to refuse the
    // event.
    EXPECT_FALSE(DispatchDrag(*g->FindObject("Asleep", true), {1, 1}));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(PointerTest, AHandlerThatThrowsOrSwitchesOthersOffDoesNotDerailTheRest) {
    ASSERT_EQ(LoadUi(*g, R"({"objects":[
        {"name":"Slippery","components":[{"type":"PointerLog","fields":{"label":"a",
          "throwOnDown":true}},
                                         {"type":"PointerLog","fields":{"label":"b"}}]},
        {"name":"Bossy","components":[{"type":"PointerLog","fields":{"label":"a",
          "disableNext":true}},
                                      {"type":"PointerLog","fields":{"label":"b"}},
                                      {"type":"PointerLog","fields":{"label":"c"}}]}]})"),
              "");
    // Still true, because the event was delivered: the exception is caught and logged for the one
    // handler, and "b" gets its turn.
    EXPECT_TRUE(DispatchPointerDown(*g->FindObject("Slippery")));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"a:down", "b:down"}));
    EXPECT_EQ(LogCount(*g, "PointerLog.OnPointerDown failed on Slippery: slipped"), 1u);

    Calls().clear();
    DispatchPointerDown(*g->FindObject("Bossy"));
    // "b" was enabled when the dispatch began, so this holds only if the enabled state is read
    // just before each handler is called.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"a:down", "c:down"}))
        << "b was switched off first";
}

// Two overlapping canvases; the screen is twice the reference size of the lower one.
constexpr const char* kScreen = R"({"objects":[
  {"name":"Hud","components":[{"type":"Canvas","fields":{"referenceResolution":[400,300]}},
                              {"type":"RectTransform"}],"children":[
    {"name":"Back","components":[{"type":"RectTransform","fields":{"anchorMin":[0,0],
      "anchorMax":[1,1],"sizeDelta":[0,0]}},
                                 {"type":"Image"}]},
    {"name":"Button","components":[{"type":"RectTransform","fields":{"sizeDelta":[100,50]}},
                                   {"type":"Image"},{"type":"PointerLog",
                                     "fields":{"label":"button"}}],"children":[
      {"name":"Label","components":[{"type":"RectTransform","fields":{"sizeDelta":[80,30]}},
        {"type":"Text"}]}]},
    {"name":"Ghost","components":[{"type":"RectTransform","fields":{"sizeDelta":[400,300]}},
                                  {"type":"Image","fields":{"raycastTarget":false}}]},
    {"name":"Glass","components":[{"type":"CanvasGroup","fields":{"blocksRaycasts":false}}],
      "children":[
      {"name":"Pane","components":[{"type":"RectTransform","fields":{"sizeDelta":[400,300]}},
        {"type":"Image"}]}]}]},
  {"name":"Popup","components":[{"type":"Canvas","fields":{"sortingOrder":5,
    "referenceResolution":[800,600]}},
                                {"type":"RectTransform"}],"children":[
    {"name":"Corner","components":[{"type":"RectTransform","fields":{"anchorMin":[1,1],
      "anchorMax":[1,1],
                                     "pivot":[1,1],"sizeDelta":[100,100]}},{"type":"Image"}]}]}]})";

TEST_F(PointerTest, RaycastFindsTheTopmostTargetAndTheHandlerAboveIt) {
    ASSERT_EQ(LoadUi(*g, kScreen), "");
    // Each canvas keeps its own scale, so both need the size. For 800 x 600 the Hud scales by 2
    // and the Popup by 1.
    for (Canvas* c : g->FindObjectsOfType<Canvas>()) c->SetScreenSize({800, 600});
    struct Case {
        Vec2 screen;
        const char* hit;
        const char* target;
    };
    // On the Hud, screen points are halved. The button spans x 150..250 and its label 160..240, so
    // 245 hits the button alone. Ghost and Pane come later and cover the Hud, but one is no
    // raycast target and the other's group does not block. Corner covers 700..800 by 500..600 on
    // the canvas with the higher sorting order.
    const Case cases[] = {
        {{400, 300}, "Label", "Button"},        // the label over the button; the button takes it
        {{400 + 90, 300}, "Button", "Button"},  // the button outside its label (canvas x 245)
        {{20, 20}, "Back", nullptr},            // ghost and glass let the pointer through
        {{750, 550}, "Corner", nullptr},        // the popup canvas is on top
        {{-5, 10}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        GameObject* hit = RaycastUi(*g, c.screen);
        EXPECT_EQ(hit ? hit->Name() : "none", c.hit ? c.hit : "none")
            << c.screen.x << "," << c.screen.y;
        // Starts at the hit object and goes up through its parents, so the label leads to the
        // button, while Back and Corner find no handler and give null.
        GameObject* target = hit ? FindPointerTarget(*hit) : nullptr;
        EXPECT_EQ(target ? target->Name() : "none", c.target ? c.target : "none");
    }
    // Hidden objects take nothing.
    g->FindObject("Popup")->SetActive(false);
    // The same point now falls through to the Hud, at canvas position 375, 275, where Back fills
    // the canvas.
    EXPECT_EQ(RaycastUi(*g, {750, 550})->Name(), "Back");
}

}  // namespace
}  // namespace kx::uitest
