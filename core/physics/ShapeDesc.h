#pragma once
// Collision shapes as plain data, so scenes and prefabs can describe them without Bullet.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Math.h"

namespace kx {

enum class ShapeType : uint8_t { Box, Sphere, Capsule, Mesh, Plane, Compound };

struct ShapeChild;

/// One collision shape in body space (metres). Use the factories; only the fields of `type` count.
struct ShapeDesc {
    ShapeType type = ShapeType::Box;
    Vec3 halfExtents{0.5f, 0.5f, 0.5f};  ///< box
    float radius = 0.5f;                 ///< sphere, capsule
    float height = 2.0f;                 ///< capsule: tip to tip along local Y, at least 2 * radius
    Vec3 normal = Vec3::Up();            ///< plane
    float offset = 0.0f;            ///< plane: distance of the plane from the origin along normal
    std::vector<Vec3> vertices;     ///< mesh
    std::vector<uint32_t> indices;  ///< mesh: three vertex indices per triangle
    std::vector<ShapeChild> children;  ///< compound

    /// Box of the given half extents, typically 0.1..50 m.
    static ShapeDesc Box(Vec3 halfExtents);
    static ShapeDesc Sphere(float radius);
    /// Capsule along local Y; `height` is the full length including both caps.
    static ShapeDesc Capsule(float radius, float height);
    /// Triangle mesh for static bodies and triggers; both faces of a triangle collide.
    static ShapeDesc Mesh(std::vector<Vec3> vertices, std::vector<uint32_t> indices);
    /// Infinite plane {p : dot(normal, p) = offset}; static bodies only.
    static ShapeDesc Plane(Vec3 normal, float offset = 0.0f);
    static ShapeDesc Compound(std::vector<ShapeChild> children);
};

/// A part of a compound shape, placed in the compound's space.
struct ShapeChild {
    ShapeDesc shape;
    Vec3 position;
    Quat rotation;
};

/// How a shape will be used; moving bodies need convex parts and a finite size.
enum class ShapeUse : uint8_t {
    Fixed,    ///< static colliders and static triggers: every shape type
    Moving,   ///< moving triggers: everything but planes
    Dynamic,  ///< rigid bodies: boxes, spheres, capsules and compounds of them
};

/// What is wrong with `shape` for `use`, naming the field under `path`; empty when it is sound.
std::string ShapeProblem(const ShapeDesc& shape, ShapeUse use, std::string_view path = "shape");

}  // namespace kx
