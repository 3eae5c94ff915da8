#pragma once
// Colliders: the shapes of an object in the physics world. Without a Rigidbody above them they
// are static (or static triggers); under one, they are parts of its body.
#include <vector>

#include "core/physics/BodyId.h"
#include "core/physics/ShapeDesc.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class Rigidbody;

class Collider : public Component {
    KX_COMPONENT(Collider, Component)
    bool isTrigger = false;
    Vec3 center{};
    float friction = 0.5f;
    float restitution = 0.0f;

    /// The shape in this object's space, scaled by `scale` (the object's world scale).
    virtual ShapeDesc Shape(Vec3 scale) const = 0;
    /// The Rigidbody this collider belongs to, if any.
    Rigidbody* AttachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;
};

class BoxCollider : public Collider {
    KX_COMPONENT(BoxCollider, Collider)
    Vec3 size = Vec3::One();
    ShapeDesc Shape(Vec3 scale) const override;
};

class SphereCollider : public Collider {
    KX_COMPONENT(SphereCollider, Collider)
    float radius = 0.5f;
    ShapeDesc Shape(Vec3 scale) const override;
};

class CapsuleCollider : public Collider {
    KX_COMPONENT(CapsuleCollider, Collider)
    float radius = 0.5f;
    float height = 2.0f;
    ShapeDesc Shape(Vec3 scale) const override;
};

/// A static triangle mesh written in data: vertices and three indices per triangle.
class MeshCollider : public Collider {
    KX_COMPONENT(MeshCollider, Collider)
    std::vector<Vec3> vertices;
    std::vector<int> triangles;
    ShapeDesc Shape(Vec3 scale) const override;
};

/// A large flat ground built from tiles, its top surface through the object's position.
class GroundCollider : public Collider {
    KX_COMPONENT(GroundCollider, Collider)
    Vec2 size{1000, 1000};
    float tileSize = 50;
    float thickness = 2;
    ShapeDesc Shape(Vec3 scale) const override;
};

}  // namespace kx
