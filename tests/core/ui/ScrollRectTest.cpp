#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "core/ui/Canvas.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/RectTransform.h"
#include "core/ui/ScrollRect.h"
#include "core/ui/UiRaycaster.h"

namespace kx::uitest {
namespace {

// A 200 x 100 window over a 200 x 500 list anchored to its top.
class ScrollRectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LoadUi(*g, R"({"objects":[{"name":"Canvas","components":[{"type":"Canvas",
            "fields":{"referenceResolution":[800,600]}},{"type":"RectTransform"}],"children":[
          {"name":"Chat","components":[{"type":"RectTransform","fields":{"sizeDelta":[200,100]}},
                                       {"type":"ScrollRect",
                                         "fields":{"content":"Canvas/Chat/Lines",
                                           "horizontal":false}}],
           "children":[{"name":"Lines","components":[{"type":"RectTransform","fields":{
              "anchorMin":[0,1],"anchorMax":[1,1],"pivot":[0.5,1],"sizeDelta":[0,500]}}]}]}]}]})"),
                  "");
        s = Get<ScrollRect>(*g, "Canvas/Chat");
        listening = s->onValueChanged.Connect([this](Vec2 p) { heard.push_back(p.y); });
        g->Tick(0.02f);
    }
    UiRect Content() { return Get<RectTransform>(*g, "Canvas/Chat/Lines")->CanvasRect(); }
    UiRect View() { return Get<RectTransform>(*g, "Canvas/Chat")->CanvasRect(); }
    std::unique_ptr<Game> g = MakeUiGame();
    ScrollRect* s = nullptr;
    std::vector<float> heard;
    ScopedConnection listening;
};

TEST_F(ScrollRectTest, ThePositionPlacesTheContentAgainstTheViewport) {
    EXPECT_FLOAT_EQ(Content().Max().y, View().Max().y) << "starts at the top";
    s->ScrollToBottom();
    EXPECT_FLOAT_EQ(Content().y, View().y);
    s->SetNormalizedPosition({0, 0.5f});
    EXPECT_FLOAT_EQ(Content().y, View().y - 200);
    EXPECT_EQ(heard, (std::vector<float>{0, 0.5f}));
    EXPECT_FLOAT_EQ(Content().x, View().x) << "the horizontal axis is left alone";

    // The list grows (rows arrive): the next frame keeps the same share scrolled.
    Get<RectTransform>(*g, "Canvas/Chat/Lines")->sizeDelta.y = 900;
    g->Tick(0.02f);
    EXPECT_FLOAT_EQ(Content().y, View().y - 400);
}

TEST_F(ScrollRectTest, DraggingScrollsWithinTheEnds) {
    GameObject& chat = *g->FindObject("Canvas/Chat");
    // Content dragged up by 200 of its 400 hidden pixels: half way down.
    ASSERT_TRUE(DispatchDrag(chat, {0, 200}));
    EXPECT_FLOAT_EQ(s->normalizedPosition.y, 0.5f);
    DispatchDrag(chat, {0, 1000});
    EXPECT_EQ(s->normalizedPosition.y, 0);
    EXPECT_FLOAT_EQ(Content().y, View().y);
    DispatchDrag(chat, {0, -5000});
    EXPECT_EQ(s->normalizedPosition.y, 1);
    EXPECT_EQ(heard, (std::vector<float>{0.5f, 0, 1}));
}

// A 200 x 100 list window at the canvas centre over five 200 x 100 rows, each a button.
TEST(ScrollRectRows, RowsOutOfViewTakeNoPressesAndDragsOnARowScrollTheList) {
    auto g = MakeUiGame();
    std::string rows;
    for (int i = 0; i < 5; ++i)
        rows += std::string(i ? "," : "") + R"({"name":"Row)" + std::to_string(i) +
                R"(","components":[{"type":"RectTransform","fields":{"anchorMin":[0,1],
                "anchorMax":[1,1],"pivot":[0.5,1],"anchoredPosition":[0,)" +
                std::to_string(-100 * i) + R"(],"sizeDelta":[0,100]}},{"type":"Image"},
                {"type":"Button"}]})";
    ASSERT_EQ(LoadUi(*g, R"({"objects":[{"name":"Canvas","components":[{"type":"Canvas",
        "fields":{"referenceResolution":[800,600]}},{"type":"RectTransform"}],"children":[
      {"name":"List","components":[{"type":"RectTransform","fields":{"sizeDelta":[200,100]}},
         {"type":"ScrollRect","fields":{"content":"Canvas/List/Rows","horizontal":false}}],
       "children":[{"name":"Rows","components":[{"type":"RectTransform","fields":{
          "anchorMin":[0,1],"anchorMax":[1,1],"pivot":[0.5,1],"sizeDelta":[0,500]}}],
          "children":[)" + rows +
                             "]}]}]}]}"),
              "");
    for (Canvas* c : g->FindObjectsOfType<Canvas>()) c->SetScreenSize({800, 600});
    g->Tick(0.02f);
    auto hitName = [&](Vec2 p) {
        GameObject* hit = RaycastUi(*g, p);
        return hit ? hit->Name() : std::string("none");
    };
    // The window spans y 250..350; Row1 lies just below it, still inside the canvas.
    EXPECT_EQ(hitName({400, 300}), "Row0");
    EXPECT_EQ(hitName({400, 200}), "none") << "a hidden row under the window takes nothing";
    EXPECT_EQ(hitName({400, 20}), "none");

    // A drag that starts on a row's button moves the list, not the button.
    GameObject& row = *g->FindObject("Row0");
    GameObject* target = FindDragTarget(row);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Name(), "List");
    ASSERT_TRUE(DispatchDrag(*target, {0, 200}));
    EXPECT_EQ(hitName({400, 300}), "Row2") << "two rows up: the third shows";
    // Something that takes no drags and sits in nothing that does keeps its own drags.
    GameObject* canvas = g->FindObject("Canvas");
    EXPECT_EQ(FindDragTarget(*canvas), canvas);
}

}  // namespace
}  // namespace kx::uitest
