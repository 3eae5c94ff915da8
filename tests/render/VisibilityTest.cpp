#include <gtest/gtest.h>

#include <limits>

#include "render/Visibility.h"

namespace kx {
namespace {

DrawItem Item(PrimitiveShape shape, Vec3 at, Vec3 size,
              SurfaceDetail surface = SurfaceDetail::Plain) {
    DrawItem d;
    d.shape = shape;
    d.model = Mat4::Trs(at, Quat::Identity(), size);
    d.surface = surface;
    return d;
}

ViewCamera LookingAlongZ() {
    ViewCamera c;
    c.position = {0, 2, 0};
    c.target = {0, 2, 10};
    c.fieldOfView = 60;
    c.nearClip = 0.3f;
    c.farClip = 500;
    return c;
}

TEST(Visibility, BoundsOfATurnedScaledShape) {
    // A 4 x 2 x 1 box turned 90 degrees about y spans 1 along x and 4 along z.
    const Mat4 m = Mat4::Trs({10, 1, -3}, Quat::Euler(0, 90, 0), {4, 2, 1});
    const Aabb b = UnitShapeBounds(m);
    EXPECT_NEAR(b.min.x, 9.5f, 1e-4f);
    EXPECT_NEAR(b.max.x, 10.5f, 1e-4f);
    EXPECT_NEAR(b.min.y, 0, 1e-4f);
    EXPECT_NEAR(b.max.y, 2, 1e-4f);
    EXPECT_NEAR(b.min.z, -5, 1e-4f);
    EXPECT_NEAR(b.max.z, -1, 1e-4f);
    EXPECT_FLOAT_EQ(DistanceToBox({10, 1, -3}, b), 0);
    EXPECT_NEAR(DistanceToBox({13.5f, 1, -3}, b), 3, 1e-4f);
}

TEST(Visibility, BoxAgainstFrustum) {
    const ViewCamera cam = LookingAlongZ();
    const Frustum f = Frustum::FromViewProjection(cam.ViewProjection(16.0f / 9.0f));
    struct Case {
        const char* what;
        Vec3 centre, half;
        bool inside;
    };
    const Case cases[] = {
        {"ahead", {0, 2, 20}, {1, 1, 1}, true},
        {"behind", {0, 2, -20}, {1, 1, 1}, false},
        {"round the camera", {0, 2, 0}, {1, 1, 1}, true},
        {"far off to the right", {200, 2, 20}, {1, 1, 1}, false},
        {"straddling the left edge", {-40, 2, 20}, {28, 1, 1}, true},
        {"high above", {0, 120, 20}, {1, 1, 1}, false},
        {"beyond the far clip", {0, 2, 600}, {1, 1, 1}, false},
        {"reaching back from beyond the far clip", {0, 2, 600}, {1, 1, 120}, true},
        {"nearer than the near clip, beside the eye", {0, 2, 0.1f}, {0.05f, 0.05f, 0.05f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.Intersects({c.centre - c.half, c.centre + c.half}), c.inside) << c.what;

    // The sun's orthographic box: inside its square, outside beside it.
    const Mat4 sun =
        Mat4::Ortho(-10, 10, -10, 10, 1, 100) * Mat4::LookAt({0, 50, 0}, {0, 0, 0}, {0, 0, 1});
    const Frustum s = Frustum::FromViewProjection(sun);
    EXPECT_TRUE(s.Intersects({{-1, 0, -1}, {1, 1, 1}}));
    EXPECT_FALSE(s.Intersects({{15, 0, -1}, {17, 1, 1}}));
}

TEST(Visibility, CameraPassCullsOrdersAndTiles) {
    SceneView view;
    view.items = {
        Item(PrimitiveShape::Plane, {0, 0, 0}, {400, 1, 400}),    // 0 ground
        Item(PrimitiveShape::Plane, {0, 0.02f, 0}, {10, 1, 400},  // 1 road
             SurfaceDetail::Asphalt),
        Item(PrimitiveShape::Plane, {0, 0.04f, 12}, {0.15f, 1, 3}),  // 2 marking
        Item(PrimitiveShape::Box, {0, 2, 60}, {4, 4, 4}),            // 3 far box
        Item(PrimitiveShape::Box, {0, 2, 15}, {4, 4, 4}),            // 4 near box
        Item(PrimitiveShape::Box, {0, 2, -30}, {4, 4, 4}),           // 5 behind
        Item(PrimitiveShape::Sphere, {0, 2, 300}, {4, 4, 4}),        // 6 beyond reach
    };
    const ViewCamera cam = LookingAlongZ();
    DrawPlan plan;
    PlanCameraPass(view, cam, {16.0f / 9.0f, 200, 40, std::nullopt}, plan);

    auto items = [&](int run) {
        std::vector<int> out;
        const DrawPlan::Run& r = plan.runs[size_t(run)];
        for (int i = r.first; i < r.first + r.count; ++i)
            out.push_back(plan.instances[size_t(i)].item);
        return out;
    };
    EXPECT_EQ(plan.culled, 2) << "the box behind and the sphere beyond reach";
    ASSERT_EQ(plan.runs.size(), 4u);
    EXPECT_EQ(plan.runs[0].shape, PrimitiveShape::Box) << "occluders first";
    EXPECT_EQ(items(0), (std::vector<int>{4, 3})) << "nearest first";
    // Planes from the highest down: the marking, then the road, then the ground under both.
    EXPECT_EQ(items(1), (std::vector<int>{2}));
    EXPECT_EQ(plan.runs[2].surface, SurfaceDetail::Asphalt);
    const std::vector<int> road = items(2), ground = items(3);
    EXPECT_TRUE(std::all_of(road.begin(), road.end(), [](int i) { return i == 1; }));
    EXPECT_TRUE(std::all_of(ground.begin(), ground.end(), [](int i) { return i == 0; }));
    // The 400 m ground is 10 x 10 tiles of 40 m, those next to the camera split in 10 m ones;
    // tiles behind the camera or past reach are left out, and those kept never overlap.
    EXPECT_GT(ground.size(), 4u);
    EXPECT_GT(road.size(), 1u) << "the 400 m road is tiled along its length";
    const DrawPlan::Run& g = plan.runs[3];
    std::vector<Aabb> tiles;
    for (int i = g.first; i < g.first + g.count; ++i) {
        const Aabb b = UnitShapeBounds(plan.instances[size_t(i)].model);
        const float side = b.max.x - b.min.x;
        EXPECT_NEAR(b.max.z - b.min.z, side, 1e-3f);
        // The 40 m cell the tile lies in decides its size.
        const Vec3 cell{std::floor((b.min.x + 200) / 40) * 40 - 200, 0,
                        std::floor((b.min.z + 200) / 40) * 40 - 200};
        const float cellDistance = DistanceToBox(cam.position, {cell, cell + Vec3{40, 0, 40}});
        EXPECT_NEAR(side, cellDistance < 40 ? 10 : 40, 1e-3f);
        EXPECT_NEAR(std::fmod(b.min.x + 200, side), 0, 1e-2f) << "tiles sit on the ground's grid";
        EXPECT_NEAR(std::fmod(b.min.z + 200, side), 0, 1e-2f);
        tiles.push_back(b);
    }
    bool fine = false;
    for (size_t i = 0; i < tiles.size(); ++i) {
        fine = fine || tiles[i].max.x - tiles[i].min.x < 20;
        for (size_t j = i + 1; j < tiles.size(); ++j) {
            const float dx =
                std::min(tiles[i].max.x, tiles[j].max.x) - std::max(tiles[i].min.x, tiles[j].min.x);
            const float dz =
                std::min(tiles[i].max.z, tiles[j].max.z) - std::max(tiles[i].min.z, tiles[j].min.z);
            EXPECT_FALSE(dx > 0.01f && dz > 0.01f) << "tiles " << i << " and " << j << " overlap";
        }
    }
    EXPECT_TRUE(fine) << "the ground under the camera is in fine tiles";
}

TEST(Visibility, ItemsWithBrokenMatricesAreLeftOut) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SceneView view;
    view.items = {Item(PrimitiveShape::Box, {inf, 0, 20}, {1, 1, 1}),
                  Item(PrimitiveShape::Plane, {0, 0, 20}, {nan, 1, 1e30f}),
                  Item(PrimitiveShape::Plane, {0, 0, 20}, {inf, 1, 10}),
                  Item(PrimitiveShape::Box, {0, 2, 20}, {1, 1, 1})};
    DrawPlan plan;
    PlanCameraPass(view, LookingAlongZ(), {16.0f / 9.0f, 500, 40, std::nullopt}, plan);
    ASSERT_FALSE(plan.instances.empty());
    for (const VisibleItem& v : plan.instances) EXPECT_EQ(v.item, 3);
    // Nor do they cast shadows, or stretch the sweep of the others' shadows to infinity.
    const Mat4 sun =
        Mat4::Ortho(-50, 50, -50, 50, 1, 200) * Mat4::LookAt({0, 100, 20}, {0, 0, 20}, {0, 0, 1});
    const ShadowReceivers receivers{LookingAlongZ().ViewProjection(16.0f / 9.0f), {0, -1, 0}};
    PlanShadowPass(view, sun, plan, &receivers);
    ASSERT_EQ(plan.instances.size(), 1u);
    EXPECT_EQ(plan.instances[0].item, 3);
}

TEST(Visibility, EachInstanceGetsOnlyTheLightsThatReachIt) {
    SceneView view;
    view.items = {Item(PrimitiveShape::Box, {0, 2, 20}, {2, 2, 2}),
                  Item(PrimitiveShape::Box, {30, 2, 40}, {2, 2, 2})};
    PointLight nearFirst, nearSecond, nowhere;
    nearFirst.position = {0, 6, 20};
    nearFirst.range = 5;  // reaches the top of the first box (4 m away)
    nowhere.position = {-100, 6, 20};
    nowhere.range = 10;
    nearSecond.position = {30, 2, 44};
    nearSecond.range = 5;
    // Spots 6 m before the first box: one facing it, one facing away. The one facing it is in
    // range of the second box too, but that lies 49 degrees off its 26 degree half cone.
    PointLight toward, away;
    toward.position = away.position = {0, 2, 14};
    toward.direction = {0, 0, 1};
    away.direction = {0, 0, -1};
    toward.range = away.range = 50;
    toward.cosHalfAngle = away.cosHalfAngle = 0.9f;
    view.look.lights = {nowhere, nearFirst, nearSecond, away, toward};
    ViewCamera cam = LookingAlongZ();
    cam.target = {15, 2, 30};
    DrawPlan plan;
    PlanCameraPass(view, cam, {16.0f / 9.0f, 500, 40, std::nullopt}, plan);
    ASSERT_EQ(plan.instances.size(), 2u);
    for (const VisibleItem& v : plan.instances)
        EXPECT_EQ(v.lights, v.item == 0 ? 0b10010u : 0b00100u) << "item " << v.item;
    // Different lights, different runs: each run's lights are set once for all its instances.
    ASSERT_EQ(plan.runs.size(), 2u);
    EXPECT_NE(plan.runs[0].lights, plan.runs[1].lights);
}

TEST(Visibility, OnlyItemsInTheSunsBoxLookUpTheShadowMap) {
    SceneView view;
    view.items = {Item(PrimitiveShape::Box, {0, 2, 20}, {2, 2, 2}),
                  Item(PrimitiveShape::Box, {0, 2, 120}, {2, 2, 2})};
    // The sun straight above a 40 m square round the first box.
    const Mat4 sun =
        Mat4::Ortho(-20, 20, -20, 20, 1, 200) * Mat4::LookAt({0, 100, 20}, {0, 0, 20}, {0, 0, 1});
    DrawPlan plan;
    PlanCameraPass(view, LookingAlongZ(), {16.0f / 9.0f, 500, 40, sun}, plan);
    ASSERT_EQ(plan.instances.size(), 2u);
    for (const VisibleItem& v : plan.instances)
        EXPECT_EQ(v.shadowed, v.item == 0) << "item " << v.item;
    ASSERT_EQ(plan.runs.size(), 2u) << "one run looks the map up, the other does not";
    PlanCameraPass(view, LookingAlongZ(), {16.0f / 9.0f, 500, 40, std::nullopt}, plan);
    for (const VisibleItem& v : plan.instances) EXPECT_FALSE(v.shadowed) << "no sun, no map";
}

TEST(Visibility, ReachStopsAtFogOnlyWhenItHidesAgainstTheHorizon) {
    ViewCamera cam;
    cam.farClip = 1000;
    SceneLook look;
    look.fog = true;
    look.fogEnd = 600;
    look.fogColor = look.horizonColor;
    EXPECT_FLOAT_EQ(ViewReach(cam, look), 600);
    look.fogColor = {0.2f, 0.2f, 0.2f, 1};  // dark fog would leave silhouettes against the sky
    EXPECT_FLOAT_EQ(ViewReach(cam, look), 1000);
    look.fog = false;
    EXPECT_FLOAT_EQ(ViewReach(cam, look), 1000);
    cam.farClip = 300;
    look.fog = true;
    look.fogColor = look.horizonColor;
    EXPECT_FLOAT_EQ(ViewReach(cam, look), 300);
}

TEST(Visibility, ShadowPassKeepsCastersInTheSunsBox) {
    SceneView view;
    view.items = {Item(PrimitiveShape::Box, {0, 1, 0}, {2, 2, 2}),
                  Item(PrimitiveShape::Box, {80, 1, 0}, {2, 2, 2}),
                  Item(PrimitiveShape::Plane, {0, 0, 0}, {100, 1, 100})};
    view.items[2].castShadows = false;
    const Mat4 sun =
        Mat4::Ortho(-20, 20, -20, 20, 1, 200) * Mat4::LookAt({0, 100, 0}, {0, 0, 0}, {0, 0, 1});
    DrawPlan plan;
    PlanShadowPass(view, sun, plan);
    ASSERT_EQ(plan.instances.size(), 1u);
    EXPECT_EQ(plan.instances[0].item, 0);
    EXPECT_EQ(plan.culled, 2);
    ASSERT_EQ(plan.runs.size(), 1u);
    EXPECT_EQ(plan.runs[0].count, 1);
}

TEST(Visibility, ShadowPassLeavesOutCastersWhoseShadowTheCameraCannotSee) {
    // The camera looks along +z from the origin; the sun's light travels down and towards +x.
    SceneView view;
    view.items = {
        Item(PrimitiveShape::Box, {0, 1, -30}, {2, 2, 2}),    // behind the camera
        Item(PrimitiveShape::Box, {-30, 5, 20}, {2, 10, 2}),  // out of sight, its shadow in it
        Item(PrimitiveShape::Box, {-60, 1, 20}, {2, 2, 2}),   // out of sight, and its shadow
        Item(PrimitiveShape::Box, {0, 1, 20}, {2, 2, 2}),     // in sight
    };
    const Vec3 sunDir = Vec3{1, -1, 0}.Normalized();
    const Mat4 sun =
        Mat4::Ortho(-150, 150, -150, 150, 1, 400) * Mat4::LookAt(sunDir * -200, {}, {0, 0, 1});
    const ShadowReceivers receivers{LookingAlongZ().ViewProjection(16.0f / 9.0f), sunDir};
    DrawPlan plan;
    PlanShadowPass(view, sun, plan, &receivers);
    std::vector<int> kept;
    for (const VisibleItem& v : plan.instances) kept.push_back(v.item);
    EXPECT_EQ(kept, (std::vector<int>{1, 3}));
    PlanShadowPass(view, sun, plan);
    EXPECT_EQ(plan.instances.size(), 4u) << "without receivers every caster in the sun's box";
}

}  // namespace
}  // namespace kx
