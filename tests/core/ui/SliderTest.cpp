/*
 * Checks that a slider keeps its value legal and reports only real changes. The fixture loads one
 * slider with an authored value outside its range, then records what a code listener hears, while
 * a layout binding writes to the game's journal. The tests set values directly, change the range
 * or send drag events, and compare the stored value with both records.
 */
#include <gtest/gtest.h>

#include <limits>

#include "UiTestSupport.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/Slider.h"

namespace kx::uitest {
namespace {

class SliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LoadUi(*g, R"({"objects":[{"name":"Game","components":[{"type":"Probe"}]},
            {"name":"Canvas","components":[{"type":"Canvas"},{"type":"RectTransform"}],"children":[
              {"name":"Volume","components":[
                {"type":"RectTransform","fields":{"sizeDelta":[200,20]}},
                {"type":"Slider","fields":{"minValue":0,"maxValue":10,"value":25,
                  "onValueChangedActions":[{"action":"Probe.Volume","dynamic":true}]}}]}]}]})"),
                  "");
        s = Get<Slider>(*g, "Canvas/Volume");
        // Connected after the load, so pulling the authored 25 down to 10 leaves no entry in
        // heard.
        listening = s->onValueChanged.Connect([this](float v) { heard.push_back(v); });
    }
    std::unique_ptr<Game> g = MakeUiGame();
    Slider* s = nullptr;
    std::vector<float> heard;
    // Declared last so that it is destroyed first, while the vector its callback writes to and the
    // game still exist.
    ScopedConnection listening;
};

TEST_F(SliderTest, ValuesAreClampedIntoTheRangeAndSnappedToWholeNumbers) {
    EXPECT_EQ(s->value, 10) << "an authored value beyond the range starts at its end";
    struct Case {
        float min, max;
        bool whole;
        float in, out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Halves round away from zero: 3.5 becomes 4 and -2.5 becomes -3. A range given backwards, 10
    // to 0, still limits 12 to 10 and lets 4.5 through, and a range of zero width yields its
    // single value.
    const Case cases[] = {
        {0, 1, false, 0.5f, 0.5f}, {0, 1, false, 2, 1},        {0, 1, false, -3, 0},
        {0, 1, false, inf, 1},     {0, 1, false, -inf, 0},     {0, 10, true, 3.4f, 3},
        {0, 10, true, 3.5f, 4},    {0, 10, true, 11, 10},      {-5, 5, true, -2.5f, -3},
        {10, 0, false, 12, 10},    {10, 0, false, 4.5f, 4.5f}, {2, 2, false, 7, 2},
    };
    for (const Case& c : cases) {
        // The slider is shared by all cases, so each one sets range, rounding and value again. The
        // false argument keeps these calls silent, which the check after the loop relies on.
        s->SetRange(c.min, c.max, false);
        s->SetWholeNumbers(c.whole, false);
        s->SetValue(c.in, false);
        EXPECT_EQ(s->value, c.out) << c.min << ".." << c.max << (c.whole ? " whole " : " ") << c.in;
    }
    EXPECT_TRUE(heard.empty());
}

TEST_F(SliderTest, EventsCarryEachNewValueAndOnlyChangesRaiseThem) {
    s->SetValue(2.5f);
    s->SetValue(2.5f);
    s->SetValue(99);
    s->SetValue(99);  // still at the end: no change
    EXPECT_EQ(heard, (std::vector<float>{2.5f, 10}));
    // The probe keeps four characters of the number, hence 2.50 but 10.0.
    EXPECT_EQ(J(*g).calls, (std::vector<std::string>{"Game:Volume 2.50", "Game:Volume 10.0"}));

    // Shrinking the range moves the value, and says so.
    s->SetRange(0, 4);
    EXPECT_EQ(s->value, 4);
    EXPECT_EQ(heard.back(), 4);
    EXPECT_FLOAT_EQ(s->NormalizedValue(), 1);
}

TEST_F(SliderTest, NotANumberIsRefusedAndLogged) {
    s->SetValue(3);
    // Drops the event of the valid 3, so that anything heard later could only come from the
    // refused value.
    heard.clear();
    s->SetValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(s->value, 3);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(LogCount(*g, "Slider on Canvas/Volume: refused a value that is not a number"), 1u);
}

TEST_F(SliderTest, DraggingMovesByTheDragsShareOfTheLength) {
    s->SetWholeNumbers(true);
    s->SetValue(0);
    heard.clear();
    GameObject& o = *g->FindObject("Canvas/Volume");
    ASSERT_TRUE(DispatchPointerEvent(o, PointerEventKind::BeginDrag));
    // 200 px for 0..10: 10 px is half a step; the halves add up across steps.
    for (int i = 0; i < 3; ++i) DispatchPointerEvent(o, PointerEventKind::Drag, {10, 0});
    DispatchPointerEvent(o, PointerEventKind::EndDrag);
    // The unrounded positions are 0.5, 1 and 1.5, which snap to 1, 1 and 2, so the second move
    // raises nothing. Adding each move to the snapped value instead would reach 3.
    EXPECT_EQ(heard, (std::vector<float>{1, 2}));

    // The drag below would otherwise add 5, half of the range.
    s->interactable = false;
    DispatchDrag(o, {100, 0});
    EXPECT_EQ(s->value, 2);
}

}  // namespace
}  // namespace kx::uitest
