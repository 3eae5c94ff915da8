// Names that live in the world, placed through the camera and drawn without a window.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/runtime/Game.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/Rigidbody.h"
#include "core/ui/Canvas.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Text.h"
#include "render/SceneView.h"
#include "render/UiPainter.h"
#include "render/WorldLabels.h"
#include "tests/render/RenderTestSupport.h"
#include "vehicle/CarController.h"

namespace kx {
namespace {

/// A camera 2 m up at z = -10 looking along +z, on a 1280x720 window, seeing 100 m.
WorldLabelView AlongZ(float height = 720) {
    ViewCamera cam;
    cam.position = {0, 2, -10};
    cam.target = {0, 2, 0};
    SceneLook look;
    look.fogEnd = 100;
    return WorldLabelView::Of(cam, look, height * 16 / 9, height);
}

TEST(WorldLabels, PlacesAPointThroughTheCameraOrNotAtAll) {
    const WorldLabelView view = AlongZ();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Vec3 world;
        bool shown;
        float x = 0, y = 0, scale = 0, alpha = 0;  // when shown
    };
    const Case cases[] = {
        {"straight ahead at the reference distance", {0, 2, 0}, true, 640, 360, 1, 1},
        {"half as far again: two thirds the size", {0, 2, 5}, true, 640, 360, 2.0f / 3, 1},
        {"close by: no larger than the bound", {0, 2, -7}, true, 640, 360, kWorldLabelMaxScale, 1},
        {"far: no smaller than the bound, fading",
         {0, 2, 85},
         true,
         640,
         360,
         kWorldLabelMinScale,
         0.25f},
        {"behind the camera", {0, 2, -20}, false},
        {"behind and above the camera", {0, 8, -12}, false},
        {"just in front, nearer than the near clip", {0, 2, -9.9f}, false},
        {"beyond the fog's end", {0, 2, 95}, false},
        {"not a point", {nan, 2, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = PlaceWorldLabel(view, c.world);
        ASSERT_EQ(p.has_value(), c.shown);
        if (!c.shown) continue;
        EXPECT_NEAR(p->centre.x, c.x, 0.01f);
        EXPECT_NEAR(p->centre.y, c.y, 0.01f);
        EXPECT_NEAR(p->scale, c.scale, 1e-4f);
        EXPECT_NEAR(p->alpha, c.alpha, 1e-4f);
        EXPECT_NEAR(p->distance, (c.world - view.eye).Length(), 1e-4f);
    }
    // Up is up on the screen and the world's right is on the right.
    const auto above = PlaceWorldLabel(view, {0, 4, 0});
    const auto right = PlaceWorldLabel(view, {1, 2, 0});
    ASSERT_TRUE(above && right);
    EXPECT_LT(above->centre.y, 360);
    EXPECT_GT(right->centre.x, 640);
    // A taller window draws the same label larger, in proportion.
    const auto tall = PlaceWorldLabel(AlongZ(1440), {0, 2, 0});
    ASSERT_TRUE(tall);
    EXPECT_NEAR(tall->scale, 2, 1e-4f);
    EXPECT_NEAR(tall->centre.x, 1280, 0.01f);
    // A window with no size shows nothing.
    WorldLabelView empty = view;
    empty.screenWidth = 0;
    EXPECT_FALSE(PlaceWorldLabel(empty, {0, 2, 0}));
}

TEST(WorldLabels, SeeAsFarAsTheFarClipOrTheFogsEnd) {
    struct Case {
        float farClip;
        bool fog;
        float fogEnd, reach;
    };
    // Fog of any colour hides what lies past its end, not only fog the colour of the horizon.
    const Case cases[] = {{1000, true, 600, 600}, {1000, false, 600, 1000}, {300, true, 600, 300}};
    for (const Case& c : cases) {
        ViewCamera cam;
        cam.farClip = c.farClip;
        SceneLook look;
        look.fog = c.fog;
        look.fogEnd = c.fogEnd;
        look.fogColor = {1, 0, 0, 1};
        EXPECT_EQ(WorldLabelView::Of(cam, look, 1280, 720).reach, c.reach);
    }
}

class WorldLabelsInGame : public ::testing::Test {
protected:
    void SetUp() override { game_ = rendertest::BootedGame(); }

    Text* Label(const char* name, Vec3 at, const char* text, GameObject* parent = nullptr) {
        GameObject* o = game_->CreateObject(name);
        if (parent) o->SetParent(parent, false);
        o->SetPosition(at);
        Text* t = o->AddComponent<Text>();
        t->text = text;
        t->fontSize = 24;
        t->color = Color::White();
        return t;
    }

    rendertest::CpuImGui imgui_;
    std::unique_ptr<Game> game_;
};

TEST_F(WorldLabelsInGame, OnlyShownLabelsOutsideCanvasesAreDrawnFarthestFirst) {
    Game& game = *game_;
    Label("Near", {0, 2, 0}, "near");
    Label("Far", {0, 2, 5}, "far");
    Label("Behind", {0, 2, -30}, "behind");
    Label("Empty", {0, 2, 5}, "");
    Label("Disabled", {0, 2, 5}, "disabled")->SetEnabled(false);
    GameObject* hidden = game.CreateObject("Hidden Car");
    Label("Nickname", {0, 2, 5}, "hidden", hidden);
    hidden->SetActive(false);
    // A label of the screen's UI is the UI painter's, wherever its object happens to be.
    GameObject* hud = game.CreateObject("Hud");
    hud->AddComponent<RectTransform>();
    hud->AddComponent<Canvas>();
    Label("Score", {0, 2, 5}, "score", hud)->Owner().AddComponent<RectTransform>();

    const auto labels = CollectWorldLabels(game, AlongZ());
    std::vector<std::string> texts;
    for (const WorldLabel& l : labels) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"far", "near"}));
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_NEAR(labels[1].fontSize, 24, 1e-3f);
    EXPECT_NEAR(labels[0].fontSize, 16, 1e-3f) << "two thirds the size at 1.5 times the distance";

    // Shown again with its car, it is drawn.
    hidden->SetActive(true);
    EXPECT_EQ(CollectWorldLabels(game, AlongZ()).size(), 3u);
    // A wall at z = 2 hides what stands past it, not what stands before it.
    WorldLabelView walled = AlongZ();
    walled.blocked = [](Vec3 eye, Vec3 point, const GameObject&) {
        return eye.z < 2 && point.z > 2;
    };
    const auto beforeTheWall = CollectWorldLabels(game, walled);
    ASSERT_EQ(beforeTheWall.size(), 1u);
    EXPECT_EQ(beforeTheWall[0].text, "near");
}

/// A camera at `eye` looking at `at`, seeing 100 m.
WorldLabelView Looking(Vec3 eye, Vec3 at) {
    ViewCamera cam;
    cam.position = eye;
    cam.target = at;
    SceneLook look;
    look.fogEnd = 100;
    return WorldLabelView::Of(cam, look, 1280, 720);
}

bool Drawn(const std::vector<WorldLabel>& labels, const std::string& text) {
    return std::any_of(labels.begin(), labels.end(),
                       [&](const WorldLabel& l) { return l.text == text; });
}

TEST_F(WorldLabelsInGame, WhatStandsBeforeANameHidesItButNeverItsOwnCar) {
    Game& game = *game_;
    // The labelled car, its name inside its own box so every ray to it crosses the car's body;
    // a roof rack is one more part of that body.
    GameObject* car = game.CreateObject("Car");
    car->AddComponent<Rigidbody>()->isKinematic = true;
    car->AddComponent<BoxCollider>()->size = {2, 1.2f, 4};
    GameObject* rack = game.CreateObject("Rack");
    rack->SetParent(car, false);
    rack->SetLocalPosition({0, 0.7f, 0});
    rack->AddComponent<BoxCollider>()->size = {1.6f, 0.2f, 2};
    const Vec3 name{0, 0.3f, 0};
    Label("Name", name, "Ann", car);
    // About it: a wall to the south, another player's car to the east, a trigger to the west.
    GameObject* wall = game.CreateObject("Wall");
    wall->SetPosition({0, 0, -6});
    wall->AddComponent<BoxCollider>()->size = {6, 4, 0.3f};
    std::string why;
    GameObject* nearer =
        game.Instantiate("Vehicles/Coupe", {6, 0.3f, 0}, Quat::Identity(), nullptr, &why);
    ASSERT_NE(nearer, nullptr) << why;
    // And the player's own car, between the name and a camera behind it.
    ASSERT_NE(CarController::SpawnPlayerVehicle(game, "Coupe", {4.2f, 0.3f, 4.2f}, Quat::Identity(),
                                                &why),
              nullptr)
        << why;
    GameObject* zone = game.CreateObject("Zone");
    zone->SetPosition({-6, 0.3f, 0});
    auto* zoneBox = zone->AddComponent<BoxCollider>();
    zoneBox->size = {0.5f, 4, 4};
    zoneBox->isTrigger = true;

    struct Case {
        const char* what;
        Vec3 eye;
        bool shown;
    };
    const Case cases[] = {
        {"through the wall", {0, 0.3f, -12}, false},
        {"through the nearer car", {12, 0.3f, 0}, false},
        {"over the nearer car", {12, 4.5f, 0}, true},
        {"through the player's own car", {8.5f, 0.3f, 8.5f}, false},
        {"through a trigger, which is not solid", {-12, 0.3f, 0}, true},
        {"from the north, the wall behind the name", {0, 0.3f, 12}, true},
        {"from above and behind, through its own car's rack and roof", {0, 6, -4}, true},
    };
    const auto blocked = SolidBlocker(game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorldLabelView view = Looking(c.eye, name);
        view.blocked = blocked;
        EXPECT_EQ(Drawn(CollectWorldLabels(game, view), "Ann"), c.shown);
    }

    // Standing alone, a label's own object is no wall to it; the car beside it still is.
    GameObject* board = game.CreateObject("Board");
    board->SetPosition({0, 0.3f, 20});
    board->AddComponent<BoxCollider>()->size = {3, 2, 0.4f};
    Text* sale = board->AddComponent<Text>();
    sale->text = "sale";
    WorldLabelView side = Looking({0, 0.3f, 30}, {0, 0.3f, 20});
    side.blocked = SolidBlocker(game);
    EXPECT_TRUE(Drawn(CollectWorldLabels(game, side), "sale"));
    WorldLabelView past = Looking({0, 0.3f, -3}, {0, 0.3f, 20});
    past.blocked = side.blocked;
    EXPECT_FALSE(Drawn(CollectWorldLabels(game, past), "sale")) << "the car stands before it";
}

TEST(WorldLabelFades, AHiddenNameFadesOutAndBackInsteadOfPopping) {
    const ObjectId ann{1, 1}, bob{2, 1};
    const float third = kWorldLabelHideFade / 3;
    WorldLabelFades fades;
    // First seen, a label is where it is going: shown, or hidden behind what stands before it.
    EXPECT_EQ(fades.Step(ann, false, third), 1);
    EXPECT_EQ(fades.Step(bob, true, third), 0);
    fades.EndFrame();
    const float out[] = {2.0f / 3, 1.0f / 3, 0, 0};
    for (float expected : out) {
        EXPECT_NEAR(fades.Step(ann, true, third), expected, 1e-5f);
        fades.EndFrame();
    }
    EXPECT_NEAR(fades.Step(ann, false, third), 1.0f / 3, 1e-5f) << "and back in as fast";
    fades.EndFrame();
    // An edge grazing the point of a name in view, hidden one frame and not the next, only dims
    // it a little.
    const float frame = 1.0f / 60;
    fades.Step(bob, false, frame);
    fades.EndFrame();
    float least = 1;
    for (int i = 0; i < 60; ++i) {
        least = std::min(least, fades.Step(bob, i % 2 == 0, frame));
        fades.EndFrame();
    }
    EXPECT_NEAR(least, 1 - frame / kWorldLabelHideFade, 1e-5f);
    // A label gone from view for a frame starts over where it is going.
    fades.EndFrame();
    EXPECT_EQ(fades.Step(bob, true, frame), 0);
}

TEST_F(WorldLabelsInGame, ANameFadesBehindAWallMovingInFrontOfIt) {
    Game& game = *game_;
    Label("Nickname", {0, 2, 0}, "ann");
    bool wall = false;
    WorldLabelView view = AlongZ();
    view.blocked = [&](Vec3, Vec3, const GameObject&) { return wall; };
    WorldLabelFades fades;
    const float frame = kWorldLabelHideFade / 4;
    ASSERT_EQ(CollectWorldLabels(game, view, &fades, frame).size(), 1u);
    wall = true;
    std::vector<float> alphas;
    for (int i = 0; i < 5; ++i) {
        const auto labels = CollectWorldLabels(game, view, &fades, frame);
        alphas.push_back(labels.empty() ? 0 : labels[0].at.alpha);
    }
    const float expected[] = {0.75f, 0.5f, 0.25f, 0, 0};
    for (size_t i = 0; i < alphas.size(); ++i) EXPECT_NEAR(alphas[i], expected[i], 1e-5f) << i;
    // Without a fade to keep, the wall hides it at once.
    EXPECT_TRUE(CollectWorldLabels(game, view).empty());
}

TEST_F(WorldLabelsInGame, ANameIsDrawnAsWrittenCentredOnItsPoint) {
    // Whatever the label's richText says, a player's tags are letters, not styling.
    Text* name = Label("Nickname", {0, 2, 0}, "<b>Ann</b>");
    name->richText = true;
    const auto labels = CollectWorldLabels(*game_, AlongZ());
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "<b>Ann</b>");

    ImGui::GetIO().DisplaySize = {1280, 720};
    ImGui::NewFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    ASSERT_EQ(PaintWorldLabels(labels, list, imgui_.Font()), 1);
    const ImU32 white = ToImColor(Color::White(), 1);
    int glyphCorners = 0;
    ImVec4 box{1e9f, 1e9f, -1e9f, -1e9f};
    for (const ImDrawVert& v : list.VtxBuffer) {
        if (v.col != white) continue;
        ++glyphCorners;
        box = {std::min(box.x, v.pos.x), std::min(box.y, v.pos.y), std::max(box.z, v.pos.x),
               std::max(box.w, v.pos.y)};
    }
    ImGui::EndFrame();
    EXPECT_EQ(glyphCorners, 4 * 10) << "every character of \"<b>Ann</b>\" has its glyph";
    EXPECT_NEAR((box.x + box.z) / 2, 640, 3);
    EXPECT_NEAR((box.y + box.w) / 2, 360, 6);
    EXPECT_GT(box.z - box.x, 60) << "a line of ten characters at 24 px";
}

}  // namespace
}  // namespace kx
