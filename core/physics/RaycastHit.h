#pragma once
// Result of a ray cast against the physics world.
#include <cstdint>

#include "core/base/Math.h"
#include "core/physics/BodyId.h"

namespace kx {

struct RaycastHit {
    Vec3 point;             ///< world space
    Vec3 normal;            ///< unit surface normal at the hit, facing the ray's origin side
    float distance = 0.0f;  ///< m from the ray's origin
    BodyId body;
    uint64_t user = 0;  ///< the body's user value
};

}  // namespace kx
