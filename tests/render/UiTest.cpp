// The UI tree as the window draws it and as the mouse reaches it, without a window: Dear ImGui
// builds draw lists on the CPU, and the pointer router only needs the game.
#include <gtest/gtest.h>
#include <imgui.h>

#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/ui/Button.h"
#include "core/ui/Toggle.h"
#include "render/PointerRouter.h"
#include "render/UiPainter.h"
#include "tests/render/RenderTestSupport.h"

namespace kx {
namespace {

// A 400x100 panel anchored to the top-right corner of a 1920x1080 reference canvas, 20 px in,
// a toggle in it, and a locked toggle.
constexpr const char* kHud = R"({"objects":[
  {"name":"Canvas","components":[{"type":"Canvas","fields":{"referenceResolution":[1920,1080],
      "matchWidthOrHeight":0}},{"type":"RectTransform"}],"children":[
    {"name":"Panel","components":[{"type":"RectTransform","fields":{"anchorMin":[1,1],
        "anchorMax":[1,1],"pivot":[1,1],"anchoredPosition":[-20,-20],"sizeDelta":[400,100]}},
      {"type":"Image","fields":{"color":"#FF0000"}}],"children":[
      {"name":"Lights","components":[{"type":"RectTransform","fields":{"sizeDelta":[80,40]}},
        {"type":"Image","fields":{"color":"#00FF00"}},{"type":"Toggle"}]}]},
    {"name":"Locked","components":[{"type":"RectTransform","fields":{"anchorMin":[0,0],
        "anchorMax":[0,0],"pivot":[0,0],"sizeDelta":[100,100]}},
      {"type":"Image","fields":{"color":"#0000FF"}},{"type":"Toggle","fields":{"interactable":false}}]},
    {"name":"Label","components":[{"type":"RectTransform","fields":{"sizeDelta":[600,80]}},
      {"type":"Text","fields":{"text":"Hız <color=#FFFF00>ğış</color>","fontSize":40}}]}]}]})";

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        game_ = rendertest::BootedGame();
        std::string err;
        ASSERT_TRUE(game_->Scenes().LoadSceneFromJson(Json::parse(kHud), "hud.json", 0, "Hud", err))
            << err;
    }

    /// Paint at a window size; the red panel's rectangle as drawn (window pixels, y down).
    ImVec4 PanelAt(float w, float h) {
        ImGui::GetIO().DisplaySize = {w, h};
        ImGui::NewFrame();
        ImDrawList& list = *ImGui::GetBackgroundDrawList();
        PaintUi(*game_, {w, h}, list, imgui_.Font());
        ImVec4 r{1e9f, 1e9f, -1e9f, -1e9f};
        for (const ImDrawVert& v : list.VtxBuffer)
            if (v.col == IM_COL32(255, 0, 0, 255)) {
                r.x = std::min(r.x, v.pos.x);
                r.y = std::min(r.y, v.pos.y);
                r.z = std::max(r.z, v.pos.x);
                r.w = std::max(r.w, v.pos.y);
            }
        ImGui::EndFrame();
        return r;
    }

    rendertest::CpuImGui imgui_;
    std::unique_ptr<Game> game_;
};

TEST_F(UiTest, AnchoredPanelKeepsItsCornerAndScalesWithTheWindow) {
    struct Case {
        float w, h;
        ImVec4 expected;  // left, top, right, bottom
    };
    // The canvas follows the window's width: 1280 wide is 2/3 of the reference.
    const Case cases[] = {
        {1920, 1080, {1500, 20, 1900, 120}},
        {1280, 720, {1000, 13.333f, 1266.667f, 80}},
        {960, 1080, {750, 10, 950, 60}},
    };
    for (const Case& c : cases) {
        const ImVec4 r = PanelAt(c.w, c.h);
        EXPECT_NEAR(r.x, c.expected.x, 0.05f) << c.w << "x" << c.h;
        EXPECT_NEAR(r.y, c.expected.y, 0.05f) << c.w << "x" << c.h;
        EXPECT_NEAR(r.z, c.expected.z, 0.05f) << c.w << "x" << c.h;
        EXPECT_NEAR(r.w, c.expected.w, 0.05f) << c.w << "x" << c.h;
    }
}

TEST_F(UiTest, LockedControlIsGreyedAndLabelRunsKeepTheirColours) {
    ImGui::GetIO().DisplaySize = {1920, 1080};
    ImGui::NewFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    EXPECT_EQ(PaintUi(*game_, {1920, 1080}, list, imgui_.Font()), 4);
    bool fullBlue = false, greyedBlue = false, yellow = false;
    for (const ImDrawVert& v : list.VtxBuffer) {
        fullBlue |= v.col == IM_COL32(0, 0, 255, 255);
        greyedBlue |= v.col == IM_COL32(0, 0, 140, 255);
        yellow |= v.col == IM_COL32(255, 255, 0, 255);
    }
    ImGui::EndFrame();
    EXPECT_FALSE(fullBlue);
    EXPECT_TRUE(greyedBlue);
    EXPECT_TRUE(yellow) << "the <color> run is drawn in its own colour";
}

TEST_F(UiTest, AClickInTheWindowPressesTheControlUnderIt) {
    auto* lights = game_->FindObject("Lights")->GetComponent<Toggle>();
    auto* locked = game_->FindObject("Locked")->GetComponent<Toggle>();
    PointerRouter router;
    // Lay the canvas out for a 1280x720 window, as the painter does each frame.
    PanelAt(1280, 720);
    // The toggle sits at the panel's centre: (1133.3, 46.7) in a 1280x720 window.
    router.Move(*game_, {1133, 47}, 720);
    EXPECT_EQ(router.Hovered(), &lights->Owner());
    router.Press(*game_);
    EXPECT_EQ(router.Pressed(), &lights->Owner());
    EXPECT_FALSE(lights->isOn) << "a press alone does not click";
    router.Release(*game_);
    EXPECT_TRUE(lights->isOn);

    // Pressed on the toggle, released elsewhere: no click.
    router.Press(*game_);
    router.Move(*game_, {640, 360}, 720);
    router.Release(*game_);
    EXPECT_TRUE(lights->isOn);

    // A locked control takes the pointer but refuses the press, as a script's `toggle` is refused.
    router.Move(*game_, {30, 690}, 720);
    router.Press(*game_);
    router.Release(*game_);
    EXPECT_FALSE(locked->isOn);
}

}  // namespace
}  // namespace kx
