#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "core/ui/Dropdown.h"
#include "core/ui/Text.h"

namespace kx::uitest {
namespace {

class DropdownTest : public ::testing::Test {
protected:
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
        heard = d->onValueChanged.Connect(
            [this](int i) { J(*g).calls.push_back("v " + std::to_string(i)); });
    }
    std::string Caption() { return Get<Text>(*g, "Quality/Label")->text; }
    std::unique_ptr<Game> g = MakeUiGame();
    Dropdown* d = nullptr;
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
    d->SetOptions({"Only"});
    EXPECT_EQ(d->value, 0);
    EXPECT_EQ(Caption(), "Only");
    d->AddOptions({"Two", "Three"});
    d->SetValueWithoutNotify(2);
    EXPECT_EQ(Caption(), "Three");
    d->ClearOptions();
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

}  // namespace
}  // namespace kx::uitest
