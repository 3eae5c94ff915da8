#pragma once
// Small builders shared by the physics tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/physics/PhysicsWorld.h"

namespace kx::test {

inline constexpr float kStep = 0.02f;

inline BodyDesc BoxBody(BodyKind kind, Vec3 position, Vec3 halfExtents, int layer = 0) {
    BodyDesc d;
    d.kind = kind;
    d.shape = ShapeDesc::Box(halfExtents);
    d.pose.position = position;
    d.layer = layer;
    return d;
}

/// A body that cannot fail to be added; the test stops if it is refused.
inline BodyId Add(PhysicsWorld& world, const BodyDesc& desc) {
    const Outcome<BodyId> r = world.AddBody(desc);
    EXPECT_TRUE(r.Ok()) << r.error;
    return r.value;
}

inline BodyId AddTiles(PhysicsWorld& world, float size = 200.0f, int layer = 0) {
    GroundTilesDesc g;
    g.sizeX = size;
    g.sizeZ = size;
    g.layer = layer;
    g.tag = "Ground";
    const Outcome<BodyId> r = world.AddGroundTiles(g);
    EXPECT_TRUE(r.Ok()) << r.error;
    return r.value;
}

/// Every report of the steps taken, in order.
struct EventLog {
    std::vector<TriggerEvent> triggers;
    std::vector<CollisionEvent> collisions;

    void Take(const PhysicsWorld& world) {
        triggers.insert(triggers.end(), world.TriggerEvents().begin(), world.TriggerEvents().end());
        collisions.insert(collisions.end(), world.CollisionEvents().begin(),
                          world.CollisionEvents().end());
    }
    int Count(TriggerEvent::Kind kind) const {
        int n = 0;
        for (const TriggerEvent& e : triggers) {
            n += e.kind == kind;
        }
        return n;
    }
    int Count(CollisionEvent::Kind kind) const {
        int n = 0;
        for (const CollisionEvent& e : collisions) {
            n += e.kind == kind;
        }
        return n;
    }
};

/// Names a parameterised case after its `name` field.
template <class Param>
std::string NameOf(const ::testing::TestParamInfo<Param>& info) {
    return info.param.name;
}

inline void StepN(PhysicsWorld& world, int steps, EventLog* log = nullptr) {
    for (int i = 0; i < steps; ++i) {
        ASSERT_TRUE(world.Step(kStep));
        if (log) {
            log->Take(world);
        }
    }
}

}  // namespace kx::test
