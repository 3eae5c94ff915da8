/*
 * Builds shape descriptions through one factory per type and checks them on request. The factories
 * store their arguments unchecked, so a bad value comes to light only when ShapeProblem runs. That
 * call starts the recursive Problem, which stops at the first fault and returns a message that
 * opens with the path of the offending field, or an empty string for a usable shape. Compounds
 * lengthen the path for each child, so a nested fault reads like shape.children[1].shape.radius.
 */
#include "core/physics/ShapeDesc.h"

#include <cmath>
#include <limits>

#include "core/physics/PhysicsText.h"

namespace kx {

namespace {

// Beyond this Bullet's single precision contact and ray maths stop being useful.
constexpr float kMaxSize = 100000.0f;
// Guards recursion on authored data; real prefabs nest one or two levels.
constexpr int kMaxCompoundDepth = 8;

std::string Field(std::string_view path, std::string_view name) {
    std::string s(path);
    s += '.';
    s += name;
    return s;
}

// Zero, negative, infinite and NaN sizes all get a message; exactly kMaxSize passes.
std::string SizeProblem(std::string_view path, float v) {
    if (std::isfinite(v) && v > 0.0f && v <= kMaxSize) {
        return {};
    }
    return std::string(path) + ": expected a positive finite size up to " + FormatNumber(kMaxSize) +
           " m, found " + FormatNumber(v);
}

// Checks only the fields that `s.type` uses, so leftovers in the others do no harm. `path` names
// `s` itself, and `depth` counts the compounds around it.
std::string Problem(const ShapeDesc& s, ShapeUse use, const std::string& path, int depth) {
    switch (s.type) {
        case ShapeType::Box: {
            const Vec3 h = s.halfExtents;
            // Each axis must be above zero, so a flat box such as (1, 0, 1) is refused.
            const bool ok = IsFinite(h) && h.x > 0 && h.y > 0 && h.z > 0 && h.x <= kMaxSize &&
                            h.y <= kMaxSize && h.z <= kMaxSize;
            if (!ok) {
                return Field(path, "halfExtents") +
                       ": expected three positive finite sizes up to " + FormatNumber(kMaxSize) +
                       " m, found " + FormatVec(h);
            }
            return {};
        }
        case ShapeType::Sphere:
            return SizeProblem(Field(path, "radius"), s.radius);
        case ShapeType::Capsule: {
            // The radius goes first because the height test relies on it: with a NaN radius,
            // `height < 2 * radius` would be false and let the capsule through.
            if (auto p = SizeProblem(Field(path, "radius"), s.radius); !p.empty()) {
                return p;
            }
            // Height may equal the two caps alone: radius 0.5 with height 1.0 passes and has no
            // straight part. A radius above 50000 m can never pass, as twice that exceeds
            // kMaxSize.
            if (!std::isfinite(s.height) || s.height < 2.0f * s.radius || s.height > kMaxSize) {
                return Field(path, "height") +
                       ": expected a finite length of at least 2 * radius (" +
                       FormatNumber(2.0f * s.radius) + " m), found " + FormatNumber(s.height);
            }
            return {};
        }
        case ShapeType::Mesh: {
            // Only rigid bodies are refused; a moving trigger may still be a mesh.
            if (use == ShapeUse::Dynamic) {
                return path +
                       ": a triangle mesh cannot belong to a rigid body; use boxes, spheres, "
                       "capsules or a compound of them";
            }
            // Must be tested apart from the multiple-of-three rule below, which an empty index
            // list would satisfy.
            if (s.vertices.empty() || s.indices.empty()) {
                return path + ": expected a mesh with vertices and indices, found " +
                       std::to_string(s.vertices.size()) + " vertices and " +
                       std::to_string(s.indices.size()) + " indices";
            }
            if (s.indices.size() % 3 != 0) {
                return Field(path, "indices") + ": expected three indices per triangle, found " +
                       std::to_string(s.indices.size()) + " indices";
            }
            // Bullet holds vertex and triangle counts in int, so larger arrays could not be
            // described to it.
            if (s.vertices.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
                s.indices.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
                return path + ": mesh too large for the collision engine";
            }
            // The limit applies to each coordinate, not to the distance from the origin.
            for (size_t i = 0; i < s.vertices.size(); ++i) {
                const Vec3 v = s.vertices[i];
                if (!IsFinite(v) || std::fabs(v.x) > kMaxSize || std::fabs(v.y) > kMaxSize ||
                    std::fabs(v.z) > kMaxSize) {
                    return Field(path, "vertices") + "[" + std::to_string(i) +
                           "]: expected a finite point within " + FormatNumber(kMaxSize) +
                           " m, found " + FormatVec(v);
                }
            }
            for (size_t i = 0; i < s.indices.size(); ++i) {
                // Indices are unsigned, so the upper bound is enough: with 4 vertices, 3 passes
                // and 4 is refused. A larger index would make the mesh read past its vertices.
                if (s.indices[i] >= s.vertices.size()) {
                    return Field(path, "indices") + "[" + std::to_string(i) +
                           "]: expected a vertex index below " + std::to_string(s.vertices.size()) +
                           ", found " + std::to_string(s.indices[i]);
                }
            }
            return {};
        }
        case ShapeType::Plane: {
            if (use != ShapeUse::Fixed) {
                return path + ": an infinite plane can only belong to a static body or trigger";
            }
            // The normal need not have unit length, (0, 2, 0) passes, but one shorter than 1e-6
            // gives no dependable direction.
            if (!IsFinite(s.normal) || s.normal.Length() < 1e-6f) {
                return Field(path, "normal") + ": expected a finite non-zero direction, found " +
                       FormatVec(s.normal);
            }
            if (!std::isfinite(s.offset)) {
                return Field(path, "offset") + ": expected a finite distance, found " +
                       FormatNumber(s.offset);
            }
            return {};
        }
        case ShapeType::Compound: {
            // The outermost compound has depth 0, so eight nested compounds (depths 0 to 7) pass
            // and a ninth is refused. Testing before the children are visited is what bounds the
            // recursion.
            if (depth >= kMaxCompoundDepth) {
                return path + ": compounds nested deeper than " +
                       std::to_string(kMaxCompoundDepth) + " levels";
            }
            if (s.children.empty()) {
                return Field(path, "children") + ": expected at least one child shape, found none";
            }
            for (size_t i = 0; i < s.children.size(); ++i) {
                const ShapeChild& c = s.children[i];
                const std::string childPath =
                    Field(path, "children") + "[" + std::to_string(i) + "]";
                // The bound holds relative to the direct parent; offsets of nested compounds are
                // not added up.
                if (!IsFinite(c.position) || std::fabs(c.position.x) > kMaxSize ||
                    std::fabs(c.position.y) > kMaxSize || std::fabs(c.position.z) > kMaxSize) {
                    return Field(childPath, "position") + ": expected a finite point within " +
                           FormatNumber(kMaxSize) + " m, found " + FormatVec(c.position);
                }
                if (!IsUsableRotation(c.rotation)) {
                    return Field(childPath, "rotation") +
                           ": expected a finite non-zero quaternion, found " +
                           FormatQuat(c.rotation);
                }
                // Needed here because the recursive call would accept a plane when `use` is Fixed.
                if (c.shape.type == ShapeType::Plane) {
                    return Field(childPath, "shape") +
                           ": an infinite plane cannot be part of a compound";
                }
                // `use` goes down unchanged, so a mesh buried several levels deep in a rigid body
                // is still refused.
                if (auto p = Problem(c.shape, use, Field(childPath, "shape"), depth + 1);
                    !p.empty()) {
                    return p;
                }
            }
            return {};
        }
    }
    // Reached only by a value outside the enum, since each case above returns.
    return path + ": unknown shape type " + std::to_string(static_cast<int>(s.type));
}

}  // namespace

ShapeDesc ShapeDesc::Box(Vec3 halfExtents) {
    ShapeDesc s;
    s.type = ShapeType::Box;
    s.halfExtents = halfExtents;
    return s;
}

ShapeDesc ShapeDesc::Sphere(float radius) {
    ShapeDesc s;
    s.type = ShapeType::Sphere;
    s.radius = radius;
    return s;
}

ShapeDesc ShapeDesc::Capsule(float radius, float height) {
    ShapeDesc s;
    s.type = ShapeType::Capsule;
    s.radius = radius;
    s.height = height;
    return s;
}

// Takes both arrays by value and moves them in, so a caller passing temporaries or moved vectors
// avoids copying the mesh.
ShapeDesc ShapeDesc::Mesh(std::vector<Vec3> vertices, std::vector<uint32_t> indices) {
    ShapeDesc s;
    s.type = ShapeType::Mesh;
    s.vertices = std::move(vertices);
    s.indices = std::move(indices);
    return s;
}

// The normal is kept as given, not normalized.
ShapeDesc ShapeDesc::Plane(Vec3 normal, float offset) {
    ShapeDesc s;
    s.type = ShapeType::Plane;
    s.normal = normal;
    s.offset = offset;
    return s;
}

ShapeDesc ShapeDesc::Compound(std::vector<ShapeChild> children) {
    ShapeDesc s;
    s.type = ShapeType::Compound;
    s.children = std::move(children);
    return s;
}

std::string ShapeProblem(const ShapeDesc& shape, ShapeUse use, std::string_view path) {
    return Problem(shape, use, std::string(path), 0);
}

}  // namespace kx
