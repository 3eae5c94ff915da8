/*
 * Checks the rectangle arithmetic of RectTransform and the scaling of the Canvas it hangs from.
 * The first test computes rectangles from plain numbers without a game; the others load scenes and
 * let the rectangle walk up through its parents to the canvas. Sizes and positions are in canvas
 * pixels with y growing upwards, and the canvas alone converts from screen pixels, so a layout
 * keeps its numbers when the screen grows in proportion.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UiTestSupport.h"
#include "core/ui/Canvas.h"
#include "core/ui/RectTransform.h"

namespace kx::uitest {
namespace {

// The size is the anchor span times the parent's size, plus sizeDelta. The pivot point lies at the
// same fraction of the anchor span, moved by the position. For "centred, moved" x is 400 + 10 - 50
// = 360 and y is 300 - 20 - 50 = 230.
TEST(RectTransform, PlacesItselfByAnchorsPivotOffsetAndSize) {
    struct Case {
        const char* what;
        Vec2 anchorMin, anchorMax, pivot, position, size;
        UiRect expect;
    };
    // In the margin case the span is the whole parent and -20 shrinks it: 800 - 20 = 780, leaving
    // 10 on both sides. In the last case the span is 400 wide and the pivot's quarter cancels out,
    // 100 + 4 - 100, so just the offset of 4 remains.
    const Case cases[] = {
        {"centred",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {100, 100},
         {350, 250, 100, 100}},
        {"centred, moved",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {10, -20},
         {100, 100},
         {360, 230, 100, 100}},
        {"stretched with a margin",
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {0, 0},
         {-20, -20},
         {10, 10, 780, 580}},
        {"top-left corner", {0, 1}, {0, 1}, {0, 1}, {10, -10}, {50, 20}, {10, 570, 50, 20}},
        {"bottom-right corner", {1, 0}, {1, 0}, {1, 0}, {-5, 5}, {30, 30}, {765, 5, 30, 30}},
        {"top bar", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 40}, {0, 560, 800, 40}},
        {"left half, pivot off centre",
         {0, 0},
         {0.5f, 1},
         {0.25f, 0},
         {4, 0},
         {0, 0},
         {4, 0, 400, 600}},
    };
    // One bare object serves the whole table, so each pass has to set all five inputs. It needs no
    // owner, because the parent rectangle is passed in.
    RectTransform rt;
    const UiRect parent{0, 0, 800, 600};
    for (const Case& c : cases) {
        rt.anchorMin = c.anchorMin;
        rt.anchorMax = c.anchorMax;
        rt.pivot = c.pivot;
        rt.anchoredPosition = c.position;
        rt.sizeDelta = c.size;
        EXPECT_EQ(rt.ComputeRect(parent), c.expect) << c.what;
        // Inside a parent that is itself offset, everything moves along.
        const UiRect moved = rt.ComputeRect({100, 50, 800, 600});
        EXPECT_EQ(moved,
                  (UiRect{c.expect.x + 100, c.expect.y + 50, c.expect.width, c.expect.height}))
            << c.what;
    }
}

TEST(RectTransform, CanvasRectWalksUpToTheCanvasAtItsScale) {
    auto g = MakeUiGame();
    ASSERT_EQ(LoadUi(*g, R"({"objects":[{"name":"Canvas","components":[
        {"type":"Canvas","fields":{"referenceResolution":[800,600]}},
        {"type":"RectTransform","fields":{"sizeDelta":[1,1],"anchoredPosition":[55,55]}}],
          "children":[
        {"name":"Panel","components":[{"type":"RectTransform","fields":{"sizeDelta":[400,200]}}],
          "children":[
          {"name":"Holder","children":[
            {"name":"Row","components":[{"type":"RectTransform","fields":{
               "anchorMin":[0,1],"anchorMax":[1,1],"pivot":[0.5,1],"sizeDelta":[-10,
                 30]}}]}]}]}]}]})"),
              "");
    auto* canvas = Get<Canvas>(*g, "Canvas");
    auto* row = Get<RectTransform>(*g, "Canvas/Panel/Holder/Row");
    // The root canvas fills the screen whatever its own fields say; an object without a
    // RectTransform passes its parent's rectangle through.
    EXPECT_EQ(Get<RectTransform>(*g, "Canvas")->CanvasRect(), (UiRect{0, 0, 800, 600}));
    // Panel is centred and covers x 200..600, y 200..400, and Holder hands that on unchanged. Row
    // spans its width less 10, so 390 from x 205, and hangs from the top edge: 400 - 30 = 370.
    EXPECT_EQ(row->CanvasRect(), (UiRect{205, 370, 390, 30}));
    // Measured from Row's own pivot, which lies at 400, 400 on the canvas: 205 - 400 = -195 and
    // 370 - 400 = -30.
    EXPECT_EQ(row->LocalRect(), (UiRect{-195, -30, 390, 30}));

    // Twice the screen in both directions: twice the scale, same canvas pixels.
    canvas->SetScreenSize({1600, 1200});
    EXPECT_FLOAT_EQ(canvas->ScaleFactor(), 2);
    EXPECT_EQ(row->CanvasRect(), (UiRect{205, 370, 390, 30}));
    EXPECT_EQ(canvas->ScreenToCanvas({800, 600}), (Vec2{400, 300}));
}

// A layout may put its root Canvas on an object with no RectTransform: its children still
// anchor to the whole screen, not to a rectangle of no size at the corner.
TEST(RectTransform, ARootCanvasWithoutItsOwnRectStillFillsTheScreen) {
    auto g = MakeUiGame();
    ASSERT_EQ(LoadUi(*g, R"({"objects":[{"name":"Menu","components":[
        {"type":"Canvas","fields":{"referenceResolution":[800,600]}}],
          "children":[{"name":"Title","components":[{"type":"RectTransform","fields":{
            "anchoredPosition":[0,100],"sizeDelta":[200,50]}}]}]}]})"),
              "");
    // Centred on 800 x 600 and raised by 100: x is 400 - 100 = 300, y is 300 + 100 - 25 = 375.
    EXPECT_EQ(Get<RectTransform>(*g, "Menu/Title")->CanvasRect(), (UiRect{300, 375, 200, 50}));
}

TEST(RectTransform, CanvasScaleBlendsWidthAndHeight) {
    struct Case {
        Vec2 screen;
        float match, scale;
        Vec2 size;
    };
    // On 1600 x 600 the width ratio is 2 and the height ratio 1. Match 0 takes the first, 1 the
    // second, and 0.5 their geometric mean, the square root of 2, not 1.5. The canvas size is the
    // screen divided by the scale, so a scale of 2 gives 800 x 300.
    const Case cases[] = {
        {{1600, 600}, 0, 2, {800, 300}},
        {{1600, 600}, 1, 1, {1600, 600}},
        {{1600, 600}, 0.5f, std::sqrt(2.0f), {1600 / std::sqrt(2.0f), 600 / std::sqrt(2.0f)}},
        {{400, 300}, 0, 0.5f, {800, 600}},
    };
    auto g = MakeUiGame();
    ASSERT_EQ(LoadUi(*g,
                     R"({"objects":[{"name":"C","components":[{"type":"Canvas",
              "fields":{"referenceResolution":[800,600]}}]}]})"),
              "");
    auto* c = Get<Canvas>(*g, "C");
    for (const Case& k : cases) {
        c->SetScreenSize(k.screen);
        // Written straight to the field after the screen size; the next scale query has to take it
        // into account without another call.
        c->matchWidthOrHeight = k.match;
        // Compared with a tolerance because the blended scale is irrational and gets rounded.
        EXPECT_NEAR(c->ScaleFactor(), k.scale, 1e-5) << k.screen.x << " match " << k.match;
        EXPECT_NEAR(c->CanvasSize().x, k.size.x, 1e-3);
        EXPECT_NEAR(c->CanvasSize().y, k.size.y, 1e-3);
    }
    c->scaleWithScreenSize = false;
    // With scaling switched off, neither the last screen size nor the match value matters.
    EXPECT_EQ(c->ScaleFactor(), 1);
}

TEST(RectTransform, ABadReferenceResolutionIsReportedAndReplaced) {
    auto g = MakeUiGame();
    ASSERT_EQ(LoadUi(*g,
                     R"({"objects":[{"name":"C","components":[{"type":"Canvas",
              "fields":{"referenceResolution":[0,600]}}]}]})"),
              "");
    // One bad side discards the pair, so the valid 600 is replaced too. A zero width could not
    // serve as the divisor of the width ratio.
    EXPECT_EQ(Get<Canvas>(*g, "C")->referenceResolution, (Vec2{1920, 1080}));
    EXPECT_EQ(LogCount(*g, "Canvas on C: referenceResolution 0 x 600 is not a positive size"), 1u);
}

}  // namespace
}  // namespace kx::uitest
