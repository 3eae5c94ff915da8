/*
 * Checks PhysicsWorld from outside: a test describes bodies in a BodyDesc, adds them, steps the
 * world by 0.02 s at a time and reads the result back through the handles. Two table-driven suites
 * run one shared body over many cases, for resting heights and for refused descriptions. The other
 * tests cover handles, motion, sleep, enabling, rebuilding and broadphase pairing, the last by
 * reading Bullet's own pair cache. Tests share no world, so they can run in any order. Within a
 * test the order matters, since forces and kinematic moves show their effect only after the next
 * step.
 */
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/physics/PhysicsWorld.h"
#include "tests/core/physics/PhysicsTestUtil.h"

namespace kx {
namespace {

using test::Add;
using test::BoxBody;
using test::StepN;

// --- Resting on the ground --------------------------------------------------------------------

struct RestCase {
    // Becomes the suffix of the test's name, so it must be unique in the suite and made of letters
    // and digits.
    const char* name;
    // Must leave its top surface at y = 0, because restHeight is measured from there.
    std::function<BodyId(PhysicsWorld&)> ground;
    // Goes on a rigid body, so it cannot be a mesh or a plane, which the world refuses there.
    ShapeDesc shape;
    float restHeight;  // the body's origin at rest, ground top at y = 0
    float slide;       // how far it may end up from where it was dropped
};

class RestsOnGround : public ::testing::TestWithParam<RestCase> {};

// Drops the shape and checks height, drift and speed together. Height alone could match by chance
// while the body is still moving.
TEST_P(RestsOnGround, AtTheRightHeight) {
    const RestCase& c = GetParam();
    PhysicsWorld world;
    c.ground(world);
    BodyDesc d;
    d.kind = BodyKind::Rigid;
    d.shape = c.shape;
    // Away from the origin, where tiles meet, and from the mesh's diagonal edge, so the body lands
    // on one flat piece.
    d.pose.position = {3.0f, 4.0f, -2.0f};
    const BodyId body = Add(world, d);
    StepN(world, 150);  // 3 s: falls 3.5 m in under 1 s, then settles

    const Pose pose = *world.GetPose(body);
    EXPECT_NEAR(pose.position.y, c.restHeight, 0.02f);
    EXPECT_NEAR(pose.position.x, 3.0f, c.slide);
    EXPECT_NEAR(pose.position.z, -2.0f, c.slide);
    // Confirms that it has settled and is not merely passing through the right height.
    EXPECT_LT(world.LinearVelocity(body)->Length(), 0.05f);
}

// Needed as a wrapper: AddTiles has default arguments, which a function pointer does not carry, so
// it could not stand in the table itself.
BodyId TileGround(PhysicsWorld& w) { return test::AddTiles(w); }
BodyId PlaneGround(PhysicsWorld& w) {
    BodyDesc d;
    // The kind is left at its default, which must stay Static for this to work: a plane is refused
    // on a rigid body.
    d.shape = ShapeDesc::Plane({0, 1, 0}, 0);
    return Add(w, d);
}
BodyId MeshGround(PhysicsWorld& w) {
    BodyDesc d;
    // Both triangles are wound so that their normals point up. For 0, 2, 1 the edges (100, 0, 100)
    // and (100, 0, 0) have a cross product along +y.
    d.shape = ShapeDesc::Mesh({{-50, 0, -50}, {50, 0, -50}, {50, 0, 50}, {-50, 0, 50}},
                              {0, 2, 1, 0, 3, 2});
    return Add(w, d);
}
BodyId BoxGround(PhysicsWorld& w) {
    // Centre at -1 with a half height of 1 puts the top at y = 0.
    return Add(w, BoxBody(BodyKind::Static, {0, -1, 0}, {50, 1, 50}));
}

// Two slabs with a 1 m gap between them and the body's origin in the gap. It rests at 0.25, the
// half height of the slabs, though nothing lies under the origin itself.
ShapeDesc TwoBoxes() {
    return ShapeDesc::Compound({{ShapeDesc::Box({0.5f, 0.25f, 0.5f}), {-1, 0, 0}, {}},
                                {ShapeDesc::Box({0.5f, 0.25f, 0.5f}), {1, 0, 0}, {}}});
}

// The rest height is the shape's half height or radius. The capsule is 0.6 tall with a radius of
// 0.3, just the two caps, so it cannot topple and change its height.
INSTANTIATE_TEST_SUITE_P(
    Grounds, RestsOnGround,
    ::testing::Values(
        RestCase{"BoxOnTiles", TileGround, ShapeDesc::Box({0.5f, 0.5f, 0.5f}), 0.5f, 0.01f},
        RestCase{"BoxOnPlane", PlaneGround, ShapeDesc::Box({0.5f, 0.5f, 0.5f}), 0.5f, 0.01f},
        // Box on triangles: points gather over a few steps, so a hard landing slides a little.
        RestCase{"BoxOnMesh", MeshGround, ShapeDesc::Box({0.5f, 0.5f, 0.5f}), 0.5f, 0.1f},
        RestCase{"BoxOnBox", BoxGround, ShapeDesc::Box({0.5f, 0.5f, 0.5f}), 0.5f, 0.01f},
        RestCase{"SphereOnTiles", TileGround, ShapeDesc::Sphere(0.4f), 0.4f, 0.01f},
        RestCase{"SphereOnMesh", MeshGround, ShapeDesc::Sphere(0.4f), 0.4f, 0.01f},
        RestCase{"CapsuleOnPlane", PlaneGround, ShapeDesc::Capsule(0.3f, 0.6f), 0.3f, 0.01f},
        RestCase{"CompoundOnTiles", TileGround, TwoBoxes(), 0.25f, 0.01f},
        RestCase{"FlatBoxOnTiles", TileGround, ShapeDesc::Box({2, 0.1f, 1}), 0.1f, 0.01f}),
    test::NameOf<RestCase>);

// No ground is needed, as the body drops only about 5 m in the second simulated. Velocity grows by
// the same amount each step, so it is exact but for rounding, while the position carries the
// integrator's error: 4.905 * 1.02 = 5.003 m, not 4.905. Linear damping on by default would break
// both checks.
TEST(PhysicsWorld, FreeFallFollowsGravity) {
    PhysicsWorld world;
    const BodyId body = Add(world, BoxBody(BodyKind::Rigid, {0, 100, 0}, {0.5f, 0.5f, 0.5f}));
    StepN(world, 50);  // 1 s
    EXPECT_NEAR(world.LinearVelocity(body)->y, PhysicsWorld::kGravity, 0.01f);
    // Semi-implicit Euler: 0.5 g t^2 plus half a step of error.
    EXPECT_NEAR(world.GetPose(body)->position.y, 100.0f - 0.5f * 9.81f * (1.0f + 0.02f), 0.01f);
}

TEST(PhysicsWorld, StepRefusesUnusableTimeSteps) {
    PhysicsWorld world;
    const BodyId body = Add(world, BoxBody(BodyKind::Rigid, {0, 10, 0}, {0.5f, 0.5f, 0.5f}));
    // NaN needs its own case because it compares false with everything, so a plain test for dt <=
    // 0 would let it through.
    for (float dt : {0.0f, -0.02f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(world.Step(dt)) << dt;
    }
    // A refused step must leave no trace: it is not counted, and the falling body has not moved by
    // even a rounding error.
    EXPECT_EQ(world.StepCount(), 0u);
    EXPECT_EQ(world.GetPose(body)->position.y, 10.0f);
}

// --- Handles ----------------------------------------------------------------------------------

TEST(PhysicsWorld, StaleAndNullHandlesAreHarmless) {
    PhysicsWorld world;
    test::AddTiles(world);
    const BodyId gone = Add(world, BoxBody(BodyKind::Rigid, {0, 5, 0}, {0.5f, 0.5f, 0.5f}));
    ASSERT_TRUE(world.RemoveBody(gone));
    // The freed slot is reused at once, under a new generation.
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 5, 0}, {0.5f, 0.5f, 0.5f});
    // Marks the body that takes over the slot, so a write through the old handle would show up as
    // a changed tag or user value.
    d.tag = "Survivor";
    d.user = 77;
    const BodyId next = Add(world, d);
    // Without the same index the old handle would point at an empty slot, and the generation check
    // would go untested.
    ASSERT_EQ(next.index, gone.index);
    ASSERT_NE(next.generation, gone.generation);

    // An index far beyond the slots in use, which must be refused before it is used to look
    // anything up.
    const BodyId forged{9999, 1};
    for (BodyId id : {gone, BodyId{}, forged}) {
        SCOPED_TRACE(std::to_string(id.index) + ":" + std::to_string(id.generation));
        EXPECT_FALSE(world.IsValid(id));
        EXPECT_FALSE(world.RemoveBody(id));
        EXPECT_FALSE(world.Kind(id));
        EXPECT_FALSE(world.GetPose(id));
        // The values passed to the setters differ from what the survivor holds, so any that got
        // through would be caught after the loop.
        EXPECT_FALSE(world.SetPose(id, {{50, 50, 50}, {}}));
        EXPECT_FALSE(world.MoveKinematic(id, {{50, 50, 50}, {}}));
        EXPECT_FALSE(world.Layer(id));
        EXPECT_FALSE(world.SetLayer(id, 3));
        EXPECT_EQ(world.Tag(id), "");
        EXPECT_FALSE(world.SetTag(id, "Hijacked"));
        EXPECT_FALSE(world.User(id));
        EXPECT_FALSE(world.SetUser(id, 1));
        EXPECT_FALSE(world.IsEnabled(id));
        EXPECT_FALSE(world.SetEnabled(id, false));
        EXPECT_FALSE(world.Mass(id));
        EXPECT_FALSE(world.SetMass(id, 5));
        EXPECT_FALSE(world.IsKinematic(id));
        EXPECT_FALSE(world.SetKinematic(id, true));
        EXPECT_FALSE(world.CenterOfMass(id));
        EXPECT_FALSE(world.LinearVelocity(id));
        EXPECT_FALSE(world.AngularVelocity(id));
        EXPECT_FALSE(world.SetLinearVelocity(id, {0, 100, 0}));
        EXPECT_FALSE(world.SetAngularVelocity(id, {0, 100, 0}));
        EXPECT_FALSE(world.ApplyForce(id, {0, 1e6f, 0}));
        EXPECT_FALSE(world.ApplyForceAt(id, {0, 1e6f, 0}, {}));
        EXPECT_FALSE(world.ApplyImpulse(id, {0, 1e6f, 0}));
        EXPECT_FALSE(world.ApplyImpulseAt(id, {0, 1e6f, 0}, {}));
        EXPECT_FALSE(world.ApplyTorque(id, {0, 1e6f, 0}));
        EXPECT_FALSE(world.IsSleeping(id));
        EXPECT_FALSE(world.Sleep(id));
        EXPECT_FALSE(world.Wake(id));
        EXPECT_EQ(world.BulletBody(id), nullptr);
        // The description itself is good, so only the handle can be the reason for refusal.
        const auto rebuilt = world.RebuildBody(id, d);
        EXPECT_FALSE(rebuilt.Ok());
        EXPECT_NE(rebuilt.error.find("RebuildBody"), std::string::npos) << rebuilt.error;
    }
    // None of it reached the body now living in the slot.
    EXPECT_EQ(world.Tag(next), "Survivor");
    EXPECT_EQ(world.User(next), 77u);
    // No step has run since the body was added, so exact comparison is right here and for the
    // velocity.
    EXPECT_EQ(world.GetPose(next)->position.y, 5.0f);
    EXPECT_EQ(world.LinearVelocity(next)->Length(), 0.0f);
    // The tiles count as one body, next to the survivor.
    EXPECT_EQ(world.BodyCount(), 2);
    // BodyOf is the inverse of BulletBody, and for null it answers with the null handle.
    EXPECT_EQ(world.BodyOf(world.BulletBody(next)), next);
    EXPECT_EQ(world.BodyOf(nullptr), BodyId{});
}

TEST(PhysicsWorld, RemovingEveryBodyLeavesAnEmptyWorldThatStillSteps) {
    PhysicsWorld world;
    std::vector<BodyId> ids;
    ids.push_back(test::AddTiles(world));
    for (int i = 0; i < 10; ++i) {
        // The boxes are 1 m tall and 1.1 m apart, so they start with gaps and come into contact by
        // falling.
        ids.push_back(
            Add(world, BoxBody(BodyKind::Rigid, {0, 1.0f + i * 1.1f, 0}, {0.5f, 0.5f, 0.5f})));
    }
    // The lowest box has 0.5 m to fall, about 0.32 s. After 0.4 s there are contacts, so the
    // removals below hit pairs in use.
    StepN(world, 20);
    // The ground is first in the list, so it goes while the stack still stands on it.
    for (BodyId id : ids) {
        EXPECT_TRUE(world.RemoveBody(id));
    }
    EXPECT_EQ(world.BodyCount(), 0);
    // The first step delivers the Exit reports of the removed bodies and the second has none left,
    // so a single step would not do.
    StepN(world, 2);
    EXPECT_TRUE(world.CollisionEvents().empty());
}

// --- Refused descriptions ---------------------------------------------------------------------

struct BadBody {
    const char* name;
    // Adds a fault to a description that is otherwise good. When the fault needs another kind of
    // body to be reached, it changes the kind as well.
    std::function<void(BodyDesc&)> spoil;
    // A part of the expected error, searched for anywhere in the text, so it can be as short as
    // the field's path.
    const char* message;
};

class RefusesBody : public ::testing::TestWithParam<BadBody> {};

// A refusal must give a null handle, leave the world empty and say which body and which field is
// at fault.
TEST_P(RefusesBody, NamingTheField) {
    PhysicsWorld world;
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 1, 0}, {0.5f, 0.5f, 0.5f});
    d.tag = "Crate";
    GetParam().spoil(d);
    const Outcome<BodyId> r = world.AddBody(d);
    ASSERT_FALSE(r.Ok());
    EXPECT_TRUE(r.value.IsNull());
    // A find that may match only at position 0, so the error has to begin with the call and the
    // body's tag.
    EXPECT_EQ(r.error.rfind("AddBody(tag \"Crate\"): ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(GetParam().message), std::string::npos) << r.error;
    EXPECT_EQ(world.BodyCount(), 0);
}

// Used to show that checks are written to fail on NaN. A test such as size <= 0 is false for it
// and would accept it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<uint32_t> Indices(std::initializer_list<uint32_t> l) { return l; }

INSTANTIATE_TEST_SUITE_P(
    BadInput, RefusesBody,
    ::testing::Values(
        BadBody{"NegativeBox",
                [](BodyDesc& d) {
                    d.shape = ShapeDesc::Box({1, -1, 1});
                },
                "shape.halfExtents: expected three positive finite sizes"},
        BadBody{"NaNBox",
                [](BodyDesc& d) {
                    d.shape = ShapeDesc::Box({1, kNaN, 1});
                },
                "shape.halfExtents"},
        BadBody{"HugeSphere", [](BodyDesc& d) { d.shape = ShapeDesc::Sphere(1e9f); },
                "shape.radius: expected a positive finite size"},
        BadBody{"ShortCapsule", [](BodyDesc& d) { d.shape = ShapeDesc::Capsule(1, 1.5f); },
                "shape.height: expected a finite length of at least 2 * radius"},
        BadBody{"MeshOnRigid",
                [](BodyDesc& d) {
                    // A well-formed mesh on the Rigid body of the base description, so the kind is
                    // the only thing wrong.
                    d.shape = ShapeDesc::Mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
                },
                "shape: a triangle mesh cannot belong to a rigid body"},
        BadBody{"MeshIndexOutOfRange",
                [](BodyDesc& d) {
                    // Static, because a mesh on a rigid body is refused for that alone and the
                    // index check would not be seen.
                    d.kind = BodyKind::Static;
                    // Three vertices allow the indices 0 to 2. Only the last entry, number 5,
                    // breaks this, which shows that the whole list is checked and the position
                    // reported.
                    d.shape = ShapeDesc::Mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                                              Indices({0, 1, 2, 2, 1, 3}));
                },
                "shape.indices[5]: expected a vertex index below 3, found 3"},
        BadBody{"MeshPartialTriangle",
                [](BodyDesc& d) {
                    d.kind = BodyKind::Static;
                    // Two indices are in range but do not fill a triangle.
                    d.shape = ShapeDesc::Mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1});
                },
                "shape.indices: expected three indices per triangle"},
        BadBody{"MeshNaNVertex",
                [](BodyDesc& d) {
                    d.kind = BodyKind::Static;
                    d.shape = ShapeDesc::Mesh({{0, 0, 0}, {1, kNaN, 0}, {0, 0, 1}}, {0, 1, 2});
                },
                "shape.vertices[1]"},
        BadBody{"PlaneOnRigid",
                [](BodyDesc& d) {
                    d.shape = ShapeDesc::Plane({0, 1, 0});
                },
                "infinite plane can only belong to a static body"},
        BadBody{"PlaneOnMovingTrigger",
                [](BodyDesc& d) {
                    d.kind = BodyKind::Trigger;
                    // A trigger that can be moved. An infinite plane is refused on it as it is on
                    // a rigid body.
                    d.kinematic = true;
                    d.shape = ShapeDesc::Plane({0, 1, 0});
                },
                "infinite plane"},
        BadBody{"ZeroPlaneNormal",
                [](BodyDesc& d) {
                    // Static may carry a plane, so the zero normal, which has no direction, is the
                    // only fault.
                    d.kind = BodyKind::Static;
                    d.shape = ShapeDesc::Plane({0, 0, 0});
                },
                "shape.normal"},
        BadBody{"EmptyCompound", [](BodyDesc& d) { d.shape = ShapeDesc::Compound({}); },
                "shape.children: expected at least one child shape"},
        BadBody{"BadChildDeepInCompound",
                [](BodyDesc& d) {
                    // The path in the message follows the nesting: the second child is a compound,
                    // and its first child is the sphere with the negative radius.
                    d.shape = ShapeDesc::Compound(
                        {{ShapeDesc::Box({1, 1, 1}), {}, {}},
                         {ShapeDesc::Compound({{ShapeDesc::Sphere(-2), {0, 1, 0}, {}}}), {}, {}}});
                },
                "shape.children[1].shape.children[0].shape.radius"},
        BadBody{"ChildZeroRotation",
                [](BodyDesc& d) {
                    // A quaternion of four zeros is no rotation and cannot be normalised. Leaving
                    // the braces empty, as elsewhere, means the default rotation.
                    d.shape = ShapeDesc::Compound({{ShapeDesc::Box({1, 1, 1}), {}, {0, 0, 0, 0}}});
                },
                "shape.children[0].rotation"},
        BadBody{"PlaneInCompound",
                [](BodyDesc& d) {
                    d.kind = BodyKind::Static;
                    // The body is Static, so a plane of its own would be fine. It is being inside
                    // a compound that is refused.
                    d.shape = ShapeDesc::Compound({{ShapeDesc::Plane({0, 1, 0}), {}, {}}});
                },
                "shape.children[0].shape: an infinite plane cannot be part of a compound"},
        BadBody{"RunawayNesting",
                [](BodyDesc& d) {
                    ShapeDesc s = ShapeDesc::Box({1, 1, 1});
                    // Each pass wraps the shape so far in one more compound. Twelve levels are
                    // past the limit of 8, which keeps the recursion over a description bounded.
                    for (int i = 0; i < 12; ++i) {
                        s = ShapeDesc::Compound({{s, {}, {}}});
                    }
                    d.shape = s;
                },
                "nested deeper than 8 levels"},
        BadBody{"ZeroMass", [](BodyDesc& d) { d.mass = 0; }, "mass: expected a positive"},
        BadBody{"NaNPosition", [](BodyDesc& d) { d.pose.position.x = kNaN; }, "pose.position"},
        BadBody{"ZeroRotation",
                [](BodyDesc& d) {
                    d.pose.rotation = {0, 0, 0, 0};
                },
                "pose.rotation"},
        BadBody{"InfiniteVelocity",
                [](BodyDesc& d) { d.linearVelocity.z = std::numeric_limits<float>::infinity(); },
                "linearVelocity"},
        BadBody{"LayerOutOfRange", [](BodyDesc& d) { d.layer = 32; },
                "layer: expected 0..31, found 32"},
        BadBody{"Restitution", [](BodyDesc& d) { d.restitution = 2; }, "restitution"},
        BadBody{"CenterOfMass",
                [](BodyDesc& d) {
                    // Setting a value here replaces the shape's own centre of mass, so it is
                    // checked like any other vector.
                    d.centerOfMass = Vec3{kNaN, 0, 0};
                },
                "centerOfMass"}),
    test::NameOf<BadBody>);

TEST(PhysicsWorld, GroundTilesRefuseUnusableSizes) {
    PhysicsWorld world;
    GroundTilesDesc g;
    g.tileSize = 0.01f;  // millions of tiles
    auto r = world.AddGroundTiles(g);
    ASSERT_FALSE(r.Ok());
    EXPECT_NE(r.error.find("tileSize"), std::string::npos) << r.error;
    // Back to the defaults, so each request has one fault and the error cannot be about the one
    // before.
    g = {};
    g.sizeX = -5;
    r = world.AddGroundTiles(g);
    ASSERT_FALSE(r.Ok());
    EXPECT_NE(r.error.find("sizeX"), std::string::npos) << r.error;
    g = {};
    g.layer = 40;
    r = world.AddGroundTiles(g);
    ASSERT_FALSE(r.Ok());
    EXPECT_NE(r.error.find("layer"), std::string::npos) << r.error;
    EXPECT_EQ(world.BodyCount(), 0);
}

// Tests the layout by itself, without a world. The tile size asked for is an upper limit: the
// count is rounded up and the tiles shrink to fit the area evenly.
TEST(GroundTiles, LayoutCoversTheAreaWithEqualTiles) {
    GroundTilesDesc g;
    g.sizeX = 120;
    g.sizeZ = 40;
    g.tileSize = 50;
    g.thickness = 2;
    const auto r = LayoutGroundTiles(g);
    ASSERT_TRUE(r.Ok()) << r.error;
    // 120 / 50 = 2.4 gives 3 tiles, and 40 / 50 = 0.8 gives 1.
    EXPECT_EQ(r.value.countX, 3);
    EXPECT_EQ(r.value.countZ, 1);
    // Both directions come to 40 m per tile, so half is 20, plus 0.1 on each side.
    EXPECT_FLOAT_EQ(r.value.tileHalfExtents.x, 20.1f);  // tiles overlap at the seams
    EXPECT_FLOAT_EQ(r.value.tileHalfExtents.y, 1);
    EXPECT_FLOAT_EQ(r.value.tileHalfExtents.z, 20.1f);
    ASSERT_EQ(r.value.centers.size(), 3u);
    // The area is centred on the origin and runs from -60 to 60, so the centres are at -40, 0 and
    // 40.
    EXPECT_FLOAT_EQ(r.value.centers.front().x, -40);
    EXPECT_FLOAT_EQ(r.value.centers.back().x, 40);
    // Half the thickness below zero, so the walkable top is at y = 0.
    EXPECT_FLOAT_EQ(r.value.centers.front().y, -1);
}

// --- Properties and motion --------------------------------------------------------------------

TEST(PhysicsWorld, PropertiesRoundTrip) {
    PhysicsWorld world;
    BodyDesc d = BoxBody(BodyKind::Rigid, {1, 2, 3}, {0.5f, 0.5f, 0.5f}, 8);
    d.pose.rotation = Quat::Euler(0, 90, 0);
    d.tag = "Car";
    // Uses all 64 bits, so cutting the value down to 32 anywhere on the way would show.
    d.user = 0xABCDEF0123456789ull;
    d.mass = 1200;
    const BodyId id = Add(world, d);
    EXPECT_EQ(world.Kind(id), BodyKind::Rigid);
    EXPECT_EQ(world.Layer(id), 8);
    EXPECT_EQ(world.Tag(id), "Car");
    EXPECT_EQ(world.User(id), 0xABCDEF0123456789ull);
    EXPECT_EQ(world.Mass(id), 1200.0f);
    EXPECT_EQ(world.IsKinematic(id), false);
    EXPECT_EQ(world.IsEnabled(id), true);
    const Pose p = *world.GetPose(id);
    EXPECT_NEAR(p.position.x, 1, 1e-5f);
    // A quaternion stores half the angle, so 90 degrees about y gives sin(45) = 0.707. The sign is
    // dropped because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(p.rotation.y), std::sin(45 * kDeg2Rad), 1e-5f);

    EXPECT_TRUE(world.SetTag(id, "Wreck"));
    EXPECT_TRUE(world.SetUser(id, 5));
    EXPECT_TRUE(world.SetLayer(id, 9));
    // One past the last layer. This call and the negative mass below must be refused without
    // disturbing the good values set just before them, which are read afterwards.
    EXPECT_FALSE(world.SetLayer(id, 32));
    EXPECT_TRUE(world.SetMass(id, 900));
    EXPECT_FALSE(world.SetMass(id, -1));
    EXPECT_EQ(world.Tag(id), "Wreck");
    EXPECT_EQ(world.User(id), 5u);
    EXPECT_EQ(world.Layer(id), 9);
    EXPECT_EQ(world.Mass(id), 900.0f);

    const BodyId wall = Add(world, BoxBody(BodyKind::Static, {0, 0, 10}, {5, 5, 0.5f}));
    // A static body has no mass or motion, so these queries have no answer and these changes are
    // refused, although the handle is valid.
    EXPECT_FALSE(world.Mass(wall));
    EXPECT_FALSE(world.LinearVelocity(wall));
    EXPECT_FALSE(world.SetLinearVelocity(wall, {1, 0, 0}));
    EXPECT_FALSE(world.ApplyForce(wall, {1, 0, 0}));
    EXPECT_FALSE(world.SetKinematic(wall, true));
    EXPECT_FALSE(world.MoveKinematic(wall, {}));
    EXPECT_FALSE(world.IsSleeping(wall));
}

TEST(PhysicsWorld, ImpulsesForcesAndTorquesChangeMotionByTheirSize) {
    PhysicsWorld world;
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 10, 0}, {0.5f, 0.5f, 0.5f});
    d.mass = 4;
    // With gravity and angular damping off, the velocities below come from the pushes alone and
    // can be compared closely.
    d.useGravity = false;
    d.angularDamping = 0;
    const BodyId id = Add(world, d);

    ASSERT_TRUE(world.ApplyImpulse(id, {8, 0, 0}));
    // 8 / 4 = 2 m/s.
    EXPECT_NEAR(world.LinearVelocity(id)->x, 2.0f, 1e-5f);  // at once, before a step

    ASSERT_TRUE(world.ApplyForce(id, {0, 0, 400}));
    StepN(world, 1);
    // 400 / 4 * 0.02 = 2 m/s, gained during the step and not when the force is applied.
    EXPECT_NEAR(world.LinearVelocity(id)->z, 400.0f / 4 * test::kStep, 1e-4f);
    StepN(world, 1);  // a force lasts one step only
    EXPECT_NEAR(world.LinearVelocity(id)->z, 400.0f / 4 * test::kStep, 1e-4f);
    // The force acts through the centre of mass, so it must not turn the body.
    EXPECT_NEAR(world.AngularVelocity(id)->Length(), 0.0f, 1e-6f);

    // Off the centre the same push also spins the body.
    ASSERT_TRUE(world.ApplyImpulseAt(id, {0, 0, 1}, *world.CenterOfMass(id) + Vec3{0.5f, 0, 0}));
    // The lever (0.5, 0, 0) crossed with the impulse (0, 0, 1) points along -y, so the spin is
    // about y alone. For a solid 1 m cube of mass 4 it is about 0.75, well over the bound.
    EXPECT_GT(std::fabs(world.AngularVelocity(id)->y), 0.1f);
    // The spin just made is negative about y and would count against the positive one expected
    // from the torque.
    ASSERT_TRUE(world.SetAngularVelocity(id, {}));
    ASSERT_TRUE(world.ApplyTorque(id, {0, 10, 0}));
    StepN(world, 1);
    EXPECT_GT(world.AngularVelocity(id)->y, 0.0f);

    EXPECT_FALSE(world.ApplyForce(id, {kNaN, 0, 0}));
    EXPECT_FALSE(world.SetLinearVelocity(id, {0, kNaN, 0}));
    // One NaN in a velocity would spread to the pose and to other bodies, so it has to be stopped
    // at the setter.
    EXPECT_TRUE(std::isfinite(world.LinearVelocity(id)->y));
}

TEST(PhysicsWorld, TeleportKeepsVelocityAndLandsWhereTold) {
    PhysicsWorld world;
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 10, 0}, {0.5f, 0.5f, 0.5f});
    d.useGravity = false;
    d.linearVelocity = {3, 0, 0};
    const BodyId id = Add(world, d);
    StepN(world, 5);
    ASSERT_TRUE(world.SetPose(id, {{100, 20, -100}, Quat::Euler(0, 0, 30)}));
    EXPECT_NEAR(world.LinearVelocity(id)->x, 3.0f, 1e-4f);
    const Pose p = *world.GetPose(id);
    // Compared exactly: a teleport stores the pose as given and no step has run since.
    EXPECT_EQ(p.position.x, 100);
    // Refused poses, one with a bad position and one with a bad rotation, must leave the body
    // where the good teleport put it.
    EXPECT_FALSE(world.SetPose(id, {{kNaN, 0, 0}, {}}));
    EXPECT_FALSE(world.SetPose(id, {{0, 0, 0}, {0, 0, 0, 0}}));
    EXPECT_EQ(world.GetPose(id)->position.x, 100);
    StepN(world, 1);
    // Velocity carries on from the new place: 3 * 0.02 = 0.06 m further along x.
    EXPECT_NEAR(world.GetPose(id)->position.x, 100 + 3 * test::kStep, 1e-3f);
}

TEST(PhysicsWorld, KinematicBodyFollowsMovesPushesAndReportsItsVelocity) {
    PhysicsWorld world;
    test::AddTiles(world);
    BodyDesc pusher = BoxBody(BodyKind::Rigid, {-3, 1, 0}, {0.5f, 1, 2});
    pusher.kinematic = true;
    const BodyId kin = Add(world, pusher);
    const BodyId crate = Add(world, BoxBody(BodyKind::Rigid, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}));
    // Lets the crate settle first, and shows that the pusher stands still while no move is asked
    // for.
    StepN(world, 30);
    ASSERT_NEAR(world.GetPose(crate)->position.x, 0.0f, 0.01f);

    EXPECT_FALSE(world.SetLinearVelocity(kin, {5, 0, 0}));  // kinematic bodies are moved
    for (int i = 1; i <= 100; ++i) {
        // Moves 0.08 m per step, from -3 to 5 over 100 steps. The face reaches the crate after 2
        // m, at about step 25, and pushes it from there on. A move is given before every step, as
        // it is carried out by that step.
        ASSERT_TRUE(world.MoveKinematic(kin, {{-3 + 4.0f * i * test::kStep, 1, 0}, {}}));
        ASSERT_TRUE(world.Step(test::kStep));
    }
    // It went exactly where it was told, ignoring gravity and the crate.
    EXPECT_NEAR(world.GetPose(kin)->position.x, 5.0f, 1e-4f);
    EXPECT_NEAR(world.GetPose(kin)->position.y, 1.0f, 1e-6f);
    // No velocity was ever set. It follows from the moves: 0.08 m in 0.02 s is 4 m/s.
    EXPECT_NEAR(world.LinearVelocity(kin)->x, 4.0f, 0.01f);
    // The crate got pushed ahead of its face at x = 5.5.
    EXPECT_GT(world.GetPose(crate)->position.x, 5.5f);
}

TEST(PhysicsWorld, SwitchingKinematicStopsAndRestartsSimulation) {
    PhysicsWorld world;
    const BodyId id = Add(world, BoxBody(BodyKind::Rigid, {0, 50, 0}, {0.5f, 0.5f, 0.5f}));
    StepN(world, 10);
    // The height reached in free fall, to be held while kinematic and left again afterwards.
    const float y = world.GetPose(id)->position.y;
    ASSERT_LT(y, 50.0f);
    ASSERT_TRUE(world.SetKinematic(id, true));
    EXPECT_EQ(world.IsKinematic(id), true);
    StepN(world, 10);
    // Exact, since a kinematic body without moves is not integrated at all.
    EXPECT_EQ(world.GetPose(id)->position.y, y);
    EXPECT_FALSE(world.ApplyImpulse(id, {0, 10, 0}));
    ASSERT_TRUE(world.SetKinematic(id, false));
    StepN(world, 10);
    // Even from a standing start ten steps drop it about 0.2 m, so this holds whether or not the
    // earlier speed is kept.
    EXPECT_LT(world.GetPose(id)->position.y, y - 0.1f);
    // The mass must come back after the switch, or the body would not fall and react as before.
    EXPECT_EQ(world.Mass(id), 1.0f);
}

TEST(PhysicsWorld, SleepHoldsABodyUntilWoken) {
    PhysicsWorld world;
    const BodyId id = Add(world, BoxBody(BodyKind::Rigid, {0, 20, 0}, {0.5f, 0.5f, 0.5f}));
    StepN(world, 5);
    // Put to sleep in mid-air, where only sleep can hold it up. Its velocity goes to zero at once,
    // so no speed is left over for waking.
    ASSERT_TRUE(world.Sleep(id));
    EXPECT_EQ(world.IsSleeping(id), true);
    EXPECT_EQ(world.LinearVelocity(id)->Length(), 0.0f);
    const float y = world.GetPose(id)->position.y;
    StepN(world, 20);
    EXPECT_EQ(world.GetPose(id)->position.y, y);
    ASSERT_TRUE(world.Wake(id));
    EXPECT_EQ(world.IsSleeping(id), false);
    StepN(world, 20);
    // Twenty steps from rest fall about 0.8 m.
    EXPECT_LT(world.GetPose(id)->position.y, y - 0.5f);
}

TEST(PhysicsWorld, RestingBodiesFallAsleepUnlessTheyMustNot) {
    PhysicsWorld world;
    test::AddTiles(world);
    const BodyId sleepy = Add(world, BoxBody(BodyKind::Rigid, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}));
    // Kept 5 m from the other box. Bullet puts touching bodies to sleep as a group, so one that
    // stays awake would keep its neighbour awake.
    BodyDesc d = BoxBody(BodyKind::Rigid, {5, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
    d.allowSleep = false;
    const BodyId awake = Add(world, d);
    // Both start at their resting height, so the 4 s run is rest nearly from the beginning.
    StepN(world, 200);  // Bullet sleeps bodies resting for 2 s
    EXPECT_EQ(world.IsSleeping(sleepy), true);
    EXPECT_EQ(world.IsSleeping(awake), false);
}

TEST(PhysicsWorld, RemovingASupportWakesWhatRestedOnIt) {
    PhysicsWorld world;
    test::AddTiles(world);
    // The table top is at 1.1 and the cup's half height is 0.2, so the cup starts at rest at 1.3.
    const BodyId table = Add(world, BoxBody(BodyKind::Static, {0, 1, 0}, {1, 0.1f, 1}));
    const BodyId cup = Add(world, BoxBody(BodyKind::Rigid, {0, 1.3f, 0}, {0.2f, 0.2f, 0.2f}));
    StepN(world, 200);
    // The cup must be asleep first. An awake one would fall anyway and prove nothing about waking.
    ASSERT_EQ(world.IsSleeping(cup), true);
    ASSERT_TRUE(world.RemoveBody(table));
    // The cup has 1.1 m to fall, which takes about 0.47 s, and the rest of the second lets it
    // settle.
    StepN(world, 50);
    EXPECT_NEAR(world.GetPose(cup)->position.y, 0.2f, 0.02f);
}

TEST(PhysicsWorld, CentreOfMassOffsetDecidesWhetherABodyTips) {
    // A long plank balanced on a narrow post under its origin: it stays when its mass is centred
    // and tips towards the heavy end when the centre of mass sits off the post.
    for (float offset : {0.0f, 0.6f}) {
        SCOPED_TRACE(offset);
        PhysicsWorld world;
        // The post is 0.1 m wide with its top at y = 1, exactly under the plank's underside. An
        // offset of 0.6 is far outside it.
        Add(world, BoxBody(BodyKind::Static, {0, 0.5f, 0}, {0.05f, 0.5f, 0.5f}));
        BodyDesc plank = BoxBody(BodyKind::Rigid, {0, 1.1f, 0}, {1, 0.1f, 0.25f});
        plank.centerOfMass = Vec3{offset, 0, 0};
        const BodyId id = Add(world, plank);
        // The centre of mass moves by the offset while the reported pose stays that of the body's
        // origin. Callers see the pose they gave, wherever the mass lies.
        EXPECT_NEAR(world.CenterOfMass(id)->x, offset, 1e-5f);
        EXPECT_NEAR(world.GetPose(id)->position.x, 0.0f, 1e-5f);
        StepN(world, 60);
        // The plank's own x axis in world space. Its y part is the slope: 0 is level, and -0.2
        // means the +x end hangs about 11.5 degrees down.
        const Vec3 up = world.GetPose(id)->rotation * Vec3::Right();
        if (offset == 0.0f) {
            EXPECT_NEAR(up.y, 0.0f, 0.02f);
        } else {
            EXPECT_LT(up.y, -0.2f);  // the +x end went down
        }
    }
}

TEST(PhysicsWorld, DisabledBodiesTakeNoPartUntilEnabled) {
    PhysicsWorld world;
    const BodyId ground = test::AddTiles(world);
    const BodyId box = Add(world, BoxBody(BodyKind::Rigid, {0, 3, 0}, {0.5f, 0.5f, 0.5f}));
    ASSERT_TRUE(world.SetEnabled(ground, false));
    ASSERT_TRUE(world.SetEnabled(box, false));
    StepN(world, 25);
    EXPECT_EQ(world.GetPose(box)->position.y, 3.0f);  // a disabled body does not fall
    // The ray passes through both the box and the ground, so this shows that neither is seen by
    // queries while disabled.
    EXPECT_FALSE(world.Raycast({0, 10, 0}, {0, -1, 0}, 100, kAllLayers));
    ASSERT_TRUE(world.SetEnabled(box, true));
    // One second of falling is about 5 m, from 3 to about -2, which is past where the ground would
    // have stopped it.
    StepN(world, 50);
    EXPECT_LT(world.GetPose(box)->position.y, -1.0f);  // no ground while it is disabled
    // Back above the ground before that is enabled again, or the box would be under it.
    ASSERT_TRUE(world.SetPose(box, {{0, 3, 0}, {}}));
    // A teleport keeps velocity, so the speed gained in the fall has to be cleared by hand.
    ASSERT_TRUE(world.SetLinearVelocity(box, {}));
    ASSERT_TRUE(world.SetEnabled(ground, true));
    StepN(world, 100);
    EXPECT_NEAR(world.GetPose(box)->position.y, 0.5f, 0.02f);
}

TEST(PhysicsWorld, WorldsInOneProcessAreIndependentAndRepeatable) {
    // Both worlds are filled in the same order, which gives equal handles and so lets the bodies
    // be compared by index. The boxes are turned and offset so that they collide unevenly, where a
    // small difference would soon grow.
    auto build = [](PhysicsWorld& w) {
        test::AddTiles(w);
        for (int i = 0; i < 6; ++i) {
            BodyDesc d =
                BoxBody(BodyKind::Rigid, {0.3f * i, 1.0f + 1.2f * i, 0.1f * i}, {0.5f, 0.5f, 0.5f});
            d.pose.rotation = Quat::Euler(10.0f * i, 20.0f * i, 0);
            Add(w, d);
        }
    };
    PhysicsWorld a, b;
    build(a);
    build(b);
    test::EventLog la, lb;
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(a.Step(test::kStep));
        la.Take(a);
        if (i == 60) {
            PhysicsWorld intruder;  // a third world made and dropped mid-run changes nothing
            build(intruder);
            test::StepN(intruder, 3);
        }
        ASSERT_TRUE(b.Step(test::kStep));
        lb.Take(b);
    }
    // Slot 1 is the ground and 2 to 7 are the six boxes, each in the first generation because
    // nothing was removed.
    for (uint32_t index = 1; index <= 7; ++index) {
        const BodyId id{index, 1};
        const Pose pa = *a.GetPose(id), pb = *b.GetPose(id);
        // Compared exactly: the same steps on the same input must give the same bits, and a
        // tolerance would hide the start of a drift.
        EXPECT_EQ(pa.position, pb.position) << index;
        EXPECT_EQ(pa.rotation, pb.rotation) << index;
    }
    // Must hold before the loop, which uses the first log's size to index the second.
    ASSERT_EQ(la.collisions.size(), lb.collisions.size());
    for (size_t i = 0; i < la.collisions.size(); ++i) {
        EXPECT_EQ(la.collisions[i].a, lb.collisions[i].a);
        EXPECT_EQ(la.collisions[i].kind, lb.collisions[i].kind);
        EXPECT_EQ(la.collisions[i].impulse, lb.collisions[i].impulse);
    }
}

// --- Rebuilding a body under its handle -------------------------------------------------------

TEST(PhysicsWorld, ARebuiltBodyKeepsItsHandleAndItsPairsLeaveAndComeBack) {
    PhysicsWorld world;
    test::AddTiles(world);
    // A zone 10 m wide that holds the crate before and after the rebuild, so trigger pairs are
    // checked along with contacts.
    Add(world, BoxBody(BodyKind::Trigger, {0, 1, 0}, {5, 5, 5}));
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
    const BodyId crate = Add(world, d);
    test::EventLog before;
    StepN(world, 30, &before);
    ASSERT_EQ(before.Count(TriggerEvent::Kind::Enter), 1);
    ASSERT_EQ(before.Count(CollisionEvent::Kind::Enter), 1);
    // Kept only to compare addresses; it is not read after the rebuild.
    const btRigidBody* old = world.BulletBody(crate);

    d.shape = ShapeDesc::Box({0.5f, 1.0f, 0.5f});
    // The new box is 2 m tall, so its centre goes up to 1 to stand on the ground and not in it.
    d.pose.position = {0, 1.0f, 0};
    d.tag = "Crate";
    const auto rebuilt = world.RebuildBody(crate, d);
    ASSERT_TRUE(rebuilt.Ok()) << rebuilt.error;
    EXPECT_EQ(rebuilt.value, crate);
    EXPECT_TRUE(world.IsValid(crate));
    // The Bullet body is replaced while the handle stays, so a pointer from BulletBody must be
    // fetched again after a rebuild.
    EXPECT_NE(world.BulletBody(crate), old);
    EXPECT_EQ(world.BodyOf(world.BulletBody(crate)), crate);
    EXPECT_EQ(world.Tag(crate), "Crate");
    // The ground, the zone and the crate: the rebuild neither adds to the count nor takes from it.
    EXPECT_EQ(world.BodyCount(), 3);

    test::EventLog after;
    StepN(world, 30, &after);
    // The old body's pairs ended and the new one's began: the zone still holds the crate once.
    EXPECT_EQ(after.Count(TriggerEvent::Kind::Exit), 1);
    EXPECT_EQ(after.Count(TriggerEvent::Kind::Enter), 1);
    EXPECT_EQ(after.Count(CollisionEvent::Kind::Exit), 1);
    EXPECT_EQ(after.Count(CollisionEvent::Kind::Enter), 1);
    EXPECT_NEAR(world.GetPose(crate)->position.y, 1.0f, 0.03f) << "rests on its new shape";
}

TEST(PhysicsWorld, ARefusedRebuildLeavesTheBodyAsItWas) {
    PhysicsWorld world;
    test::AddTiles(world);
    const BodyId crate = Add(world, BoxBody(BodyKind::Rigid, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}));
    StepN(world, 10);
    const btRigidBody* body = world.BulletBody(crate);
    BodyDesc bad = BoxBody(BodyKind::Rigid, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
    bad.mass = -1;
    const auto refused = world.RebuildBody(crate, bad);
    EXPECT_FALSE(refused.Ok());
    // The error starts with the call and then the field, without the tag that AddBody puts in its
    // own.
    EXPECT_EQ(refused.error.rfind("RebuildBody: mass:", 0), 0u) << refused.error;
    // The same Bullet body shows that the description is checked before anything of the old one is
    // given up.
    EXPECT_EQ(world.BulletBody(crate), body);
    EXPECT_EQ(world.Mass(crate), 1.0f);
    StepN(world, 10);
    EXPECT_NEAR(world.GetPose(crate)->position.y, 0.5f, 0.03f);
}

// --- Heaps of bodies at one point -------------------------------------------------------------

/// How many other moving bodies each moving body is paired with in the broadphase.
std::map<const btCollisionObject*, int> MovingPartners(PhysicsWorld& world) {
    std::map<const btCollisionObject*, int> partners;
    // The broadphase pairs bodies whose bounding boxes overlap, so a pair here need not be
    // touching.
    const auto& pairs = world.Bullet().getPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
        const auto* a = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
        const auto* b = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
        // Pairs with the ground are left out, as the bound is on moving bodies only.
        if (a->isStaticObject() || b->isStaticObject()) continue;
        // A pair counts for both of its bodies, so the sum over the map is twice the number of
        // pairs. A body without a moving partner has no entry at all.
        ++partners[a];
        ++partners[b];
    }
    return partners;
}

std::vector<BodyId> Heap(PhysicsWorld& world, int count, bool gravity = true) {
    std::vector<BodyId> heap;
    for (int i = 0; i < count; ++i) {
        // Each box is 1 m tall and only 0.01 m above the last, so boxes fewer than 100 places
        // apart overlap. That makes nearly everything here want to pair with everything else.
        BodyDesc d = BoxBody(BodyKind::Rigid, {0, 1 + 0.01f * i, 0}, {1.0f, 0.5f, 2.0f});
        d.useGravity = gravity;
        heap.push_back(Add(world, d));
    }
    return heap;
}

TEST(PhysicsWorld, AHeapOfBodiesAtOnePointPairsEachWithABoundedNumberOfOthers) {
    PhysicsWorld world;
    test::AddTiles(world);
    // Far more bodies than one may be paired with, so the bound has to act.
    const int count = 4 * PhysicsWorld::kMaxMovingPairs;
    Heap(world, count);
    int most = 0;
    for (int step = 0; step < 25; ++step) {
        ASSERT_TRUE(world.Step(test::kStep));
        for (const auto& [body, n] : MovingPartners(world)) {
            EXPECT_LE(n, PhysicsWorld::kMaxMovingPairs) << "step " << step;
            most = std::max(most, n);
        }
        const int pairs = world.Bullet().getPairCache()->getNumOverlappingPairs();
        // Each body has at most the bound in moving partners and a pair uses up two bodies, hence
        // the half. The ground adds at most one pair per body, hence the count. With a count of 32
        // and a bound of 8 that would be 128 + 32 = 160.
        EXPECT_LE(pairs, count * PhysicsWorld::kMaxMovingPairs / 2 + count) << "step " << step;
        EXPECT_LE(int(world.CollisionEvents().size()), pairs) << "step " << step;
    }
    // Without this the test would also pass if the bodies hardly paired at all.
    EXPECT_EQ(most, PhysicsWorld::kMaxMovingPairs) << "the heap reaches the bound";
}

TEST(PhysicsWorld, ABodyThatTurnedPairsAwayTakesThemOnceItHasRoom) {
    PhysicsWorld world;
    test::AddTiles(world);
    // Twice the bound, so bodies fill up, and without gravity, so they do not drop onto the
    // ground.
    std::vector<BodyId> heap = Heap(world, 2 * PhysicsWorld::kMaxMovingPairs, false);
    StepN(world, 2);
    // A newcomer put into the heap: the bodies there that are full turn it away.
    BodyDesc d = BoxBody(BodyKind::Rigid, {0, 1, 0}, {1.0f, 0.5f, 2.0f});
    d.useGravity = false;
    const BodyId late = Add(world, d);
    StepN(world, 1);
    // The cache may hold either body of a pair first, so both orders are compared.
    const auto paired = [&](BodyId x, BodyId y) {
        const auto& pairs = world.Bullet().getPairCache()->getOverlappingPairArray();
        const btCollisionObject* bx = world.BulletBody(x);
        const btCollisionObject* by = world.BulletBody(y);
        for (int i = 0; i < pairs.size(); ++i) {
            const void* a = pairs[i].m_pProxy0->m_clientObject;
            const void* b = pairs[i].m_pProxy1->m_clientObject;
            if ((a == bx && b == by) || (a == by && b == bx)) return true;
        }
        return false;
    };
    const auto partners = MovingPartners(world);
    // Starts as the null handle, which counts as false below if no heap body is both full and
    // unpaired with the newcomer. If several are, the last one is kept.
    BodyId kept;
    for (BodyId id : heap)
        if (partners.at(world.BulletBody(id)) == PhysicsWorld::kMaxMovingPairs && !paired(id, late))
            kept = id;
    ASSERT_TRUE(kept) << "a full body of the heap turned the newcomer away";

    // Put onto the newcomer while still full, then the heap goes but for that body: both at
    // rest, the broadphase would not bring them together again by itself.
    ASSERT_TRUE(world.SetPose(kept, *world.GetPose(late)));
    // Takes away the partners that filled the kept body, so it has room again.
    for (BodyId id : heap) {
        if (id != kept) {
            ASSERT_TRUE(world.RemoveBody(id));
        }
    }
    for (BodyId id : {kept, late}) {
        // The overlapping heap pushed its bodies apart. Any speed left over would move the two,
        // and the broadphase might then find the pair without help.
        ASSERT_TRUE(world.SetLinearVelocity(id, {}));
        ASSERT_TRUE(world.SetAngularVelocity(id, {}));
    }
    // Room alone does not make the pair: it is still absent here and has to come from the next
    // step.
    ASSERT_FALSE(paired(kept, late));
    StepN(world, 1);
    EXPECT_TRUE(paired(kept, late)) << "the pair the heap crowded out forms once there is room";
}

}  // namespace
}  // namespace kx
