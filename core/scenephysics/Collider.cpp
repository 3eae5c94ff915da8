/*
 * Turns collider components into shapes for the physics world and tells PhysicsSystem when they
 * are enabled or disabled. The Shape overrides bake the object's scale into the dimensions, except
 * for the ground; `center` is left for PhysicsSystem to apply.
 */
#include "core/scenephysics/Collider.h"

#include <cmath>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/scenephysics/PhysicsSystem.h"
#include "core/scenephysics/Rigidbody.h"

namespace kx {

namespace {
Vec3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
// Largest absolute component, which keeps a sphere round under uneven scale: (1, -3, 2) gives 3.
float MaxOf(Vec3 v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }
}  // namespace

Rigidbody* Collider::AttachedRigidbody() const {
    Rigidbody* rb = Owner().GetComponentInParent<Rigidbody>();
    // An inactive Rigidbody counts as none, so its colliders are treated as standing alone.
    return rb && rb->IsActiveAndEnabled() ? rb : nullptr;
}

void Collider::OnEnable() { GetGame().Get<PhysicsSystem>().MarkDirty(*this); }
void Collider::OnDisable() { GetGame().Get<PhysicsSystem>().Remove(*this); }

ShapeDesc BoxCollider::Shape(Vec3 scale) const {
    // Half extents, positive even when mirrored: size (2, 2, 2) at scale (1, -3, 1) gives (1, 3,
    // 1).
    return ShapeDesc::Box(Scale(Abs(size), Abs(scale)) * 0.5f);
}

ShapeDesc SphereCollider::Shape(Vec3 scale) const {
    return ShapeDesc::Sphere(radius * MaxOf(scale));
}

ShapeDesc CapsuleCollider::Shape(Vec3 scale) const {
    const float r = radius * std::max(std::fabs(scale.x), std::fabs(scale.z));
    // The height never falls below the diameter: radius 0.5 and height 2 at scale (3, 1, 1) give r
    // = 1.5 and height 3, not 2.
    return ShapeDesc::Capsule(r, std::max(height * std::fabs(scale.y), 2 * r));
}

ShapeDesc MeshCollider::Shape(Vec3 objectScale) const {
    std::vector<Vec3> v;
    v.reserve(vertices.size());
    for (const Vec3& p : vertices) v.push_back(Scale(p, objectScale));
    std::vector<uint32_t> idx;
    idx.reserve(triangles.size());
    // Negative indices become out-of-range ones, which the world refuses with a clear message.
    for (int i : triangles) idx.push_back(i < 0 ? uint32_t(-1) : uint32_t(i));
    return ShapeDesc::Mesh(std::move(v), std::move(idx));
}

ShapeDesc GroundCollider::Shape(Vec3) const {
    // The object's scale is ignored, and size.y is the extent along Z.
    return ShapeDesc::Box({size.x * 0.5f, thickness * 0.5f, size.y * 0.5f});
}

void Collider::Describe(TypeBuilder<Collider>& type) {
    KX_FIELDS(type, isTrigger, center, friction, restitution);
}
void BoxCollider::Describe(TypeBuilder<BoxCollider>& type) { KX_FIELDS(type, size); }
void SphereCollider::Describe(TypeBuilder<SphereCollider>& type) { KX_FIELDS(type, radius); }
void CapsuleCollider::Describe(TypeBuilder<CapsuleCollider>& type) {
    KX_FIELDS(type, radius, height);
}
void MeshCollider::Describe(TypeBuilder<MeshCollider>& type) {
    KX_FIELDS(type, vertices, triangles);
}
void GroundCollider::Describe(TypeBuilder<GroundCollider>& type) {
    KX_FIELDS(type, size, tileSize, thickness);
}

}  // namespace kx
