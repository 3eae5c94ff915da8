/*
 * Fills a type registry with the rigid body and five collider types, pairing each string name with
 * a member pointer or a getter. The rigid body is listed in one chain; the colliders first pass
 * through a shared lambda that adds their common fields, then append their own.
 */
#include "core/scenephysics/PhysicsTypes.h"

#include "core/runtime/TypeBuilder.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/Rigidbody.h"

namespace kx {

void RegisterPhysicsTypes(TypeRegistry& reg) {
    // The three properties get only a getter, with no setter beside it. Their values come from the
    // physics world through Rigidbody's accessors, so reading one can build a pending body first.
    TypeBuilder<Rigidbody>(reg, "Rigidbody")
        .Field("mass", &Rigidbody::mass)
        .Field("isKinematic", &Rigidbody::isKinematic)
        .Field("useGravity", &Rigidbody::useGravity)
        .Field("drag", &Rigidbody::drag)
        .Field("angularDrag", &Rigidbody::angularDrag)
        .Field("useCenterOfMass", &Rigidbody::useCenterOfMass)
        .Field("centerOfMass", &Rigidbody::centerOfMass)
        .Field("continuousCollision", &Rigidbody::continuousCollision)
        .Field("allowSleep", &Rigidbody::allowSleep)
        .Property("velocity",
                  [](const Rigidbody& r) { return FieldCodec<Vec3>::Write(r.Velocity()); })
        .Property("angularVelocity",
                  [](const Rigidbody& r) { return FieldCodec<Vec3>::Write(r.AngularVelocity()); })
        .Property("isSleeping", [](const Rigidbody& r) { return Json(r.IsSleeping()); });
    // Works for a T that has all four of these members; a field common to the colliders belongs
    // here.
    auto collider = []<class T>(TypeBuilder<T> b) {
        b.Field("isTrigger", &T::isTrigger)
            .Field("center", &T::center)
            .Field("friction", &T::friction)
            .Field("restitution", &T::restitution);
        // Handing the builder back lets each call below go on chaining, such as size for the box.
        return b;
    };
    collider(TypeBuilder<BoxCollider>(reg, "BoxCollider")).Field("size", &BoxCollider::size);
    collider(TypeBuilder<SphereCollider>(reg, "SphereCollider"))
        .Field("radius", &SphereCollider::radius);
    collider(TypeBuilder<CapsuleCollider>(reg, "CapsuleCollider"))
        .Field("radius", &CapsuleCollider::radius)
        .Field("height", &CapsuleCollider::height);
    collider(TypeBuilder<MeshCollider>(reg, "MeshCollider"))
        .Field("vertices", &MeshCollider::vertices)
        .Field("triangles", &MeshCollider::triangles);
    collider(TypeBuilder<GroundCollider>(reg, "GroundCollider"))
        .Field("size", &GroundCollider::size)
        .Field("tileSize", &GroundCollider::tileSize)
        .Field("thickness", &GroundCollider::thickness);
}

}  // namespace kx
