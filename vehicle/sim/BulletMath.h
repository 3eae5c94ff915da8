#pragma once
// Conversions between the game's math types and Bullet's, used at the edges of the vehicle code.
#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

#include "core/Math.h"

namespace kx {

inline btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Vec3 ToKx(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat ToKx(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

}  // namespace kx
