// Wheel contacts and the wheel pose: what the rays hit, what they ignore, and how set-up
// changes show in the wheel model.
#include <cmath>

#include "CarFixture.h"
#include "core/physics/BulletConvert.h"

namespace kx::test {
namespace {

Vec3 AxleOf(const WheelState& w) { return w.rotation * Vec3::Right(); }

float AngleDeg(Vec3 a, Vec3 b) {
    return std::acos(std::clamp(Dot(a.Normalized(), b.Normalized()), -1.0f, 1.0f)) * kRad2Deg;
}

}  // namespace

TEST(WheelContact, RestingWheelsTouchTheGroundAtItsHeight) {
    CarOnGround f(LoadCar("Coupe"));
    f.Settle(1.0f);
    for (int i = 0; i < VehicleSim::kWheelCount; ++i) {
        const WheelState& w = f.car->Wheel(i);
        ASSERT_TRUE(w.grounded) << "wheel " << i;
        EXPECT_NEAR(w.contactPoint.y, 0.0f, 1e-4f) << "wheel " << i;
        EXPECT_NEAR(w.position.y, f.car->WheelSetupOf(i).radius, 2e-3f) << "wheel " << i;
        EXPECT_NEAR(w.contactNormal.y, 1.0f, 1e-5f);
    }
}

// A single ground box of 4 km: Bullet's own convex ray test is centimetres off there, ours is
// solved in the box's frame and stays exact, near the centre and near the far edge alike.
TEST(WheelContact, DownwardRayIsExactOnTilesAndOnOneHugeBox) {
    SimWorld world;
    world.AddTiledGround({0, 0, 0}, 2000.0f, 100.0f);
    world.AddStaticBox({2000, 0.5f, 2000}, {0, 9.5f, 5000});  // top at y = 10
    const float hugeTop = 10.0f;
    WheelRaycaster caster(world.World(), nullptr, -1);
    struct Case {
        Vec3 at;
        float groundY;
    } cases[] = {{{0.3f, 0, 0.7f}, 0.0f},          {{1234.5f, 0, -1876.25f}, 0.0f},
                 {{-1999.0f, 0, 1999.0f}, 0.0f},   {{0.3f, 0, 5000.7f}, hugeTop},
                 {{1987.0f, 0, 6993.0f}, hugeTop}, {{-1500.0f, 0, 3100.0f}, hugeTop}};
    for (const Case& c : cases) {
        const btVector3 from(c.at.x, c.groundY + 0.8f, c.at.z);
        const btVector3 to(c.at.x, c.groundY - 0.5f, c.at.z);
        const RayHit hit = caster.Cast(from, to);
        ASSERT_TRUE(hit.hit) << c.at.x << "," << c.at.z;
        EXPECT_NEAR(hit.point.y(), c.groundY, 1e-4f) << c.at.x << "," << c.at.z;
        EXPECT_NEAR(hit.distance, 0.8f, 1e-4f);
        EXPECT_NEAR(hit.normal.y(), 1.0f, 1e-6f);
        btVehicleRaycaster::btVehicleRaycasterResult result;
        ASSERT_NE(caster.castRay(from, to, result), nullptr);
        EXPECT_NEAR(result.m_distFraction, 0.8f / 1.3f, 1e-4f);
    }
}

// A wheel in a heap of loose bodies keeps what it can stand on and only the nearest others:
// its queries stay bounded whatever the size of the heap, and still find the ground.
TEST(WheelContact, AWheelInAHeapOfBodiesStillFindsTheGround) {
    SimWorld world;
    world.AddTiledGround({0, 0, 0}, 200.0f, 50.0f);
    const int heap = 100;
    for (int i = 0; i < heap; ++i)
        world.AddDynamicBox({0.2f, 0.2f, 0.2f}, {1.2f + 0.005f * i, 0.5f, 0.7f}, 1.0f);
    WheelRaycaster caster(world.World(), nullptr, -1);
    const btVector3 lo(-2, -1, -2), hi(2, 2, 2);
    caster.GatherCandidates(lo, hi);
    bool concave = true;
    const int kept = caster.CandidatesIn(lo, hi, concave);
    EXPECT_GE(kept, 16);
    EXPECT_LE(kept, 32) << "not the whole heap";
    EXPECT_FALSE(concave);
    const RayHit hit = caster.CastAmongCandidates({0.3f, 2, 0.7f}, {0.3f, -1, 0.7f});
    ASSERT_TRUE(hit.hit);
    EXPECT_NEAR(hit.point.y(), 0.0f, 1e-4f);
    EXPECT_TRUE(hit.object->isStaticObject());
    // Nothing gathered is kept past the step.
    caster.ForgetCandidates();
    EXPECT_EQ(caster.CandidatesIn(lo, hi, concave), 0);
    EXPECT_FALSE(caster.CastAmongCandidates({0.3f, 2, 0.7f}, {0.3f, -1, 0.7f}).hit);
}

TEST(WheelContact, RaysSkipTriggersOwnBodyAndMaskedObjects) {
    const CarParams params = LoadCar("Hatch");
    float restY;
    {
        CarOnGround plain(params);
        plain.Settle(1.5f);
        restY = plain.car->Position().y;
    }
    constexpr int kPropGroup = 1 << 6;
    struct Case {
        const char* what;
        bool trigger;
        int group;
        int wheelMask;
        bool ignored;  // the car must rest at its plain height
    } cases[] = {
        {"trigger volume the car sits in", true, btBroadphaseProxy::StaticFilter, -1, true},
        {"prop outside the wheel mask", false, kPropGroup, ~kPropGroup, true},
        {"prop inside the wheel mask", false, kPropGroup, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VehicleOptions options;
        options.wheelCollisionMask = c.wheelMask;
        CarOnGround f(params, {0, 0, 0}, Quat::Identity(), true, options);
        // A thin plate 10 cm above the ground, under all four wheels and clear of the body.
        f.world.AddStaticBox({3, 0.02f, 4}, {0, 0.08f, 0}, Quat::Identity(), c.trigger, c.group);
        if (c.trigger) f.world.AddStaticBox({4, 2, 5}, {0, 1, 0}, Quat::Identity(), true);
        f.Settle(1.5f);
        const float expected = c.ignored ? restY : restY + 0.1f;
        EXPECT_NEAR(f.car->Position().y, expected, 3e-3f);
        for (int i = 0; i < VehicleSim::kWheelCount; ++i) {
            EXPECT_TRUE(f.car->Wheel(i).grounded);
            EXPECT_NE(f.car->Wheel(i).ground, &f.chassis->Body());
        }
    }
}

// A kerb under the front half of a tyre: the centre ray still sees the road, the tyre sweep
// sees the kerb and lifts the wheel onto its edge instead of letting it sink in.
TEST(WheelContact, WheelRidesOnAKerbEdgeInsteadOfSinkingIntoIt) {
    const CarParams params = LoadCar("Coupe");
    const float r = params.front.wheel.radius;
    const float kerbTop = 0.1f;
    const float ahead = 0.6f * r;  // kerb edge ahead of the front wheels' centres
    for (bool sweep : {true, false}) {
        SCOPED_TRACE(sweep ? "with the tyre sweep" : "one ray per wheel");
        VehicleOptions options;
        options.sweepTyresNearEdges = sweep;
        CarOnGround f(params, {0, 0, 0}, Quat::Identity(), true, options);
        const float edgeZ = params.front.axleZ + ahead;  // car frame origin is at z = 0
        f.world.AddStaticBox({3, kerbTop * 0.5f, 1}, {0, kerbTop * 0.5f, edgeZ + 1});
        f.car->controls.brake = 1;
        f.Settle(1.0f);
        const WheelState& w = f.car->Wheel(VehicleSim::kFrontLeft);
        ASSERT_TRUE(w.grounded);
        // Lowest the wheel may sit without the kerb's edge being inside the tyre.
        const float dz = edgeZ - w.position.z;
        const float clear = kerbTop + std::sqrt(std::max(r * r - dz * dz, 0.0f));
        if (sweep) {
            EXPECT_GE(w.position.y, clear - 0.01f);
        } else {
            EXPECT_LT(w.position.y, clear - 0.03f);  // the fault the sweep fixes
        }
    }
}

// Dropped from 25 m onto a 4 cm plate over nothing: it lands at about 22 m/s, far more than
// the wheel ray's length per step, and must still end up standing on the plate.
TEST(WheelContact, FastLandingOnAThinFloorDoesNotFallThrough) {
    const CarParams params = LoadCar("Muscle");
    CarOnGround f(params, {0, 25.0f, 0}, Quat::Identity(), false);
    f.world.AddStaticBox({6, 0.02f, 6}, {0, -0.02f, 0});
    float minY = 1e9f;
    for (int i = 0; i < 250; ++i) {
        f.Step();
        minY = std::min(minY, f.car->Position().y);
    }
    EXPECT_NEAR(f.car->Position().y, RestHeight(params), 0.02f);
    EXPECT_GT(minY, 0.0f);  // the body never went below the plate's top
    EXPECT_EQ(f.car->GroundedWheels(), 4);
}

TEST(WheelPose, CamberTiltsTheWheelModelAtOnce) {
    CarOnGround f(LoadCar("Coupe"));
    f.Settle(1.0f);
    for (int i = 0; i < VehicleSim::kWheelCount; ++i) ASSERT_TRUE(f.car->SetCamber(i, 0.0f));
    f.Step();
    for (int i = 0; i < VehicleSim::kWheelCount; ++i) {
        EXPECT_LT(AngleDeg(AxleOf(f.car->Wheel(i)), Vec3::Right()), 0.05f);
    }
    for (int i = 0; i < VehicleSim::kWheelCount; ++i) ASSERT_TRUE(f.car->SetCamber(i, -6.0f));
    f.Step();
    for (int i = 0; i < VehicleSim::kWheelCount; ++i) {
        const WheelState& w = f.car->Wheel(i);
        const Vec3 up = w.rotation * Vec3::Up();
        EXPECT_NEAR(AngleDeg(AxleOf(w), Vec3::Right()), 6.0f, 0.1f) << "wheel " << i;
        // Negative camber: the top of the wheel leans towards the car's centre line.
        const float inward = (i % 2 == 0) ? up.x : -up.x;
        EXPECT_NEAR(inward, std::sin(6.0f * kDeg2Rad), 2e-3f) << "wheel " << i;
    }
}

TEST(WheelPose, SuspensionRadiusAndOffsetMoveTheWheel) {
    const CarParams params = LoadCar("Rally");
    CarOnGround f(params);
    f.car->controls.brake = 1;
    f.Settle(1.5f);
    const float bodyY = f.car->Position().y;
    const Vec3 frontLeft = f.car->Wheel(VehicleSim::kFrontLeft).position;

    // Longer travel with the same target position: the body rises by the change times
    // (1 - target), the wheel stays on the ground.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(f.car->SetSuspensionDistance(i, params.front.wheel.suspensionDistance + 0.1f));
    }
    f.Settle(2.0f);
    EXPECT_NEAR(f.car->Position().y - bodyY, 0.1f * (1.0f - params.front.wheel.targetPosition),
                3e-3f);
    EXPECT_NEAR(f.car->Wheel(VehicleSim::kFrontLeft).position.y, frontLeft.y, 2e-3f);
    const float raisedY = f.car->Position().y;

    // A bigger wheel lifts its centre and the body by the same amount.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(f.car->SetWheelRadius(i, params.front.wheel.radius + 0.03f));
    f.Settle(2.0f);
    EXPECT_NEAR(f.car->Wheel(VehicleSim::kFrontLeft).position.y, frontLeft.y + 0.03f, 2e-3f);
    EXPECT_NEAR(f.car->Position().y, raisedY + 0.03f, 3e-3f);

    // Offset pushes each wheel outwards along its axle.
    const float before = f.car->Wheel(VehicleSim::kFrontRight).position.x;
    ASSERT_TRUE(f.car->SetWheelOffset(VehicleSim::kFrontRight, 0.05f));
    f.Step();
    EXPECT_NEAR(f.car->Wheel(VehicleSim::kFrontRight).position.x - before, 0.05f, 2e-3f);
}

TEST(WheelPose, BadWheelValuesAreRejectedAndChangeNothing) {
    CarOnGround f(LoadCar("Hatch"));
    const WheelSetup before = f.car->WheelSetupOf(2);
    struct Case {
        const char* what;
        bool (*apply)(VehicleSim&, std::string*);
        const char* message;
    } cases[] = {
        {"zero spring",
         [](VehicleSim& c, std::string* e) { return c.SetSuspensionSpring(2, 0, 100, e); },
         "spring"},
        {"negative damper",
         [](VehicleSim& c, std::string* e) { return c.SetSuspensionSpring(2, 3e4f, -1, e); },
         "damper"},
        {"NaN radius",
         [](VehicleSim& c, std::string* e) { return c.SetWheelRadius(2, std::nanf(""), e); },
         "radius"},
        {"target above 1",
         [](VehicleSim& c, std::string* e) { return c.SetTargetPosition(2, 1.5f, e); },
         "targetPosition"},
        {"no such wheel", [](VehicleSim& c, std::string* e) { return c.SetCamber(7, 1.0f, e); },
         "wheel 7"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(c.apply(*f.car, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    const WheelSetup after = f.car->WheelSetupOf(2);
    EXPECT_EQ(after.spring, before.spring);
    EXPECT_EQ(after.damper, before.damper);
    EXPECT_EQ(after.radius, before.radius);
    EXPECT_EQ(after.targetPosition, before.targetPosition);
}

}  // namespace kx::test
