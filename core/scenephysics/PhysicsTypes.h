#pragma once
namespace kx {
class TypeRegistry;
/// Registers the physics components (Rigidbody and the colliders).
void RegisterPhysicsTypes(TypeRegistry& registry);
}  // namespace kx
