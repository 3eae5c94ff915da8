// The component of the worked example in docs/architecture.md, built and run as written there.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "core/prefs/PrefKey.h"
#include "core/runtime/NamedRefs.h"
#include "core/ui/Button.h"

namespace kx::uitest {
namespace {

// --- PitCrew.h --------------------------------------------------------------------------------
KX_ENUM(PitMode, Off, Refuel, Tyres)

struct PitPlan {
    KX_RECORD(PitPlan)
    float fuel = 20;  ///< litres; the crew pours 10 a second
    std::vector<std::string> tyres;
};

// The 0 is what a read returns before the key has been written, so the first stop stores 1.
inline constexpr PrefKey<int> PitStops{"kx_PitStops", 0};

// A stop runs from a button to an event: the layout calls StartStop, which records the mode and
// starts Work, and Work builds the jack, waits, counts the stop and raises onStopDone. The
// button's own click event is a second path, which only logs.
class PitCrew : public Component {
    KX_COMPONENT(PitCrew, Component)
    PitMode mode = PitMode::Off;
    PitPlan plan;
    Ref<Button> startButton;         // an object of the same scene, by path in data
    PrefabRef jackPrefab;            // checked when the scene loads
    Event<PitCrew, int> onStopDone;  // only PitCrew raises it; anyone may connect

    void StartStop(PitMode m);  // an operation: a layout's button or a script calls it
    void Awake() override;

private:
    Routine Work();
    void OnPressed() { Log("crew ready"); }  // hears the button's event
};

// --- PitCrew.cpp ------------------------------------------------------------------------------
void PitPlan::Describe(RecordBuilder<PitPlan>& record) { KX_FIELDS(record, fuel, tyres); }

// Layouts refer to these members by the names listed here, such as PitCrew.StartStop in an action,
// so renaming one means changing the data too.
void PitCrew::Describe(TypeBuilder<PitCrew>& type) {
    KX_FIELDS(type, mode, plan, startButton, jackPrefab);
    KX_OPERATIONS(type, StartStop);
    KX_EVENTS(type, onStopDone);
}

void PitCrew::Awake() {
    // The reference may be empty, in which case the crew simply hears no clicks.
    if (Button* b = startButton.Get()) b->onClick.Connect(this, &PitCrew::OnPressed);
}

void PitCrew::StartStop(PitMode m) {
    mode = m;
    StartRoutine(Work());
}

Routine PitCrew::Work() {
    GetGame().Instantiate(jackPrefab.name, Owner().Position(), Quat{});
    // The routine is suspended here and resumes on a later tick; 30 litres take 3 seconds.
    co_await Seconds{plan.fuel / 10};
    PrefsStore& prefs = GetGame().Prefs();
    prefs.Set(PitStops, prefs.Get(PitStops) + 1);
    mode = PitMode::Off;
    // Raised last, so a listener already sees the new count and the mode back at Off.
    onStopDone.Raise(prefs.Get(PitStops));
}

// --- the layout (data/scenes/...json) ---------------------------------------------------------
constexpr const char* kLayout = R"({"objects": [
  {"name": "Pit", "components": [{"type": "PitCrew", "fields": {
      "plan": {"fuel": 30, "tyres": ["soft", "soft"]},
      "startButton": "Canvas/Go", "jackPrefab": "Wheels/Sport"}}]},
  {"name": "Canvas", "children": [{"name": "Go", "components": [{"type": "Button",
      "fields": {"onClickActions": [
        {"action": "PitCrew.StartStop", "args": ["Tyres"], "target": "Pit"}]}}]}]}]})";

// ----------------------------------------------------------------------------------------------

TEST(WorkedExample, TheButtonStartsAStopThatEndsWithItsEventAndAProfileKey) {
    // PitCrew is not among the types the helper registers, and the layout names it.
    auto g = MakeUiGame({[](TypeRegistry& r) { r.Register<PitCrew>(); }});
    ASSERT_EQ(LoadUi(*g, kLayout), "");
    PitCrew* crew = Get<PitCrew>(*g, "Pit");
    ASSERT_EQ(crew->plan.tyres.size(), 2u);
    // No stop count can be negative, so -1 marks that the event has not come yet and keeps the
    // loop below running.
    int heard = -1;
    crew->onStopDone.Connect(&crew->Owner(), [&](int stops) { heard = stops; });

    ASSERT_TRUE(Get<Button>(*g, "Canvas/Go")->Press());
    EXPECT_EQ(crew->mode, PitMode::Tyres);
    EXPECT_TRUE(g->Logs().Contains("crew ready"));
    // No tick has run since the press, so the routine must have reached its wait within the press
    // itself.
    EXPECT_NE(g->FindObject("Sport Wheel"), nullptr) << "the jack prefab was built";
    // 200 ticks are about 3.3 seconds, a little more than the stop needs, so a missing event fails
    // the test instead of hanging it.
    for (int i = 0; i < 200 && heard < 0; ++i) g->Tick(1.0f / 60);
    EXPECT_EQ(heard, 1);
    EXPECT_NEAR(g->Time().time, 3.0f, 0.05f) << "30 litres at 10 a second";
    EXPECT_EQ(g->Prefs().Get(PitStops), 1);
    EXPECT_EQ(crew->mode, PitMode::Off);
}

TEST(WorkedExample, AMisspeltModeIsALoadError) {
    auto g = MakeUiGame({[](TypeRegistry& r) { r.Register<PitCrew>(); }});
    std::string layout = kLayout;
    // The 7 characters are the word with its two quotes. Searching with the quotes and the capital
    // T skips the plan's tyres field.
    layout.replace(layout.find("\"Tyres\""), 7, "\"Tires\"");
    // The argument is checked against the enum while loading, so the error appears without a press
    // and gives the path to the bad value.
    EXPECT_NE(LoadUi(*g, layout)
                  .find("/onClickActions/0/args/0: PitMode expected: expected a "
                        "PitMode (Off (0), Refuel (1), Tyres (2)), found \"Tires\""),
              std::string::npos);
}

}  // namespace
}  // namespace kx::uitest
