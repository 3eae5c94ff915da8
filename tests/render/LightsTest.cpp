/*
 * Checks which lights reach a frame and which colours the frame is given. One test hands plain
 * lights straight to KeepNearestLights; the others load a JSON scene into a Game, call
 * BuildSceneView and read the resulting SceneView. The graphics types have to be registered when
 * the Game is made, because the scenes name them as components. Each scene gets a Game of its own,
 * so nothing carries over between tests or cases.
 */
#include <gtest/gtest.h>

#include "core/graphics/Environment.h"
#include "core/graphics/GraphicsTypes.h"
#include "core/graphics/Light.h"
#include "core/graphics/MeshRenderer.h"
#include "render/SceneView.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx {
namespace {

// With the light on the x axis, its gap from the origin is simply x - range.
PointLight At(float x, float range) {
    PointLight l;
    l.position = {x, 0, 0};
    l.range = range;
    return l;
}

TEST(Lights, TheNearestReachesAreKeptNearestFirst) {
    // Reach gaps from the origin: 5-1=4, 50-10=40, 20-30=-10 (it covers the viewer), 8-2=6.
    std::vector<PointLight> lights = {At(5, 1), At(50, 10), At(20, 30), At(8, 2)};
    // The gaps in order are -10, 4, 6 and 40, so the light at 50 is the one dropped. Sorting by
    // centre distance alone would put 5 first instead of 20.
    KeepNearestLights(lights, {0, 0, 0}, 3);
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[0].position.x, 20);
    EXPECT_EQ(lights[1].position.x, 5);
    EXPECT_EQ(lights[2].position.x, 8);
}

// More lamps than the limit, plus a spot, compete for kMaxLights places. From the origin the
// spot's gap is 1 - 30 = -29 and the first lamp's 5 - 12 = -7, and the gaps grow with i. So the
// spot comes first and lamp i - 1 sits at index i.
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
    // The last object carries no trailing comma; the ones before it each end with one, so order
    // matters when adding more.
    objects +=
        R"({"name":"road","components":[{"type":"MeshRenderer","fields":{"shape":"Plane","surface":"Asphalt","castShadows":false}}]})";
    ASSERT_TRUE(test::LoadScene(*g, R"({"objects":[)" + objects + "]}"));
    SceneView view;
    BuildSceneView(*g, view, {0, 0, 0});
    ASSERT_EQ(int(view.look.lights.size()), kMaxLights);
    // spotAngle is the full cone, so 60 degrees becomes the cosine of 30.
    EXPECT_NEAR(view.look.lights[0].cosHalfAngle, std::cos(30 * kDeg2Rad), 1e-5f);  // the spot
    for (size_t i = 1; i < view.look.lights.size(); ++i) {
        // A cosine of -1 is a half angle of 180 degrees, a cone that takes in every direction,
        // which is how a point light is stored.
        EXPECT_EQ(view.look.lights[i].cosHalfAngle, -1);
        EXPECT_EQ(view.look.lights[i].position.x, float((i - 1) * 10));  // the nearest lamps
    }
    EXPECT_FALSE(view.look.shadows);
    ASSERT_EQ(view.items.size(), 1u);
    EXPECT_EQ(view.items[0].surface, SurfaceDetail::Asphalt);
    EXPECT_FALSE(view.items[0].castShadows);
}

// Each colour sets a different red value, so a mixed-up field shows as a wrong number. The sun's 2
// is multiplied by the moonlight at night: 2 * 0.25 = 0.5.
TEST(Lights, NightTakesTheNightColoursAndDimsTheSunToMoonlight) {
    struct Case {
        bool night;
        float sky, horizon, ambient, fog, sun;  // red channels seen by the frame
    };
    const Case cases[] = {{false, 0.1f, 0.2f, 0.3f, 0.4f, 2.0f},
                          {true, 0.5f, 0.6f, 0.7f, 0.8f, 0.5f}};
    for (const Case& c : cases) {
        auto g = test::MakeGame("main", {RegisterGraphicsTypes});
        const std::string air =
            R"({"type":"Environment","fields":{"night":)" +
            std::string(c.night ? "true" : "false") +
            R"(,"skyColor":[0.1,0,0,1],"horizonColor":[0.2,0,0,1],"ambientSky":[0.3,0,0,1],)"
            R"("fogColor":[0.4,0,0,1],"nightSkyColor":[0.5,0,0,1],"nightHorizonColor":[0.6,0,0,1],)"
            R"("nightAmbientSky":[0.7,0,0,1],"nightFogColor":[0.8,0,0,1],"moonlight":0.25}})";
        ASSERT_TRUE(test::LoadScene(
            *g,
            R"({"objects":[{"name":"air","components":[)" + air +
                R"(]},{"name":"sun","components":[{"type":"Light","fields":{"type":"Directional","intensity":2}}]}]})"));
        SceneView view;
        BuildSceneView(*g, view);
        // Adds the case's name to failures below, which otherwise look the same for both cases.
        SCOPED_TRACE(c.night ? "night" : "day");
        EXPECT_FLOAT_EQ(view.look.skyColor.r, c.sky);
        EXPECT_FLOAT_EQ(view.look.horizonColor.r, c.horizon);
        EXPECT_FLOAT_EQ(view.look.ambientSky.r, c.ambient);
        EXPECT_FLOAT_EQ(view.look.fogColor.r, c.fog);
        EXPECT_FLOAT_EQ(view.look.sunColor.r, c.sun);
    }
}

}  // namespace
}  // namespace kx
