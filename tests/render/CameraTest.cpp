#include <gtest/gtest.h>

#include "render/ChaseCamera.h"
#include "render/Mat4.h"
#include "render/SceneView.h"

namespace kx {
namespace {

TEST(Mat4, ProjectsPointsWhereTheCameraLooks) {
    ViewCamera cam;
    cam.position = {0, 2, -10};
    cam.target = {0, 2, 0};
    const Mat4 vp = cam.ViewProjection(1280.0f / 720.0f);
    struct Case {
        Vec3 world;
        bool visible;
        float x, y;  // expected pixel, or ignored when not visible
    };
    const Case cases[] = {
        {{0, 2, 0}, true, 640, 360},  // straight ahead: the centre
        {{0, 2, -20}, false, 0, 0},   // behind the camera
        {{0, 2, 5000}, false, 0, 0},  // beyond the far clip
    };
    for (const Case& c : cases) {
        const auto p = WorldToScreen(vp, c.world, 1280, 720);
        ASSERT_EQ(p.has_value(), c.visible);
        if (c.visible) {
            EXPECT_NEAR(p->x, c.x, 0.01f);
            EXPECT_NEAR(p->y, c.y, 0.01f);
        }
    }
    // Up in the world is up on the screen (smaller y), and the world's right (+x) is on the
    // right of a camera looking along +z: the left-handed world is not shown mirrored.
    const auto up = WorldToScreen(vp, {0, 4, 0}, 1280, 720);
    const auto right = WorldToScreen(vp, {1, 2, 0}, 1280, 720);
    const auto left = WorldToScreen(vp, {-1, 2, 0}, 1280, 720);
    ASSERT_TRUE(up && right && left);
    EXPECT_LT(up->y, 360);
    EXPECT_GT(right->x, 640);
    EXPECT_LT(left->x, 640);
}

TEST(Mat4, InverseUndoesATransform) {
    const Mat4 m = Mat4::Trs({3, -2, 7}, Quat::Euler(10, 40, -25), {2, 0.5f, 3});
    const auto inv = m.Inverse();
    ASSERT_TRUE(inv.has_value());
    const Vec3 p{1.5f, -4, 9};
    const Vec3 back = inv->TransformPoint(m.TransformPoint(p));
    EXPECT_NEAR(back.x, p.x, 1e-4f);
    EXPECT_NEAR(back.y, p.y, 1e-4f);
    EXPECT_NEAR(back.z, p.z, 1e-4f);
    Mat4 singular = Mat4::Trs({}, Quat::Identity(), {1, 0, 1});
    EXPECT_FALSE(singular.Inverse().has_value());
}

TEST(ChaseCamera, StartsBehindAndAboveTheCar) {
    ChaseCamera cam;
    const CameraPose p = cam.Update({10, 0, 5}, {1, 0, 0}, 1.0f / 60);
    const auto& s = cam.Settings();
    EXPECT_NEAR(p.position.x, 10 - s.distance, 1e-4f);
    EXPECT_NEAR(p.position.y, s.height, 1e-4f);
    EXPECT_NEAR(p.position.z, 5, 1e-4f);
    EXPECT_GT(p.target.x, 10);  // it looks ahead of the car
}

TEST(ChaseCamera, EasesTowardsANewHeadingWhateverTheFrameRate) {
    // Half a second of a car turned 90 degrees: at 30 and at 240 fps the camera ends at nearly
    // the same place, part of the way round, not snapped and not left behind.
    auto run = [](int fps) {
        ChaseCamera cam;
        cam.Update({}, {0, 0, 1}, 0);
        CameraPose p;
        for (int i = 0; i < fps / 2; ++i) p = cam.Update({}, {1, 0, 0}, 1.0f / float(fps));
        return p.position;
    };
    const Vec3 slow = run(30), fast = run(240);
    EXPECT_NEAR(slow.x, fast.x, 0.35f);
    EXPECT_NEAR(slow.z, fast.z, 0.35f);
    EXPECT_LT(slow.x, -0.5f);  // it has swung towards behind the new heading (-x)
    EXPECT_LT(slow.z, -0.5f);  // but not all the way
}

TEST(ChaseCamera, StaysInFrontOfAWallBehindTheCar) {
    ChaseCamera cam;
    // A wall across the ray 2 m from the pivot.
    const ChaseCamera::Obstruction wall = [](Vec3, Vec3, float length) -> std::optional<float> {
        return length > 2 ? std::optional<float>(2.0f) : std::nullopt;
    };
    const CameraPose p = cam.Update({0, 0, 0}, {0, 0, 1}, 1.0f / 60, wall);
    const Vec3 pivot{0, cam.Settings().lookHeight, 0};
    EXPECT_NEAR(Distance(p.position, pivot), 2 - cam.Settings().wallMargin, 1e-3f);
    // Nothing in the way: the full distance.
    ChaseCamera open;
    const CameraPose q = open.Update({0, 0, 0}, {0, 0, 1}, 1.0f / 60);
    EXPECT_GT(Distance(q.position, pivot), 6);
}

TEST(ChaseCamera, AWallTouchingTheCarStillLeavesTheMinimumDistance) {
    ChaseCamera cam;
    const CameraPose p = cam.Update({}, {0, 0, 1}, 1.0f / 60,
                                    [](Vec3, Vec3, float) { return std::optional<float>(0.1f); });
    EXPECT_NEAR(Distance(p.position, {0, cam.Settings().lookHeight, 0}), cam.Settings().minDistance,
                1e-3f);
}

TEST(ChaseCamera, KeepsItsHeadingWhenTheCarPointsStraightUp) {
    ChaseCamera cam;
    cam.Update({}, {0, 0, 1}, 1.0f / 60);
    const CameraPose p = cam.Update({}, {0, 1, 0}, 1.0f / 60);
    EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.z));
    EXPECT_LT(p.position.z, -5);
}

}  // namespace
}  // namespace kx
