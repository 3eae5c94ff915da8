#include "vehicle/sim/ChassisBody.h"

#include <algorithm>

#include "core/physics/BulletConvert.h"

namespace kx {

ChassisBody::ChassisBody(btDiscreteDynamicsWorld& world, const CarParams& params, Vec3 position,
                         Quat rotation, int group, int mask)
    : world_(world) {
    const Vec3 h = params.chassisHalfExtents;
    box_ = std::make_unique<btBoxShape>(ToBt(h));
    shape_ = std::make_unique<btCompoundShape>(false, 1);
    // The body's origin is the centre of mass, so the box sits offset from it.
    shape_->addChildShape(btTransform(btQuaternion::getIdentity(), ToBt(-params.centreOfMass)),
                          box_.get());
    btVector3 inertia(0, 0, 0);
    box_->calculateLocalInertia(params.mass, inertia);
    btTransform xf(ToBt(rotation.Normalized()), ToBt(position));
    xf = xf * btTransform(btQuaternion::getIdentity(), ToBt(params.centreOfMass));
    motion_ = std::make_unique<btDefaultMotionState>(xf);
    btRigidBody::btRigidBodyConstructionInfo info(params.mass, motion_.get(), shape_.get(),
                                                  inertia);
    info.m_friction = 0.5f;
    info.m_restitution = 0.1f;
    body_ = std::make_unique<btRigidBody>(info);
    // Swept-sphere CCD keeps a fast body from tunnelling through thin floors and walls.
    const float thin = std::min({h.x, h.y, h.z});
    body_->setCcdMotionThreshold(thin * 0.5f);
    body_->setCcdSweptSphereRadius(thin * 0.8f);
    world_.addRigidBody(body_.get(), group, mask);
}

ChassisBody::~ChassisBody() { world_.removeRigidBody(body_.get()); }

}  // namespace kx
