/*
 * Registers the physics component types, with Collider ahead of the shapes derived from it because
 * bases must come first.
 */
#include "core/runtime/TypeBuilder.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsTypes.h"
#include "core/scenephysics/Rigidbody.h"

namespace kx {

void RegisterPhysicsTypes(TypeRegistry& registry) {
    registry.Register<Rigidbody, Collider, BoxCollider, SphereCollider, CapsuleCollider,
                      MeshCollider, GroundCollider>();
}

}  // namespace kx
