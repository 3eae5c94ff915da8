// Collision reports of PhysicsWorld: impact velocity, normals, pairing and their lifetime.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "core/physics/PhysicsWorld.h"
#include "tests/core/physics/PhysicsTestUtil.h"

namespace kx {
namespace {

using test::Add;
using test::BoxBody;
using test::EventLog;
using test::StepN;

// Gravity is off, so the box flies level along its given velocity and no floor is needed. Any
// normal or relative velocity seen at impact then comes from the x motion alone. The cube is 1 m
// wide.
BodyDesc FloatingBox(Vec3 position, Vec3 velocity) {
    BodyDesc d = BoxBody(BodyKind::Rigid, position, {0.5f, 0.5f, 0.5f});
    d.useGravity = false;
    d.linearVelocity = velocity;
    return d;
}

// Scenes differ in slot order and in who moves, but each must make the pair close at 10 m/s with
// self on the -x side, because one set of expectations serves them all.
struct ImpactCase {
    const char* name;
    // Builds the scene and returns {the body whose view is checked, the body it hits}.
    std::function<std::pair<BodyId, BodyId>(PhysicsWorld&)> build;
    // Called before each step (to drive a kinematic body).
    std::function<void(PhysicsWorld&, BodyId other, int step)> drive;
};

class Impact : public ::testing::TestWithParam<ImpactCase> {};

// Gathers just the reports between the two returned bodies, turned to self's side, and checks the
// first as the impact and the rest as its aftermath. Turning them is what lets the same signs hold
// whichever body is a in the raw event.
TEST_P(Impact, ReportsSpeedNormalAndASingleEnter) {
    const ImpactCase& c = GetParam();
    PhysicsWorld world;
    const auto [self, other] = c.build(world);
    std::vector<CollisionEvent> pair;
    // Counting starts at 1 because drive gives the pose to be reached by the end of the coming
    // step. Sixty steps are 1.2 s. The scenes meet after about 0.4 to 0.5 s, which leaves time to
    // see what follows.
    for (int i = 1; i <= 60; ++i) {
        if (c.drive) {
            c.drive(world, other, i);
        }
        ASSERT_TRUE(world.Step(test::kStep));
        for (const CollisionEvent& e : world.CollisionEvents()) {
            if (e.Involves(self) && e.Involves(other)) {
                pair.push_back(e.ViewedFrom(self));
            }
        }
    }
    // Must stop the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(pair.empty());
    const CollisionEvent& enter = pair.front();
    EXPECT_EQ(enter.kind, CollisionEvent::Kind::Enter);
    EXPECT_EQ(enter.a, self);
    EXPECT_EQ(enter.b, other);
    // The two close at 10 m/s along +x from self's side.
    EXPECT_NEAR(enter.relativeVelocity.x, 10.0f, 1.0f);
    EXPECT_NEAR(enter.relativeVelocity.y, 0.0f, 0.5f);
    EXPECT_NEAR(enter.relativeVelocity.z, 0.0f, 0.5f);
    // With no contacts the loop below would check nothing and still pass.
    ASSERT_GT(enter.contactCount, 0);
    for (const ContactPoint& p : enter.Contacts()) {
        // Self is on the -x side, so the normal towards it is close to (-1, 0, 0). The bound
        // allows a tilt of about 18 degrees.
        EXPECT_LT(p.normal.x, -0.95f) << "normal must point from the struck body to self";
        EXPECT_NEAR(p.normal.Length(), 1.0f, 1e-4f);
        // Bullet can report a contact while a small gap is still open, so a slightly positive
        // separation is accepted.
        EXPECT_LT(p.separation, 0.05f);
    }
    // Afterwards the pair only stays or, pushed apart by the impact, exits once for good.
    for (size_t i = 1; i < pair.size(); ++i) {
        EXPECT_NE(pair[i].kind, CollisionEvent::Kind::Enter) << "step event " << i;
        // An Exit must be the last entry: anything after it would mean the pair had met again.
        if (pair[i].kind == CollisionEvent::Kind::Exit) {
            EXPECT_EQ(i, pair.size() - 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, Impact,
    ::testing::Values(
        ImpactCase{
            "BoxIntoStaticWall",
            [](PhysicsWorld& w) {
                // The box's front face is at 0.5 and the wall's near face at 4.5. Those 4 m at 10
                // m/s take 0.4 s, or 20 steps.
                const BodyId box = Add(w, FloatingBox({0, 0, 0}, {10, 0, 0}));
                const BodyId wall = Add(w, BoxBody(BodyKind::Static, {5, 0, 0}, {0.5f, 5, 5}));
                return std::pair{box, wall};
            },
            nullptr},
        ImpactCase{
            "WallFirstInSlotOrder",
            [](PhysicsWorld& w) {
                // The wall holds the lower slot, so the raw event has it as body a.
                const BodyId wall = Add(w, BoxBody(BodyKind::Static, {5, 0, 0}, {0.5f, 5, 5}));
                const BodyId box = Add(w, FloatingBox({0, 0, 0}, {10, 0, 0}));
                // The box is still self although it has the higher slot, so this case needs
                // ViewedFrom to swap sides and flip signs.
                return std::pair{box, wall};
            },
            nullptr},
        ImpactCase{
            "SlotReusedAfterTheWall",
            [](PhysicsWorld& w) {
                // Slot order no longer matches the order Bullet met the bodies in.
                const BodyId spare = Add(w, FloatingBox({0, 50, 0}, {0, 0, 0}));
                const BodyId wall = Add(w, BoxBody(BodyKind::Static, {5, 0, 0}, {0.5f, 5, 5}));
                // Frees the lower slot for the box added next, so the box ends up below the wall
                // in slot order although the wall was added before it.
                w.RemoveBody(spare);
                const BodyId box = Add(w, FloatingBox({0, 0, 0}, {10, 0, 0}));
                return std::pair{box, wall};
            },
            nullptr},
        ImpactCase{"HeadOn",
                   [](PhysicsWorld& w) {
                       // Each moves at 5 m/s, so they close at 10. The faces start 5 m apart and
                       // meet after 0.5 s.
                       const BodyId a = Add(w, FloatingBox({-3, 0, 0}, {5, 0, 0}));
                       const BodyId b = Add(w, FloatingBox({3, 0, 0}, {-5, 0, 0}));
                       return std::pair{a, b};
                   },
                   nullptr},
        ImpactCase{"KinematicWallIntoBox",
                   [](PhysicsWorld& w) {
                       const BodyId box = Add(w, FloatingBox({0, 0, 0}, {0, 0, 0}));
                       BodyDesc wall = BoxBody(BodyKind::Rigid, {5, 0, 0}, {0.5f, 5, 5});
                       // Driven bodies are Rigid with this flag set, because MoveKinematic refuses
                       // a Static body. The wall's speed has to come from its moves, as no
                       // velocity is set.
                       wall.kinematic = true;
                       return std::pair{box, Add(w, wall)};
                   },
                   [](PhysicsWorld& w, BodyId wall, int step) {
                       // Worked out from the step number, so rounding does not build up. Each step
                       // moves the wall 0.2 m: at step 20 its centre is at x = 1 and its near face
                       // at 0.5, where the box begins.
                       w.MoveKinematic(wall, {{5 - 10 * test::kStep * step, 0, 0}, {}});
                   }}),
    test::NameOf<ImpactCase>);

TEST(CollisionEvents, ImpactImpulseMatchesTheMomentumTaken) {
    PhysicsWorld world;
    BodyDesc d = FloatingBox({0, 0, 0}, {10, 0, 0});
    d.mass = 3;
    const BodyId box = Add(world, d);
    Add(world, BoxBody(BodyKind::Static, {5, 0, 0}, {0.5f, 5, 5}));
    EventLog log;
    // Impact comes after about 20 steps, so 40 steps cover the whole stop even if the solver
    // spreads it over several of them. That is why impulses are summed, not read from the first
    // report.
    StepN(world, 40, &log);
    float total = 0;
    for (const CollisionEvent& e : log.collisions) {
        ASSERT_TRUE(e.Involves(box));
        total += e.impulse;
    }
    // The expected total holds only if the box really stops. A rebound at 1 m/s would take 3 * 11
    // = 33 instead of 30.
    EXPECT_NEAR(world.LinearVelocity(box)->x, 0.0f, 0.05f);
    EXPECT_NEAR(total, 3.0f * 10.0f, 3.0f);  // m * dv
}

TEST(CollisionEvents, SeparatingReportsExitOnce) {
    PhysicsWorld world;
    const BodyId box = Add(world, FloatingBox({0, 0, 0}, {10, 0, 0}));
    const BodyId wall = Add(world, BoxBody(BodyKind::Static, {5, 0, 0}, {0.5f, 5, 5}));
    EventLog log;
    // Contact comes at about 0.4 s and this runs for 0.6 s, so the pair is still touching when the
    // box is sent back.
    StepN(world, 30, &log);
    ASSERT_EQ(log.Count(CollisionEvent::Kind::Enter), 1);
    ASSERT_TRUE(world.SetLinearVelocity(box, {-5, 0, 0}));
    // Drops the first Enter, so the counts below cover the separation alone.
    log = {};
    StepN(world, 30, &log);
    EXPECT_EQ(log.Count(CollisionEvent::Kind::Enter), 0);
    ASSERT_EQ(log.Count(CollisionEvent::Kind::Exit), 1);
    const CollisionEvent& exit = log.collisions.back();
    EXPECT_EQ(exit.kind, CollisionEvent::Kind::Exit);
    EXPECT_TRUE(exit.Involves(box) && exit.Involves(wall));
    // An Exit has nothing left to touch, so readers must not expect a contact point in it.
    EXPECT_EQ(exit.contactCount, 0);
}

TEST(CollisionEvents, RemovingATouchingBodyReportsExitWithTheNextStep) {
    PhysicsWorld world;
    const BodyId ground = test::AddTiles(world);
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
    d.user = 42;
    const BodyId box = Add(world, d);
    // The pair has to exist before the removal, or there would be nothing to exit from.
    StepN(world, 10);
    ASSERT_TRUE(world.RemoveBody(box));
    StepN(world, 1);
    ASSERT_EQ(world.CollisionEvents().size(), 1u);
    // The handle is stale by now, yet the report still names it and carries its user value. A
    // listener can no longer ask the world for either.
    const CollisionEvent e = world.CollisionEvents()[0].ViewedFrom(box);
    EXPECT_EQ(e.kind, CollisionEvent::Kind::Exit);
    EXPECT_EQ(e.a, box);
    EXPECT_EQ(e.b, ground);
    EXPECT_EQ(e.aUser, 42u);
    StepN(world, 1);
    // Reports cover the latest step only, so the Exit is gone after one more.
    EXPECT_TRUE(world.CollisionEvents().empty());
}

TEST(CollisionEvents, OneReportPerPairPerStepAcrossCompoundsAndTiles) {
    PhysicsWorld world;
    test::AddTiles(world);  // 50 m tiles meet at the origin
    BodyDesc d;
    d.kind = BodyKind::Rigid;
    d.pose.position = {0, 1, 0};
    // The three boxes stand in different quadrants around the origin, so each lands on a different
    // tile. Their separate contacts must still merge into one report for the two bodies.
    d.shape = ShapeDesc::Compound({{ShapeDesc::Box({0.5f, 0.5f, 0.5f}), {-1, 0, -1}, {}},
                                   {ShapeDesc::Box({0.5f, 0.5f, 0.5f}), {1, 0, 1}, {}},
                                   {ShapeDesc::Box({0.5f, 0.5f, 0.5f}), {1, 0, -1}, {}}});
    Add(world, d);
    int touchingSteps = 0;
    // The undersides start 0.5 m up and land after about 0.32 s, or 16 steps. That leaves over 80
    // steps of contact, well above the 50 asked for below.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(world.Step(test::kStep));
        std::set<std::pair<uint32_t, uint32_t>> seen;
        for (const CollisionEvent& e : world.CollisionEvents()) {
            EXPECT_TRUE(seen.insert({e.a.index, e.b.index}).second) << "step " << i;
            // Raw events put the lower slot first. This also makes the set above reliable, as a
            // pair reported once each way round would otherwise count as two.
            EXPECT_LT(e.a.index, e.b.index);
            EXPECT_LE(e.contactCount, CollisionEvent::kMaxContacts);
            if (e.kind != CollisionEvent::Kind::Exit) {
                EXPECT_GE(e.contactCount, 1);
            }
        }
        // Adds 1 for a step with any report, so the test cannot pass with bodies that never met.
        touchingSteps += !seen.empty();
    }
    EXPECT_GT(touchingSteps, 50);
}

TEST(CollisionEvents, PairAtRestGoesQuietAsleepAndResumesWithStay) {
    PhysicsWorld world;
    test::AddTiles(world);
    const BodyId box = Add(world, BoxBody(BodyKind::Rigid, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}));
    EventLog log;
    // Bullet needs 2 s of rest before sleep, so about 100 of these 300 steps report Stay before
    // the pair falls silent.
    StepN(world, 300, &log);
    ASSERT_EQ(world.IsSleeping(box), true);
    EXPECT_EQ(log.Count(CollisionEvent::Kind::Enter), 1);
    EXPECT_GT(log.Count(CollisionEvent::Kind::Stay), 50);
    EXPECT_EQ(log.Count(CollisionEvent::Kind::Exit), 0);
    log = {};
    StepN(world, 20, &log);
    EXPECT_TRUE(log.collisions.empty()) << "no Stay while asleep";
    // Sleep silences the pair without ending it, so waking must bring a Stay and not a second
    // Enter.
    ASSERT_TRUE(world.Wake(box));
    StepN(world, 1, &log);
    ASSERT_EQ(log.collisions.size(), 1u);
    EXPECT_EQ(log.collisions[0].kind, CollisionEvent::Kind::Stay);
}

// Uses an event filled in by hand, so the swap is checked exactly and without a simulation.
TEST(CollisionEvents, ViewedFromSwapsSidesConsistently) {
    CollisionEvent e;
    e.a = {1, 1};
    e.b = {2, 1};
    e.aUser = 10;
    e.bUser = 20;
    e.relativeVelocity = {3, -4, 5};
    e.contactCount = 2;
    e.contacts[0] = {{1, 2, 3}, {0, 1, 0}, -0.01f, 2.0f};
    e.contacts[1] = {{4, 5, 6}, {1, 0, 0}, 0.0f, 1.0f};
    e.contacts[2].normal = {7, 7, 7};  // beyond contactCount: left alone

    EXPECT_EQ(e.ViewedFrom(e.a).b, e.b);
    const CollisionEvent f = e.ViewedFrom(e.b);
    EXPECT_EQ(f.a, e.b);
    EXPECT_EQ(f.b, e.a);
    EXPECT_EQ(f.aUser, 20u);
    EXPECT_EQ(f.bUser, 10u);
    // Seen from the other body the relative velocity is reversed in all three components.
    EXPECT_EQ(f.relativeVelocity, (Vec3{-3, 4, -5}));
    EXPECT_EQ(f.contacts[0].normal, (Vec3{0, -1, 0}));
    EXPECT_EQ(f.contacts[1].normal, (Vec3{-1, 0, 0}));
    // Where the bodies touch and how hard is the same from both sides, so only normals change
    // sign.
    EXPECT_EQ(f.contacts[0].point, e.contacts[0].point);
    EXPECT_EQ(f.contacts[0].impulse, 2.0f);
    EXPECT_EQ(f.contacts[2].normal, (Vec3{7, 7, 7}));
    EXPECT_EQ(f.Contacts().size(), 2u);
    EXPECT_EQ(e.Other(e.a), e.b);
    EXPECT_EQ(e.Other(e.b), e.a);
    // A stranger's view is the event unchanged.
    EXPECT_EQ(e.ViewedFrom({9, 9}).a, e.a);
}

}  // namespace
}  // namespace kx
