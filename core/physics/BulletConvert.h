#pragma once
// Conversions between the game's math types and Bullet's, for the code that talks to Bullet.
#include <btBulletDynamicsCommon.h>

#include "core/base/Math.h"
#include "core/physics/BodyDesc.h"

namespace kx {

inline btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline btTransform ToBt(const Pose& p) {
    return btTransform(ToBt(p.rotation.Normalized()), ToBt(p.position));
}

inline Vec3 ToKx(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat ToKx(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline Pose ToKx(const btTransform& t) { return {ToKx(t.getOrigin()), ToKx(t.getRotation())}; }

}  // namespace kx
