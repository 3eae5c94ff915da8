#include <gtest/gtest.h>

#include "core/graphics/Environment.h"
#include "core/graphics/GraphicsTypes.h"
#include "core/graphics/Light.h"
#include "core/graphics/MeshRenderer.h"
#include "render/SceneView.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx {
namespace {

PointLight At(float x, float range) {
    PointLight l;
    l.position = {x, 0, 0};
    l.range = range;
    return l;
}

TEST(Lights, TheNearestReachesAreKeptNearestFirst) {
    // Reach gaps from the origin: 5-1=4, 50-10=40, 20-30=-10 (it covers the viewer), 8-2=6.
    std::vector<PointLight> lights = {At(5, 1), At(50, 10), At(20, 30), At(8, 2)};
    KeepNearestLights(lights, {0, 0, 0}, 3);
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[0].position.x, 20);
    EXPECT_EQ(lights[1].position.x, 5);
    EXPECT_EQ(lights[2].position.x, 8);
}

TEST(Lights, TheSceneViewTakesSpotsAndPointsUpToTheLimitAndTheShadowSetting) {
    auto g = test::MakeGame("main", {RegisterGraphicsTypes});
    std::string objects;
    for (int i = 0; i < kMaxLights + 4; ++i)
        objects +=
            R"({"name":"lamp)" + std::to_string(i) + R"(","position":[)" + std::to_string(i * 10) +
            R"(,5,0],"components":[{"type":"Light","fields":{"type":"Point","range":12}}]},)";
    objects +=
        R"({"name":"head","position":[0,1,0],"components":[{"type":"Light","fields":{"type":"Spot","spotAngle":60,"range":30}}]},)";
    objects += R"({"name":"sun","components":[{"type":"Light","fields":{"type":"Directional"}}]},)";
    objects +=
        R"({"name":"air","components":[{"type":"Environment","fields":{"shadows":false}}]},)";
    objects +=
        R"({"name":"road","components":[{"type":"MeshRenderer","fields":{"shape":"Plane","surface":"Asphalt","castShadows":false}}]})";
    ASSERT_TRUE(test::LoadScene(*g, R"({"objects":[)" + objects + "]}"));
    SceneView view;
    BuildSceneView(*g, view, {0, 0, 0});
    ASSERT_EQ(int(view.look.lights.size()), kMaxLights);
    EXPECT_NEAR(view.look.lights[0].cosHalfAngle, std::cos(30 * kDeg2Rad), 1e-5f);  // the spot
    for (size_t i = 1; i < view.look.lights.size(); ++i) {
        EXPECT_EQ(view.look.lights[i].cosHalfAngle, -1);
        EXPECT_EQ(view.look.lights[i].position.x, float((i - 1) * 10));  // the nearest lamps
    }
    EXPECT_FALSE(view.look.shadows);
    ASSERT_EQ(view.items.size(), 1u);
    EXPECT_EQ(view.items[0].surface, SurfaceDetail::Asphalt);
    EXPECT_FALSE(view.items[0].castShadows);
}

}  // namespace
}  // namespace kx
