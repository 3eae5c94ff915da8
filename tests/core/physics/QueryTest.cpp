// Raycasts, overlap queries and wheel rays of PhysicsWorld.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/physics/PhysicsWorld.h"
#include "tests/core/physics/PhysicsTestUtil.h"

namespace kx {
namespace {

using test::Add;
using test::BoxBody;
using test::StepN;

// Each test builds a small world of its own, with positions chosen so the expected distance or set
// of bodies can be worked out by hand, then queries it and compares. Box sizes are half extents,
// so a body's top is its centre height plus the middle number. Bodies are told apart by the ids
// returned when they were added, and most queries run without any step, so the results must not
// depend on the simulation having advanced.
constexpr int kGround = 10;
constexpr int kCar = 8;
constexpr int kTrigger = 11;

// Turns a layer index into a one-bit query mask, so Bit(kGround) is 1 << 10 = 1024. The unsigned
// literal keeps layer 31 well defined; the index must lie in 0..31.
uint32_t Bit(int layer) { return 1u << layer; }

// The body a ray hit, or null for a miss.
BodyId Hit(const std::optional<RaycastHit>& hit) { return hit ? hit->body : BodyId{}; }

TEST(Raycast, DownwardHitsTiledGroundAtItsHeightFarFromTheOrigin) {
    PhysicsWorld world;
    GroundTilesDesc g;
    g.center = {0, 3.5f, 0};
    g.sizeX = 10000;
    g.sizeZ = 10000;
    g.tileSize = 40;
    g.layer = kGround;
    const BodyId ground = world.AddGroundTiles(g).value;
    ASSERT_TRUE(world.IsValid(ground));
    // Tile seams run every 40 m from -5000: the origin and (4000, -3000) are tile corners.
    const Vec3 spots[] = {{0, 0, 0},   {1234.5f, 0, -987.25f}, {4000, 0, -3000}, {-4990, 0, 4990},
                          {20, 0, 20}, {0.05f, 0, 17}};
    for (const Vec3& at : spots) {
        SCOPED_TRACE(at.x);
        // Starting at y 20 above ground at 3.5, the distance must be 16.5 at each spot. Corners
        // and seams are included because a ray could slip between neighbouring tiles there.
        const auto hit = world.Raycast({at.x, 20, at.z}, {0, -1, 0}, 50, kAllLayers);
        ASSERT_TRUE(hit);
        EXPECT_NEAR(hit->point.y, 3.5f, 1e-3f);
        EXPECT_NEAR(hit->distance, 16.5f, 1e-3f);
        EXPECT_NEAR(hit->normal.y, 1.0f, 1e-4f);
        EXPECT_EQ(hit->body, ground);
    }
    // Past the edge there is nothing to hit.
    EXPECT_FALSE(world.Raycast({5010, 20, 0}, {0, -1, 0}, 50, kAllLayers));
}

TEST(Raycast, RespectsLayerMaskTriggersAndIgnoredBody) {
    PhysicsWorld world;
    const BodyId ground = test::AddTiles(world, 200, kGround);
    const BodyId car = Add(world, BoxBody(BodyKind::Static, {0, 2, 0}, {1, 0.5f, 2}, kCar));
    const BodyId zone = Add(world, BoxBody(BodyKind::Trigger, {0, 5, 0}, {3, 1, 3}, kTrigger));
    // From y 10 the tops lie in this order: hidden at 8.2, zone at 6, car at 2.5, then the ground.
    // Each query below removes some of them by mask, trigger flag or ignored body, and the nearest
    // one left must be returned.
    const BodyId hidden = Add(world, BoxBody(BodyKind::Static, {0, 8, 0}, {1, 0.2f, 1}, 2));
    const Vec3 from{0, 10, 0}, down{0, -1, 0};

    // Layer 2 (Ignore Raycast) is skipped by default, triggers unless asked for.
    EXPECT_EQ(Hit(world.Raycast(from, down, 100)), car);
    EXPECT_EQ(Hit(world.Raycast(from, down, 100, kAllLayers)), hidden);
    EXPECT_EQ(Hit(world.Raycast(from, down, 100, kDefaultRaycastLayers, true)), zone);
    EXPECT_NEAR(
        world.Raycast(from, down, 100, kDefaultRaycastLayers, true).value_or(RaycastHit{}).point.y,
        6.0f, 1e-3f);
    EXPECT_EQ(Hit(world.Raycast(from, down, 100, Bit(kGround))), ground);
    EXPECT_EQ(Hit(world.Raycast(from, down, 100, kAllLayers, false, hidden)), car);
    // The ray starts on the car's underside, 2 - 0.5 = 1.5, so ignoring the car is what guarantees
    // the ground is reported.
    EXPECT_EQ(Hit(world.Raycast({0, 1.5f, 0}, down, 100, kAllLayers, false, car)), ground);
    // A mask naming the trigger layer is not enough on its own; the trigger flag must be set too.
    EXPECT_FALSE(world.Raycast(from, down, 100, Bit(kTrigger)));
    EXPECT_FALSE(world.Raycast(from, down, 100, 0));
    EXPECT_FALSE(world.Raycast(from, down, 7.5f, Bit(kCar))) << "the car is 7.5 m down";

    // Distance stays in metres whatever the direction's length: 7.5 here, not the 3.75 that
    // counting in direction vectors would give.
    const auto hit = world.Raycast(from, {0, -2, 0}, 100);  // direction need not be unit
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 7.5f, 1e-3f);
}

TEST(Raycast, RefusesUnusableRays) {
    PhysicsWorld world;
    test::AddTiles(world);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(world.Raycast({0, 5, 0}, {0, 0, 0}, 10));
    EXPECT_FALSE(world.Raycast({0, 5, 0}, {0, nan, 0}, 10));
    EXPECT_FALSE(world.Raycast({nan, 5, 0}, {0, -1, 0}, 10));
    EXPECT_FALSE(world.Raycast({0, 5, 0}, {0, -1, 0}, -1));
    EXPECT_FALSE(world.Raycast({0, 5, 0}, {0, -1, 0}, nan));
    EXPECT_TRUE(world.RaycastAll({0, 5, 0}, {0, 0, 0}, 10).empty());
    // An endless ray is clamped, not refused.
    const auto hit = world.Raycast({0, 5, 0}, {0, -1, 0}, std::numeric_limits<float>::infinity());
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 5.0f, 1e-3f);
}

TEST(Raycast, AllHitsComeNearestFirstOncePerBody) {
    PhysicsWorld world;
    const BodyId ground = test::AddTiles(world);
    BodyDesc stack;
    // One body with two shelves on the ray's path, topping out at 3.1 and 1.1. The ray crosses
    // both, but the body may appear just once, so three hits are expected rather than four.
    stack.shape = ShapeDesc::Compound({{ShapeDesc::Box({1, 0.1f, 1}), {0, 1, 0}, {}},
                                       {ShapeDesc::Box({1, 0.1f, 1}), {0, 3, 0}, {}}});
    const BodyId shelves = Add(world, stack);
    const BodyId roof = Add(world, BoxBody(BodyKind::Static, {0, 6, 0}, {2, 0.5f, 2}));
    const auto hits = world.RaycastAll({0, 10, 0}, {0, -1, 0}, 20, kAllLayers);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].body, roof);
    EXPECT_NEAR(hits[0].distance, 3.5f, 1e-3f);
    EXPECT_EQ(hits[1].body, shelves);
    EXPECT_NEAR(hits[1].point.y, 3.1f, 1e-3f);  // the upper shelf, not the lower one
    EXPECT_EQ(hits[2].body, ground);
}

TEST(Raycast, SeesBodiesWhereTheLastStepLeftThem) {
    PhysicsWorld world;
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    d.useGravity = false;
    const BodyId car = Add(world, d);
    StepN(world, 5);
    // One step from rest at 50 m/s: the car is now a whole body length from where it started.
    ASSERT_TRUE(world.SetLinearVelocity(car, {50, 0, 0}));
    StepN(world, 1);
    const float x = world.GetPose(car)->position.x;
    ASSERT_NEAR(x, 1.0f, 1e-3f);
    // At x 1.3 the ray is inside the car's new span of 0.5 to 1.5 and outside its starting span of
    // -0.5 to 0.5, so a query using the old position would miss.
    const auto hit = world.Raycast({x + 0.3f, 10, 0}, {0, -1, 0}, 20, kAllLayers);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, car);
    EXPECT_NEAR(hit->point.y, 0.5f, 1e-3f);
    // And a teleported static body at once, without a step.
    const BodyId sign = Add(world, BoxBody(BodyKind::Static, {100, 0, 0}, {1, 1, 1}));
    ASSERT_TRUE(world.SetPose(sign, {{-20, 0, 0}, {}}));
    EXPECT_EQ(Hit(world.Raycast({-20, 10, 0}, {0, -1, 0}, 20, kAllLayers)), sign);
    // And a kinematic body as soon as it was told where to go.
    BodyDesc lift = BoxBody(BodyKind::Rigid, {200, 0, 0}, {1, 1, 1});
    lift.kinematic = true;
    const BodyId platform = Add(world, lift);
    // No step follows, so the query has to use the requested target at x 40 rather than the pose
    // at 200.
    ASSERT_TRUE(world.MoveKinematic(platform, {{40, 0, 0}, {}}));
    EXPECT_EQ(Hit(world.Raycast({40, 10, 0}, {0, -1, 0}, 20, kAllLayers)), platform);
}

TEST(Raycast, SeesABodyThatBouncedBackDuringTheStep) {
    // Bullet sizes bounds for where a body was heading; a bounce sends it the other way.
    PhysicsWorld world;
    BodyDesc ground;
    ground.shape = ShapeDesc::Plane({0, 1, 0});
    ground.restitution = 1;
    Add(world, ground);
    // A small, fast body: at 50 m/s it covers far more than its own 0.2 m height in a step, so
    // bounds placed along the old heading would not cover it after the bounce. Both restitutions
    // are 1 so that it rebounds with its speed kept.
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 3, 0}, {0.1f, 0.1f, 0.1f});
    d.restitution = 1;
    d.linearVelocity = {0, -50, 0};
    const BodyId ball = Add(world, d);
    bool bounced = false;
    for (int i = 0; i < 12; ++i) {
        StepN(world, 1);
        const Vec3 at = world.GetPose(ball)->position;
        bounced = bounced || world.LinearVelocity(ball)->y > 0;
        // The ray runs level through the body's current height, parallel to the ground plane, so
        // the body is the only thing it can meet.
        const auto hit = world.Raycast({-5, at.y, 0}, {1, 0, 0}, 10, kAllLayers);
        ASSERT_TRUE(hit) << "step " << i << " at y " << at.y;
        EXPECT_EQ(hit->body, ball);
    }
    // Guards against a vacuous pass: without a bounce within the 12 steps, the loop would never
    // have tested the case.
    EXPECT_TRUE(bounced);
}

TEST(Overlap, SphereAndBoxFindBodiesOnTheMaskOnce) {
    PhysicsWorld world;
    const BodyId ground = test::AddTiles(world, 200, kGround);
    const BodyId near =
        Add(world, BoxBody(BodyKind::Static, {2, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, kCar));
    const BodyId far =
        Add(world, BoxBody(BodyKind::Static, {9, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, kCar));
    const BodyId zone = Add(world, BoxBody(BodyKind::Trigger, {0, 1, 0}, {1, 1, 1}, kTrigger));

    using Ids = std::vector<BodyId>;
    // The sphere reaches x 2 and the near box starts at 1.5, while the far one starts at 8.5.
    // Whole vectors are compared, so the order of the ids matters as well as their presence.
    EXPECT_EQ(world.OverlapSphere({0, 0.5f, 0}, 2.0f), (Ids{ground, near}));
    EXPECT_EQ(world.OverlapSphere({0, 0.5f, 0}, 2.0f, kAllLayers, true), (Ids{ground, near, zone}));
    EXPECT_EQ(world.OverlapSphere({0, 0.5f, 0}, 2.0f, Bit(kCar)), (Ids{near}));
    EXPECT_EQ(world.OverlapSphere({0, 3, 0}, 0.5f), Ids{});
    EXPECT_EQ(world.OverlapSphere({0, 0.5f, 0}, -1.0f), Ids{});

    // A long thin box turned 90 degrees reaches the far body only along x.
    const Vec3 half{0.2f, 0.2f, 10};
    EXPECT_EQ(world.OverlapBox({0, 0.5f, 0}, half, Quat::Identity(), Bit(kCar)), Ids{});
    // Unturned, the box reaches only 0.2 along x, short of 1.5. Turned, its 10 m half length lies
    // along x and passes both boxes.
    EXPECT_EQ(world.OverlapBox({0, 0.5f, 0}, half, Quat::Euler(0, 90, 0), Bit(kCar)),
              (Ids{near, far}));
    // An all-zero quaternion is no rotation, so the query returns an empty list instead of falling
    // back to an unrotated box.
    EXPECT_EQ(world.OverlapBox({0, 0.5f, 0}, {1, 1, 1}, {0, 0, 0, 0}), Ids{});

    // Disabling takes effect on queries at once, with no step between; the same sphere and mask
    // found this body above.
    ASSERT_TRUE(world.SetEnabled(near, false));
    EXPECT_EQ(world.OverlapSphere({0, 0.5f, 0}, 2.0f, Bit(kCar)), Ids{});
}

}  // namespace
}  // namespace kx
