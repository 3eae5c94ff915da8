#pragma once
// A small self-contained Bullet world (gravity -9.81 y) with a tiled static ground, for tests,
// benchmarks and tools that drive cars without the game's physics world.
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "core/base/Math.h"

namespace kx {

class SimWorld {
public:
    SimWorld();
    ~SimWorld();
    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    btDiscreteDynamicsWorld& World() { return *world_; }

    /// Exactly one fixed step of dt seconds.
    void Step(float dt);

    /// Flat ground of square box tiles centred on `centre`, tops at centre.y. Tiles keep every
    /// wheel ray near a box of modest size (Bullet loses precision on one huge box).
    void AddTiledGround(Vec3 centre, float halfSize, float tileSize, float thickness = 1.0f);

    /// A static box; `noContactResponse` makes it a trigger volume. Returns the object.
    btRigidBody* AddStaticBox(Vec3 halfExtents, Vec3 position, Quat rotation = Quat::Identity(),
                              bool noContactResponse = false,
                              int group = btBroadphaseProxy::StaticFilter,
                              int mask = btBroadphaseProxy::AllFilter ^
                                         btBroadphaseProxy::StaticFilter);
    /// A dynamic box of the given mass.
    btRigidBody* AddDynamicBox(Vec3 halfExtents, Vec3 position, float mass);

    int StaticCount() const { return static_cast<int>(bodies_.size()); }

private:
    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::vector<std::unique_ptr<btCollisionShape>> shapes_;
    std::vector<std::unique_ptr<btMotionState>> motions_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
};

}  // namespace kx
