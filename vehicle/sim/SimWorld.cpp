/*
 * Builds and steps a private Bullet world and owns whatever is put into it. The constructor wires
 * the collision and solver parts into the world, the Add methods create boxes and register them,
 * and Step() advances them all. Shapes, motion states and bodies stay in the member vectors until
 * destruction, because Bullet keeps only raw pointers to them. The pointers handed back to callers
 * are therefore borrowed and end with this object.
 */
#include "vehicle/sim/SimWorld.h"

#include <cmath>

#include "core/physics/BulletConvert.h"

namespace kx {

SimWorld::SimWorld()
    : config_(std::make_unique<btDefaultCollisionConfiguration>()),
      dispatcher_(std::make_unique<btCollisionDispatcher>(config_.get())),
      broadphase_(std::make_unique<btDbvtBroadphase>()),
      solver_(std::make_unique<btSequentialImpulseConstraintSolver>()),
      world_(std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(),
                                                       solver_.get(), config_.get())) {
    world_->setGravity(btVector3(0, -9.81f, 0));
    // Static tiles never move: refreshing their bounds every step costs more than the cars.
    world_->setForceUpdateAllAabbs(false);
}

// The bodies are destroyed before world_, being declared after it, so they must leave the world
// first or it would hold dangling pointers.
SimWorld::~SimWorld() {
    for (auto& body : bodies_) world_->removeRigidBody(body.get());
}

// Zero substeps makes Bullet take dt as one variable step, with no splitting, interpolation or
// carried-over time.
void SimWorld::Step(float dt) { world_->stepSimulation(dt, 0); }

void SimWorld::AddTiledGround(Vec3 centre, float halfSize, float tileSize, float thickness) {
    // Rounds the tile count up, then shrinks the tiles to fit exactly: halfSize 50 and tileSize 30
    // give 3.33, so n = 4 and size = 25, with centres at -37.5, -12.5, 12.5 and 37.5 from the
    // middle.
    const int n = std::max(1, static_cast<int>(std::ceil(2.0f * halfSize / tileSize)));
    const float size = 2.0f * halfSize / static_cast<float>(n);
    auto shape =
        std::make_unique<btBoxShape>(btVector3(size * 0.5f, thickness * 0.5f, size * 0.5f));
    // One shape serves all n × n tiles; the raw pointer stays valid after the move.
    btCollisionShape* raw = shape.get();
    shapes_.push_back(std::move(shape));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const float x = centre.x - halfSize + size * (static_cast<float>(i) + 0.5f);
            const float z = centre.z - halfSize + size * (static_cast<float>(j) + 0.5f);
            btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, raw, btVector3(0, 0, 0));
            info.m_startWorldTransform.setOrigin(btVector3(x, centre.y - thickness * 0.5f, z));
            info.m_friction = 0.9f;
            auto body = std::make_unique<btRigidBody>(info);
            world_->addRigidBody(body.get(), btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
            bodies_.push_back(std::move(body));
        }
    }
}

btRigidBody* SimWorld::AddStaticBox(Vec3 halfExtents, Vec3 position, Quat rotation,
                                    bool noContactResponse, int group, int mask) {
    auto shape = std::make_unique<btBoxShape>(ToBt(halfExtents));
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape.get(), btVector3(0, 0, 0));
    info.m_startWorldTransform = btTransform(ToBt(rotation.Normalized()), ToBt(position));
    info.m_friction = 0.9f;
    auto body = std::make_unique<btRigidBody>(info);
    if (noContactResponse) {
        body->setCollisionFlags(body->getCollisionFlags() |
                                btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    world_->addRigidBody(body.get(), group, mask);
    btRigidBody* raw = body.get();
    shapes_.push_back(std::move(shape));
    bodies_.push_back(std::move(body));
    return raw;
}

btRigidBody* SimWorld::AddDynamicBox(Vec3 halfExtents, Vec3 position, float mass) {
    auto shape = std::make_unique<btBoxShape>(ToBt(halfExtents));
    btVector3 inertia(0, 0, 0);
    // Without this the inertia stays zero, which Bullet treats as a body that cannot rotate.
    shape->calculateLocalInertia(mass, inertia);
    auto motion = std::make_unique<btDefaultMotionState>(
        btTransform(btQuaternion::getIdentity(), ToBt(position)));
    btRigidBody::btRigidBodyConstructionInfo info(mass, motion.get(), shape.get(), inertia);
    auto body = std::make_unique<btRigidBody>(info);
    world_->addRigidBody(body.get());
    btRigidBody* raw = body.get();
    shapes_.push_back(std::move(shape));
    motions_.push_back(std::move(motion));
    bodies_.push_back(std::move(body));
    return raw;
}

}  // namespace kx
