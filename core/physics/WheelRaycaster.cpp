/*
 * Answers Bullet's wheel rays through PhysicsWorld::Raycast, converting vectors both ways and
 * remembering the body hit.
 */
#include "core/physics/WheelRaycaster.h"

#include <btBulletDynamicsCommon.h>

#include "core/physics/BulletConvert.h"
#include "core/physics/PhysicsWorld.h"

namespace kx {

WheelRaycaster::WheelRaycaster(PhysicsWorld& world, BodyId chassis, uint32_t layerMask)
    : world_(world), chassis_(chassis), layerMask_(layerMask) {}

void* WheelRaycaster::castRay(const btVector3& from, const btVector3& to,
                              btVehicleRaycasterResult& result) {
    // Cleared first, so a miss cannot leave the previous ground body behind.
    lastHit_ = {};
    const Vec3 start = ToKx(from);
    const Vec3 path = ToKx(to) - start;
    const float length = path.Length();
    const auto hit = world_.Raycast(start, path, length, layerMask_, false, chassis_);
    // The length test also protects the division below. On a miss `result` stays untouched.
    if (!hit || length <= 0.0f) {
        return nullptr;
    }
    result.m_hitPointInWorld = ToBt(hit->point);
    result.m_hitNormalInWorld = ToBt(hit->normal);
    // Fraction of the ray: 0.3 m along a 0.5 m ray gives 0.6.
    result.m_distFraction = hit->distance / length;
    lastHit_ = hit->body;
    return world_.BulletBody(hit->body);
}

}  // namespace kx
