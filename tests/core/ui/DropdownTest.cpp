/*
 * Checks that a Dropdown keeps its value, caption and events in step, and that its opened rows are
 * placed and hit correctly. The fixture loads a three-option dropdown with a caption Text and a
 * Probe, and both the authored action and a code listener write to one shared call list, so their
 * order can be compared. The row geometry test builds its own scene with a canvas, because
 * rectangles are needed there.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "core/ui/Canvas.h"
#include "core/ui/Dropdown.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Text.h"

namespace kx::uitest {
namespace {

class DropdownTest : public ::testing::Test {
protected:
    // Call this first in each test, since it fills the pointer and the connection. The value is
    // spliced into the JSON unchecked, which lets a test author an index beyond the options.
    void Load(int value) {
        ASSERT_EQ(LoadUi(*g, R"({"objects":[{"name":"Game","components":[{"type":"Probe"}]},
            {"name":"Quality","components":[{"type":"Dropdown","fields":{"options":["Low","Medium",
              "High"],
              "value":)" + std::to_string(value) +
                                 R"(,"captionText":"Quality/Label",
              "onValueChangedActions":[{"action":"Probe.Pick","dynamic":true}]}}],
             "children":[{"name":"Label","components":[{"type":"Text"}]}]}]})"),
                  "");
        d = Get<Dropdown>(*g, "Quality");
        // Connected after loading, so the listener records just what the test does afterwards. The
        // Probe action is authored in the scene and is heard before this one.
        heard = d->onValueChanged.Connect(
            [this](int i) { J(*g).calls.push_back("v " + std::to_string(i)); });
    }
    std::string Caption() { return Get<Text>(*g, "Quality/Label")->text; }
    std::unique_ptr<Game> g = MakeUiGame();
    Dropdown* d = nullptr;
    // Declared after the game, so it is destroyed first, while the dropdown it listens to still
    // exists.
    ScopedConnection heard;
};

TEST_F(DropdownTest, TheCaptionFollowsTheValue) {
    Load(1);
    EXPECT_EQ(Caption(), "Medium");
    struct Step {
        int set;
        int value;
        const char* caption;
    };
    // With three options the valid range is 0..2. From 1, setting 2 is a change; 5 clamps to 2,
    // which is already set, so nothing is raised; -1 clamps to 0 and is a change. That leaves two
    // changes with two calls each.
    for (const Step& s : {Step{2, 2, "High"}, Step{5, 2, "High"}, Step{-1, 0, "Low"}}) {
        d->SetValue(s.set);
        EXPECT_EQ(d->value, s.value) << s.set;
        EXPECT_EQ(Caption(), s.caption) << s.set;
    }
    // Clamped repeats are no change.
    EXPECT_EQ(J(*g).calls, (std::vector<std::string>{"Game:Pick 2", "v 2", "Game:Pick 0", "v 0"}));
}

TEST_F(DropdownTest, ChangingTheOptionsKeepsTheCaptionTrueAndQuiet) {
    Load(2);
    // The old index 2 no longer exists in a list of one, so it falls to 0 and the caption is
    // refreshed without an event.
    d->SetOptions({"Only"});
    EXPECT_EQ(d->value, 0);
    EXPECT_EQ(Caption(), "Only");
    d->AddOptions({"Two", "Three"});
    d->SetValueWithoutNotify(2);
    EXPECT_EQ(Caption(), "Three");
    d->ClearOptions();
    // An empty list still holds value 0, so 0 alone does not prove that an option is selected; the
    // caption is empty then.
    EXPECT_EQ(d->value, 0);
    EXPECT_EQ(Caption(), "");
    EXPECT_TRUE(J(*g).calls.empty());
}

TEST_F(DropdownTest, AnAuthoredIndexBeyondTheOptionsIsReported) {
    Load(7);
    EXPECT_EQ(d->value, 2);
    EXPECT_EQ(Caption(), "High");
    EXPECT_EQ(LogCount(*g, "Dropdown on Quality: value 7 is not one of its 3 options; using 2"),
              1u);
}

TEST(DropdownList, RowsOpenBelowOrWhereThereIsRoomAndTheirHitsNameTheOption) {
    auto g = MakeUiGame();
    // A 200 x 40 dropdown with three options on an 800 x 600 canvas, its bottom at `bottom`.
    ASSERT_EQ(LoadUi(*g, R"({"objects":[{"name":"Canvas","components":[{"type":"Canvas",
        "fields":{"referenceResolution":[800,600]}},{"type":"RectTransform"}],"children":[
      {"name":"Pick","components":[{"type":"RectTransform","fields":{"anchorMin":[0,0],
         "anchorMax":[0,0],"pivot":[0,0],"sizeDelta":[200,40]}},
         {"type":"Dropdown","fields":{"options":["A","B","C"]}}]}]}]})"),
              "");
    auto* d = Get<Dropdown>(*g, "Canvas/Pick");
    auto* rt = Get<RectTransform>(*g, "Canvas/Pick");
    struct Case {
        float bottom;
        float firstRowY;  // option 0's bottom edge
    };
    // Room below (200 or 500 > 120): below. None below and more above: above, option 0 on top.
    for (const Case c : {Case{200, 160}, Case{10, 130}, Case{500, 460}}) {
        // Anchors and pivot are all zero, so this position is the dropdown's lower left corner and
        // y grows upwards. At 200 the rows hang from its bottom edge: option 0 at 160, option 2 at
        // 80. At 10 they stand on its top edge, 50: option 2 at 50, option 0 at 130.
        rt->anchoredPosition = {50, c.bottom};
        EXPECT_EQ(d->OptionRect(0), (UiRect{50, c.firstRowY, 200, 40})) << c.bottom;
        EXPECT_EQ(d->OptionRect(2).y, c.firstRowY - 80) << c.bottom;
        EXPECT_EQ(d->OptionAt({60, c.firstRowY + 1}), 0);
        // Option 2 starts 80 below option 0's bottom edge, so -79 lies one unit inside the lowest
        // row.
        EXPECT_EQ(d->OptionAt({60, c.firstRowY - 79}), 2);
        EXPECT_EQ(d->OptionAt({10, c.firstRowY + 1}), -1) << "left of the list";
        EXPECT_EQ(d->OptionAt({60, c.bottom + 20}), -1) << "the dropdown itself";
    }
    // An index outside the options gives an empty rectangle instead of failing.
    EXPECT_EQ(d->OptionRect(3), UiRect{});
    EXPECT_EQ(d->OptionRect(-1), UiRect{});
}

}  // namespace
}  // namespace kx::uitest
