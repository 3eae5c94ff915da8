// A car on a body of the game's PhysicsWorld finds its chassis by handle at every step.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CarFixture.h"
#include "core/physics/PhysicsWorld.h"

namespace kx::test {
namespace {

/// The chassis as the game builds it: a box around the centre of mass, with `extra` parts.
BodyDesc ChassisDesc(const CarParams& s, Vec3 at, std::vector<ShapeChild> extra = {}) {
    BodyDesc d;
    d.kind = BodyKind::Rigid;
    std::vector<ShapeChild> parts{{ShapeDesc::Box(s.chassisHalfExtents), {}, Quat::Identity()}};
    parts.insert(parts.end(), extra.begin(), extra.end());
    d.shape = ShapeDesc::Compound(std::move(parts));
    d.mass = s.mass;
    d.centerOfMass = s.centreOfMass;
    d.allowSleep = false;
    d.continuousCollision = true;
    d.pose.position = at;
    return d;
}

struct CarInWorld {
    std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>();
    VehicleSettings settings;
    CarParams params = LoadCar("Coupe");
    BodyId body;
    std::unique_ptr<VehicleSim> car;

    CarInWorld() {
        GroundTilesDesc ground;
        ground.sizeX = ground.sizeZ = 400;
        ground.tileSize = 50;
        EXPECT_TRUE(world->AddGroundTiles(ground).Ok());
        auto made = world->AddBody(ChassisDesc(params, {0, RestHeight(params) + 0.02f, 0}));
        EXPECT_TRUE(made.Ok()) << made.error;
        body = made.value;
        std::string error;
        car = VehicleSim::Create(*world, body, params, settings, error);
        EXPECT_TRUE(car) << error;
    }
    void Run(float seconds) {
        for (int i = 0; i < int(seconds / kDt + 0.5f); ++i) world->Step(kDt);
    }
    /// The chassis again, with a small part inside the box, as when a collider comes under it.
    BodyDesc Rebuilt() const {
        BodyDesc d =
            ChassisDesc(params, world->GetPose(body)->position,
                        {{ShapeDesc::Box({0.1f, 0.1f, 0.1f}), {0, 0, 1}, Quat::Identity()}});
        d.pose.rotation = world->GetPose(body)->rotation;
        d.linearVelocity = *world->LinearVelocity(body);
        d.angularVelocity = *world->AngularVelocity(body);
        return d;
    }
};

TEST(ChassisByHandle, ARebuiltBodyIsDrivenOnWithoutAStepLost) {
    CarInWorld c;
    ASSERT_TRUE(c.car);
    c.car->controls.throttle = 0.6f;
    c.Run(3.0f);
    const float speed = c.car->SpeedKmh();
    const int gear = c.car->Gear();
    ASSERT_GT(speed, 30.0f);
    const btRigidBody* before = c.world->BulletBody(c.body);

    auto rebuilt = c.world->RebuildBody(c.body, c.Rebuilt());
    ASSERT_TRUE(rebuilt.Ok()) << rebuilt.error;
    EXPECT_EQ(rebuilt.value, c.body) << "a rebuild keeps the handle";
    EXPECT_NE(c.world->BulletBody(c.body), before);
    EXPECT_EQ(c.car->Chassis(), c.world->BulletBody(c.body)) << "found by handle at once";
    EXPECT_TRUE(c.car->RunsOn(*c.world, c.body));

    const float height = c.world->GetPose(c.body)->position.y;
    for (int i = 0; i < 10; ++i) {
        c.world->Step(kDt);
        // The wheels hold the new body up from the first step: it neither drops nor slows.
        EXPECT_EQ(c.car->GroundedWheels(), 4) << "step " << i;
        EXPECT_NEAR(c.world->GetPose(c.body)->position.y, height, 0.01f) << "step " << i;
    }
    EXPECT_GT(c.car->SpeedKmh(), speed);
    EXPECT_GE(c.car->Gear(), gear);
    EXPECT_NEAR(c.car->Velocity().Length() * 3.6f, c.car->SpeedKmh(), 0.5f);
}

TEST(ChassisByHandle, ARemovedBodyIsNeverTouchedAgain) {
    CarInWorld c;
    ASSERT_TRUE(c.car);
    c.car->controls.throttle = 1;
    c.Run(1.0f);
    ASSERT_GT(c.car->SpeedKmh(), 5.0f);
    ASSERT_TRUE(c.world->RemoveBody(c.body));

    c.Run(0.2f);
    EXPECT_EQ(c.car->Chassis(), nullptr);
    EXPECT_FALSE(c.car->RunsOn(*c.world, c.body));
    EXPECT_EQ(c.car->SpeedKmh(), 0.0f);
    EXPECT_EQ(c.car->GroundedWheels(), 0);
    EXPECT_EQ(c.car->Velocity(), Vec3{});
    // Everything that would reach the body does nothing.
    c.car->SetVelocity({1, 2, 3}, {});
    c.car->Teleport({5, 5, 5}, Quat::Identity());
    EXPECT_FALSE(c.car->ResetIfOverturned());
    EXPECT_FALSE(c.car->IsOverturned());

    // A new body in the freed slot has another handle: the car does not take it over.
    auto other = c.world->AddBody(ChassisDesc(c.params, {10, 1, 0}));
    ASSERT_TRUE(other.Ok());
    EXPECT_EQ(other.value.index, c.body.index);
    c.Run(0.2f);
    EXPECT_EQ(c.car->Chassis(), nullptr);
}

TEST(ChassisByHandle, AWorldThatGoesFirstLeavesTheCarHarmless) {
    CarInWorld c;
    ASSERT_TRUE(c.car);
    c.Run(0.5f);
    c.world.reset();
    EXPECT_EQ(c.car->Chassis(), nullptr);
    EXPECT_EQ(c.car->Position(), Vec3{});
    c.car->SetVelocity({1, 0, 0}, {});
    c.car.reset();  // must not reach the world that went
}

TEST(ChassisByHandle, WheelsNameWhatTheyStandOnByHandle) {
    CarInWorld c;
    ASSERT_TRUE(c.car);
    c.Run(0.5f);
    for (int i = 0; i < VehicleSim::kWheelCount; ++i) {
        const BodyId ground = c.car->Wheel(i).groundBody;
        EXPECT_TRUE(c.world->IsValid(ground)) << i;
        EXPECT_NE(ground, c.body) << i;
        EXPECT_EQ(c.world->Kind(ground), BodyKind::Static) << i;
    }
}

}  // namespace
}  // namespace kx::test
