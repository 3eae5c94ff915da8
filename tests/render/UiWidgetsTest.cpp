// Dropdowns, text fields and scroll rects as the window draws them and as the mouse and the
// keyboard reach them, without a window: Dear ImGui builds draw lists on the CPU, and the pointer
// router only needs the game.
#include <gtest/gtest.h>
#include <imgui.h>

#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/ui/Button.h"
#include "core/ui/Canvas.h"
#include "core/ui/Dropdown.h"
#include "core/ui/InputField.h"
#include "core/ui/RectTransform.h"
#include "core/ui/ScrollRect.h"
#include "core/ui/Text.h"
#include "render/PointerRouter.h"
#include "render/UiPainter.h"
#include "tests/render/RenderTestSupport.h"

namespace kx {
namespace {

/// An element placed by its bottom-left corner on a 1280x720 canvas (one canvas pixel per window
/// pixel in a 1280x720 window).
std::string Placed(const char* name, float x, float y, float w, float h, const std::string& more,
                   const std::string& children = "") {
    return std::string(R"({"name":")") + name +
           R"(","components":[{"type":"RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],
           "pivot":[0,0],"anchoredPosition":[)" +
           std::to_string(x) + "," + std::to_string(y) + R"(],"sizeDelta":[)" + std::to_string(w) +
           "," + std::to_string(h) + "]}}" + more + R"(],"children":[)" + children + "]}";
}

std::string Rows() {
    std::string rows;
    for (int i = 0; i < 5; ++i)
        rows += std::string(i ? "," : "") + R"({"name":"Row)" + std::to_string(i) +
                R"(","components":[{"type":"RectTransform","fields":{"anchorMin":[0,1],
                "anchorMax":[1,1],"pivot":[0.5,1],"anchoredPosition":[0,)" +
                std::to_string(-100 * i) + R"(],"sizeDelta":[0,100]}},
                {"type":"Image","fields":{"color":"#30A030"}},{"type":"Button"}]})";
    return rows;
}

std::string Layout() {
    const std::string label =
        R"({"name":"Label","components":[{"type":"RectTransform","fields":{"anchorMin":[0,0],
        "anchorMax":[1,1],"sizeDelta":[0,0]}},{"type":"Text","fields":{"fontSize":20,
        "color":"#FFFFFF","raycastTarget":false}}]})";
    return R"({"objects":[{"name":"Canvas","components":[{"type":"Canvas","fields":{
        "referenceResolution":[1280,720]}},{"type":"RectTransform"}],"children":[)" +
           Placed("Behind", 100, 420, 200, 40, R"(,{"type":"Image"},{"type":"Button"})") + "," +
           Placed("Quality", 100, 500, 200, 40,
                  R"(,{"type":"Image","fields":{"color":"#404040"}},{"type":"Dropdown","fields":{
                  "options":["Low","Medium","High"],"captionText":"Canvas/Quality/Label"}})",
                  label) +
           "," +
           Placed("Name", 600, 500, 300, 40,
                  R"(,{"type":"Image","fields":{"color":"#202020"}},{"type":"InputField",
                  "fields":{"textComponent":"Canvas/Name/Label"}})",
                  label) +
           "," +
           Placed("List", 600, 100, 200, 100,
                  R"(,{"type":"Image","fields":{"color":"#101010"}},{"type":"ScrollRect",
                  "fields":{"content":"Canvas/List/Rows","horizontal":false}})",
                  Placed("Rows", 0, 0, 200, 500, "", Rows())) +
           "]}]}";
}

class UiWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        game_ = rendertest::BootedGame();
        std::string err;
        ASSERT_TRUE(
            game_->Scenes().LoadSceneFromJson(Json::parse(Layout()), "ui.json", 0, "Ui", err))
            << err;
        // The rows sit at the content's top; the list starts scrolled to it.
        auto* rows = game_->FindObject("Rows")->GetComponent<RectTransform>();
        rows->anchorMin = rows->anchorMax = rows->pivot = {0, 1};
        game_->Tick(1.0f / 60);
        Paint({});
    }
    void TearDown() override {
        if (framed_) ImGui::EndFrame();
    }

    /// Paint a 1280x720 frame; the draw list stays readable until the next Paint.
    int Paint(UiPaintState state) {
        if (framed_) ImGui::EndFrame();
        ImGui::GetIO().DisplaySize = {1280, 720};
        ImGui::NewFrame();
        framed_ = true;
        state.screenWidth = 1280;
        state.screenHeight = 720;
        return PaintUi(*game_, state, List(), imgui_.Font());
    }
    ImDrawList& List() { return *ImGui::GetBackgroundDrawList(); }
    /// A click at canvas point `p` (y up), as the window reports it (y down).
    void Click(Vec2 p) {
        router_.Move(*game_, {p.x, 720 - p.y}, 720);
        router_.Press(*game_);
        router_.Release(*game_);
    }
    template <class T>
    T* Get(const char* name) {
        return game_->FindObject(name)->GetComponent<T>();
    }

    rendertest::CpuImGui imgui_;
    std::unique_ptr<Game> game_;
    bool framed_ = false;
    PointerRouter router_;
};

TEST_F(UiWidgetsTest, AClickOpensTheListAndARowChoosesWhatAScriptsChooseWould) {
    auto* quality = Get<Dropdown>("Quality");
    int behindClicks = 0;
    const auto heard = Get<Button>("Behind")->onClick.Connect([&] { ++behindClicks; });
    const int closedElements = Paint({});
    Click({200, 520});
    ASSERT_TRUE(quality->IsExpanded());
    EXPECT_EQ(Paint({}), closedElements + 3) << "three rows on top";

    // "Medium" is the second row, over the button beneath: the row takes the click.
    const Vec2 medium = quality->OptionRect(1).Center();
    EXPECT_EQ(medium.y, 440);
    Click(medium);
    EXPECT_FALSE(quality->IsExpanded());
    EXPECT_EQ(quality->value, 1);
    EXPECT_EQ(game_->FindObject("Quality/Label")->GetComponent<Text>()->text, "Medium");
    EXPECT_EQ(behindClicks, 0);

    // Pressed on a row, released on another: no choice. A click beside the list closes it and
    // reaches nothing under it.
    Click({200, 520});
    router_.Move(*game_, {200, 720 - 480}, 720);
    router_.Press(*game_);
    router_.Move(*game_, {200, 720 - 400}, 720);
    router_.Release(*game_);
    EXPECT_FALSE(quality->IsExpanded());
    EXPECT_EQ(quality->value, 1);
    Click({200, 520});
    Click({200, 440 - 80 - 1});
    EXPECT_FALSE(quality->IsExpanded());
    Click({150, 440});
    EXPECT_EQ(behindClicks, 1) << "with the list shut the button is there again";
    // Escape shuts it too, choosing nothing.
    EXPECT_FALSE(router_.CloseList(*game_));
    Click({200, 520});
    EXPECT_TRUE(router_.CloseList(*game_));
    EXPECT_FALSE(quality->IsExpanded());
    EXPECT_EQ(quality->value, 1);
}

TEST_F(UiWidgetsTest, TypingGoesToTheClickedFieldWhichShowsABlinkingCaret) {
    auto* name = Get<InputField>("Name");
    EXPECT_EQ(router_.Editing(*game_), nullptr);
    EXPECT_FALSE(router_.Type(*game_, "x")) << "nothing to type into";
    Click({700, 520});
    ASSERT_EQ(router_.Editing(*game_), name);
    EXPECT_TRUE(router_.Type(*game_, "Hız"));
    EXPECT_TRUE(router_.Type(*game_, "lı"));
    EXPECT_TRUE(router_.EditKey(*game_, "backspace"));
    EXPECT_EQ(name->text, "Hızl");
    EXPECT_FALSE(router_.EditKey(*game_, "w")) << "not an editing key";

    UiPaintState state;
    const int plain = Paint(state);
    state.editing = name;
    state.time = 0.1;
    EXPECT_EQ(Paint(state), plain + 1) << "the caret";
    state.time = 0.6;
    EXPECT_EQ(Paint(state), plain) << "blinked off";

    std::vector<std::string> ended;
    const auto heard = name->onEndEdit.Connect([&](std::string s) { ended.push_back(s); });
    EXPECT_TRUE(router_.EditKey(*game_, "return"));
    EXPECT_EQ(ended, std::vector<std::string>{"Hızl"});
    EXPECT_EQ(router_.Editing(*game_), nullptr);

    // Focused again, then a click elsewhere stops the edit without finishing it.
    Click({700, 520});
    ASSERT_EQ(router_.Editing(*game_), name);
    Click({1100, 650});
    EXPECT_EQ(router_.Editing(*game_), nullptr);
    EXPECT_EQ(ended.size(), 1u);
    // A field a script focused takes the window's typing too.
    name->TypeText("ok");
    EXPECT_TRUE(router_.Type(*game_, "!"));
    EXPECT_EQ(name->text, "ok!");
}

TEST_F(UiWidgetsTest, TheListIsCutToItsWindowAndScrollsByWheelAndDrag) {
    auto* list = Get<ScrollRect>("List");
    Paint({});
    // The rows are drawn with the list's window as their clip: x 600..800, y (down) 520..620.
    bool clipped = false;
    for (const ImDrawCmd& cmd : List().CmdBuffer)
        clipped |= cmd.ClipRect.x == 600 && cmd.ClipRect.y == 520 && cmd.ClipRect.z == 800 &&
                   cmd.ClipRect.w == 620 && cmd.ElemCount > 0;
    EXPECT_TRUE(clipped);

    // 400 hidden pixels; a notch towards the player scrolls 60 of them down the list.
    router_.Move(*game_, {700, 720 - 150}, 720);
    router_.Wheel(*game_, {0, -1});
    EXPECT_NEAR(list->normalizedPosition.y, 1 - 60.0f / 400, 1e-4f);
    router_.Wheel(*game_, {0, 5});
    EXPECT_EQ(list->normalizedPosition.y, 1);
    router_.Move(*game_, {100, 100}, 720);
    router_.Wheel(*game_, {0, -1});
    EXPECT_EQ(list->normalizedPosition.y, 1) << "the wheel scrolls only what is under it";

    // Dragging a row up by 100 pixels scrolls the list and does not click the row.
    int rowClicks = 0;
    const auto heard = Get<Button>("Row0")->onClick.Connect([&] { ++rowClicks; });
    router_.Move(*game_, {700, 720 - 150}, 720);
    router_.Press(*game_);
    router_.Move(*game_, {700, 720 - 200}, 720);
    router_.Move(*game_, {700, 720 - 250}, 720);
    router_.Release(*game_);
    EXPECT_NEAR(list->normalizedPosition.y, 0.75f, 1e-4f);
    EXPECT_EQ(rowClicks, 0);
    Click({700, 150});
    EXPECT_EQ(rowClicks, 0) << "Row1 shows there now";
}

}  // namespace
}  // namespace kx
