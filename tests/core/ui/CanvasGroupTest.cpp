/*
 * Checks how nested CanvasGroup components combine into one alpha and one interactable answer for
 * an object, and how a bad authored alpha is corrected. Both tests load a JSON scene into a new
 * game and then query its objects by path, so neither depends on the other.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "core/ui/Button.h"
#include "core/ui/CanvasGroup.h"
#include "core/ui/UiQuery.h"

namespace kx::uitest {
namespace {

constexpr const char* kNested = R"({"objects":[
  {"name":"Outer","components":[{"type":"CanvasGroup","fields":{"alpha":0.5}}],"children":[
    {"name":"Mid","components":[{"type":"CanvasGroup","fields":{"alpha":0.5,
      "interactable":false}}],"children":[
      {"name":"Inner","components":[{"type":"Button"}]},
      {"name":"Island","components":[{"type":"CanvasGroup","fields":{"alpha":0.8,
        "ignoreParentGroups":true}},
                                     {"type":"Button"}]}]},
    {"name":"Off","components":[{"type":"CanvasGroup","enabled":false,"fields":{"alpha":0,
      "interactable":false}},
                                {"type":"Button"}]}]}]})";

TEST(CanvasGroup, AlphaMultipliesAndInteractionAndsDownTheChain) {
    auto g = MakeUiGame();
    ASSERT_EQ(LoadUi(*g, kNested), "");
    struct Case {
        const char* path;
        float alpha;
        bool interactable;
    };
    // Inner sits under two groups of alpha 0.5, so 0.5 * 0.5 = 0.25, and Mid's false wins over
    // Outer. Island restarts at its own 0.8. Off would give 0 and false if its disabled group
    // counted.
    const Case cases[] = {
        {"Outer", 0.5f, true},
        {"Outer/Mid/Inner", 0.25f, false},
        {"Outer/Mid/Island", 0.8f, true},  // stops at the group that ignores its parents
        {"Outer/Off", 0.5f, true},         // a disabled group does not count
    };
    for (const Case& c : cases) {
        GameObject& o = *g->FindObject(c.path);
        EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(o), c.alpha) << c.path;
        EXPECT_EQ(CanvasGroup::AllowsInteraction(o), c.interactable) << c.path;
        // Outer has no Button, so the control's own query is compared just for the objects that
        // carry one.
        if (o.GetComponent<Button>()) {
            EXPECT_EQ(IsInteractable(o), c.interactable) << c.path;
        }
    }
}

TEST(CanvasGroup, AnAuthoredAlphaOutsideZeroToOneIsReportedAndClamped) {
    auto g = MakeUiGame();
    ASSERT_EQ(LoadUi(*g,
                     R"({"objects":[{"name":"Fade","components":[{"type":"CanvasGroup",
              "fields":{"alpha":1.5}}]}]})"),
              "");
    // The component's field itself is rewritten, so later readers see 1, not 1.5.
    EXPECT_EQ(Get<CanvasGroup>(*g, "Fade")->alpha, 1);
    EXPECT_EQ(LogCount(*g, "CanvasGroup on Fade: alpha 1.5 is outside 0..1; using 1"), 1u);
}

}  // namespace
}  // namespace kx::uitest
