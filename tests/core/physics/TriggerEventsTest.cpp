// Trigger reports of PhysicsWorld: enter/exit pairing, fast movers, removal and layers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/physics/PhysicsWorld.h"
#include "tests/core/physics/PhysicsTestUtil.h"

namespace kx {
namespace {

using test::Add;
using test::BoxBody;
using test::EventLog;
using test::StepN;

constexpr uint64_t kTriggerUser = 1001;
constexpr uint64_t kMoverUser = 2002;

// A 2 m thick checkpoint across the x axis at x = 0, wide in y and z.
BodyId AddCheckpoint(PhysicsWorld& world, int layer = 0) {
    BodyDesc d = BoxBody(BodyKind::Trigger, {0, 0, 0}, {1, 5, 5}, layer);
    d.tag = "Checkpoint";
    d.user = kTriggerUser;
    return Add(world, d);
}

enum class Drive { Velocity, Kinematic, Teleport };

struct PassCase {
    const char* name;
    ShapeDesc shape;
    float speed;   // m/s along +x
    float startX;  // chosen so no step happens to stop exactly on a face
    Drive drive;
    int expectedPasses;
};

class TriggerPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(TriggerPass, ReportsOneEnterThenOneExit) {
    const PassCase& c = GetParam();
    PhysicsWorld world;
    const BodyId trigger = AddCheckpoint(world);
    BodyDesc d;
    d.kind = BodyKind::Rigid;
    d.shape = c.shape;
    d.pose.position = {c.startX, 0, 0};
    d.useGravity = false;
    d.kinematic = c.drive == Drive::Kinematic;
    d.linearVelocity = {c.drive == Drive::Velocity ? c.speed : 0.0f, 0, 0};
    d.user = kMoverUser;
    const BodyId mover = Add(world, d);

    EventLog log;
    const float endX = -c.startX;
    const int steps = static_cast<int>((endX - c.startX) / (c.speed * test::kStep)) + 2;
    for (int i = 1; i <= steps; ++i) {
        const Pose next{{c.startX + c.speed * test::kStep * i, 0, 0}, {}};
        if (c.drive == Drive::Kinematic) {
            ASSERT_TRUE(world.MoveKinematic(mover, next));
        } else if (c.drive == Drive::Teleport) {
            ASSERT_TRUE(world.SetPose(mover, next));
        }
        ASSERT_TRUE(world.Step(test::kStep));
        log.Take(world);
    }
    ASSERT_GT(world.GetPose(mover)->position.x, 3.0f) << "the mover must end past the trigger";
    StepN(world, 5, &log);  // nothing more once it is gone

    EXPECT_EQ(log.Count(TriggerEvent::Kind::Enter), c.expectedPasses);
    EXPECT_EQ(log.Count(TriggerEvent::Kind::Exit), c.expectedPasses);
    if (c.expectedPasses > 0) {
        ASSERT_EQ(log.triggers.size(), 2u);
        EXPECT_EQ(log.triggers[0].kind, TriggerEvent::Kind::Enter);
        EXPECT_EQ(log.triggers[1].kind, TriggerEvent::Kind::Exit);
        for (const TriggerEvent& e : log.triggers) {
            EXPECT_EQ(e.trigger, trigger);
            EXPECT_EQ(e.other, mover);
            EXPECT_EQ(e.triggerUser, kTriggerUser);
            EXPECT_EQ(e.otherUser, kMoverUser);
        }
    }
    EXPECT_TRUE(log.collisions.empty()) << "triggers never produce collision reports";
}

ShapeDesc UnitBox() { return ShapeDesc::Box({0.5f, 0.5f, 0.5f}); }
ShapeDesc SideBySide() {
    // Two boxes abreast: both parts are inside the trigger at once, the body counts once.
    return ShapeDesc::Compound({{UnitBox(), {0, 0, -1.5f}, {}}, {UnitBox(), {0, 0, 1.5f}, {}}});
}

INSTANTIATE_TEST_SUITE_P(
    Movers, TriggerPass,
    ::testing::Values(
        PassCase{"Slow", UnitBox(), 2.0f, -6.01f, Drive::Velocity, 1},
        PassCase{"Car50", ShapeDesc::Box({2.2f, 0.7f, 1}), 50.0f, -10.3f, Drive::Velocity, 1},
        PassCase{"Box50", UnitBox(), 50.0f, -10.3f, Drive::Velocity, 1},
        // 4 m per step: no step ends with the 1 m box inside the 2 m volume.
        PassCase{"Box200Swept", UnitBox(), 200.0f, -10.0f, Drive::Velocity, 1},
        PassCase{"Sphere300Swept", ShapeDesc::Sphere(0.3f), 300.0f, -15.0f, Drive::Velocity, 1},
        PassCase{"CompoundSlow", SideBySide(), 5.0f, -6.01f, Drive::Velocity, 1},
        PassCase{"CompoundSwept", SideBySide(), 200.0f, -10.0f, Drive::Velocity, 1},
        PassCase{"KinematicSlow", UnitBox(), 3.0f, -6.01f, Drive::Kinematic, 1},
        PassCase{"KinematicSwept", UnitBox(), 200.0f, -10.0f, Drive::Kinematic, 1},
        // A teleport is a jump, not a drive through whatever lies in between.
        PassCase{"TeleportOver", UnitBox(), 200.0f, -10.0f, Drive::Teleport, 0}),
    test::NameOf<PassCase>);

TEST(TriggerEvents, BodyCreatedInsideEntersOnTheNextStepOnly) {
    PhysicsWorld world;
    const BodyId trigger = AddCheckpoint(world);
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    d.useGravity = false;
    const BodyId inside = Add(world, d);
    EXPECT_TRUE(world.TriggerEvents().empty());
    EventLog log;
    StepN(world, 1, &log);
    ASSERT_EQ(log.triggers.size(), 1u);
    EXPECT_EQ(log.triggers[0].kind, TriggerEvent::Kind::Enter);
    EXPECT_EQ(log.triggers[0].trigger, trigger);
    EXPECT_EQ(log.triggers[0].other, inside);
    // Resting inside, through falling asleep, reports nothing further.
    StepN(world, 200, &log);
    EXPECT_EQ(log.triggers.size(), 1u);
}

TEST(TriggerEvents, SleepingBodyInsideStaysInside) {
    PhysicsWorld world;
    test::AddTiles(world);
    AddCheckpoint(world);
    const BodyId car = Add(world, BoxBody(BodyKind::Rigid, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}));
    EventLog log;
    StepN(world, 250, &log);
    ASSERT_EQ(world.IsSleeping(car), true);
    EXPECT_EQ(log.Count(TriggerEvent::Kind::Enter), 1);
    EXPECT_EQ(log.Count(TriggerEvent::Kind::Exit), 0);
    // Driving out after a nap reports the exit.
    ASSERT_TRUE(world.SetLinearVelocity(car, {10, 0, 0}));
    StepN(world, 50, &log);
    EXPECT_EQ(log.Count(TriggerEvent::Kind::Exit), 1);
}

struct LeaveCase {
    const char* name;
    std::function<void(PhysicsWorld&, BodyId trigger, BodyId body)> leave;
};

class TriggerLeave : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(TriggerLeave, ReportsExitOnceWithTheNextStep) {
    PhysicsWorld world;
    const BodyId trigger = AddCheckpoint(world);
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    d.useGravity = false;
    d.user = kMoverUser;
    const BodyId body = Add(world, d);
    StepN(world, 3);

    GetParam().leave(world, trigger, body);
    EventLog log;
    StepN(world, 1, &log);
    ASSERT_EQ(log.triggers.size(), 1u);
    const TriggerEvent& e = log.triggers[0];
    EXPECT_EQ(e.kind, TriggerEvent::Kind::Exit);
    EXPECT_EQ(e.trigger, trigger);
    EXPECT_EQ(e.other, body);
    EXPECT_EQ(e.triggerUser, kTriggerUser);
    EXPECT_EQ(e.otherUser, kMoverUser);
    StepN(world, 10, &log);
    EXPECT_EQ(log.triggers.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TriggerLeave,
    ::testing::Values(
        LeaveCase{"RemoveBody", [](PhysicsWorld& w, BodyId, BodyId b) { w.RemoveBody(b); }},
        LeaveCase{"DisableBody", [](PhysicsWorld& w, BodyId, BodyId b) { w.SetEnabled(b, false); }},
        LeaveCase{"RemoveTrigger",
                  [](PhysicsWorld& w, BodyId trig, BodyId) { w.RemoveBody(trig); }},
        LeaveCase{"DisableTrigger",
                  [](PhysicsWorld& w, BodyId trig, BodyId) { w.SetEnabled(trig, false); }},
        LeaveCase{"LayersStopColliding",
                  [](PhysicsWorld& w, BodyId, BodyId b) {
                      w.SetLayer(b, 6);
                      w.SetLayersCollide(0, 6, false);
                  }}),
    test::NameOf<LeaveCase>);

TEST(TriggerEvents, BodyReplacedInTheSameSlotAndPlaceIsANewVisitor) {
    PhysicsWorld world;
    const BodyId trigger = AddCheckpoint(world);
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    d.useGravity = false;
    d.user = 1;
    const BodyId first = Add(world, d);
    StepN(world, 2);
    ASSERT_TRUE(world.RemoveBody(first));
    d.user = 2;
    const BodyId second = Add(world, d);
    ASSERT_EQ(second.index, first.index);
    EventLog log;
    StepN(world, 3, &log);
    ASSERT_EQ(log.triggers.size(), 2u);
    EXPECT_EQ(log.triggers[0].kind, TriggerEvent::Kind::Exit);
    EXPECT_EQ(log.triggers[0].other, first);
    EXPECT_EQ(log.triggers[0].otherUser, 1u);
    EXPECT_EQ(log.triggers[1].kind, TriggerEvent::Kind::Enter);
    EXPECT_EQ(log.triggers[1].other, second);
    EXPECT_EQ(log.triggers[1].otherUser, 2u);
    EXPECT_EQ(log.triggers[1].trigger, trigger);
}

TEST(TriggerEvents, EnterWaitsForARealOverlap) {
    // Bullet keeps contact points up to a couple of centimetres before touching; a trigger
    // reports only once the shapes actually overlap.
    PhysicsWorld world;
    AddCheckpoint(world);  // face at x = -1
    BodyDesc d;
    d.kind = BodyKind::Rigid;
    d.shape = ShapeDesc::Sphere(0.5f);
    d.useGravity = false;
    d.pose.position = {-1.515f, 0, 0};
    const BodyId ball = Add(world, d);
    EventLog log;
    StepN(world, 3, &log);
    EXPECT_TRUE(log.triggers.empty());
    ASSERT_TRUE(world.SetPose(ball, {{-1.49f, 0, 0}, {}}));
    StepN(world, 1, &log);
    EXPECT_EQ(log.Count(TriggerEvent::Kind::Enter), 1);
}

TEST(TriggerEvents, ReEnabledBodyEntersAgain) {
    PhysicsWorld world;
    AddCheckpoint(world);
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    d.useGravity = false;
    const BodyId body = Add(world, d);
    EventLog log;
    StepN(world, 2, &log);
    ASSERT_TRUE(world.SetEnabled(body, false));
    StepN(world, 2, &log);
    ASSERT_TRUE(world.SetEnabled(body, true));
    StepN(world, 2, &log);
    ASSERT_EQ(log.triggers.size(), 3u);
    EXPECT_EQ(log.triggers[0].kind, TriggerEvent::Kind::Enter);
    EXPECT_EQ(log.triggers[1].kind, TriggerEvent::Kind::Exit);
    EXPECT_EQ(log.triggers[2].kind, TriggerEvent::Kind::Enter);
}

TEST(TriggerEvents, ChangingLayerWithinTheMatrixReportsNothing) {
    PhysicsWorld world;
    AddCheckpoint(world);
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    d.useGravity = false;
    const BodyId body = Add(world, d);
    EventLog log;
    StepN(world, 2, &log);
    ASSERT_TRUE(world.SetLayer(body, 9));  // still collides with the trigger's layer
    ASSERT_TRUE(world.SetKinematic(body, true));
    StepN(world, 5, &log);
    EXPECT_EQ(log.triggers.size(), 1u);
}

TEST(TriggerEvents, NonCollidingLayersNeitherTouchNorTrigger) {
    LayerTable layers;
    ASSERT_TRUE(layers.SetName(8, "PlayerCar"));
    ASSERT_TRUE(layers.SetName(10, "Ground"));
    ASSERT_TRUE(layers.SetName(11, "Trigger"));
    ASSERT_TRUE(layers.SetName(13, "Ghost"));
    ASSERT_TRUE(layers.SetCollides(13, 10, false));
    ASSERT_TRUE(layers.SetCollides(13, 11, false));
    PhysicsWorld world(layers);
    test::AddTiles(world, 200, 10);
    Add(world, BoxBody(BodyKind::Trigger, {0, 0, 0}, {10, 10, 10}, 11));

    const BodyId car = Add(world, BoxBody(BodyKind::Rigid, {0, 3, 0}, {0.5f, 0.5f, 0.5f}, 8));
    const BodyId ghost = Add(world, BoxBody(BodyKind::Rigid, {3, 3, 0}, {0.5f, 0.5f, 0.5f}, 13));
    EventLog log;
    StepN(world, 100, &log);

    EXPECT_NEAR(world.GetPose(car)->position.y, 0.5f, 0.02f);
    EXPECT_LT(world.GetPose(ghost)->position.y, -5.0f);  // fell through the ground
    for (const TriggerEvent& e : log.triggers) {
        EXPECT_NE(e.other, ghost);
    }
    for (const CollisionEvent& e : log.collisions) {
        EXPECT_FALSE(e.Involves(ghost));
    }
    EXPECT_EQ(log.Count(TriggerEvent::Kind::Enter), 1);  // the car only
}

TEST(TriggerEvents, MovingTriggerFindsSleepingAndStaticBodiesAndStaticTriggerIgnoresStatic) {
    PhysicsWorld world;
    const BodyId ground = test::AddTiles(world);
    const BodyId car = Add(world, BoxBody(BodyKind::Rigid, {10, 0.5f, 0}, {0.5f, 0.5f, 0.5f}));
    Add(world, BoxBody(BodyKind::Trigger, {0, 0, 20}, {2, 2, 2}));  // static, touches the ground
    StepN(world, 250);
    ASSERT_EQ(world.IsSleeping(car), true);

    BodyDesc zone = BoxBody(BodyKind::Trigger, {0, 0.9f, 0}, {1, 1, 1});
    zone.kinematic = true;
    const BodyId sweeper = Add(world, zone);
    EventLog log;
    for (int i = 1; i <= 40; ++i) {
        ASSERT_TRUE(world.MoveKinematic(sweeper, {{0.5f * i, 0.9f, 0}, {}}));
        ASSERT_TRUE(world.Step(test::kStep));
        log.Take(world);
    }
    // The moving trigger found the ground at once and the sleeping car on its way.
    ASSERT_EQ(log.Count(TriggerEvent::Kind::Enter), 2);
    EXPECT_EQ(log.triggers[0].other, ground);
    EXPECT_EQ(log.triggers[1].other, car);
    EXPECT_EQ(log.triggers[1].trigger, sweeper);
    EXPECT_EQ(log.Count(TriggerEvent::Kind::Exit), 1);  // left the car behind
    EXPECT_EQ(world.IsSleeping(car), true) << "a trigger does not push or wake";
}

}  // namespace
}  // namespace kx
