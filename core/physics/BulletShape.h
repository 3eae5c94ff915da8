#pragma once
// Bullet shapes built from a ShapeDesc, owned together so a body can hold them as one value.
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "core/physics/GroundTiles.h"
#include "core/physics/ShapeDesc.h"

namespace kx {

/// A convex piece of a shape and where it sits in the body's Bullet space (used by sweeps).
struct ConvexPart {
    const btConvexShape* shape = nullptr;
    btTransform local = btTransform::getIdentity();
};

/// Vertex and index copies that a triangle mesh shape points into.
struct MeshStorage {
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> array;
};

struct BulletShape {
    // Declared before the shapes so it outlives them.
    std::vector<std::unique_ptr<MeshStorage>> meshes;
    std::vector<std::unique_ptr<btCollisionShape>> parts;
    btCollisionShape* root = nullptr;
    // The shape as described, before any centre of mass shift; its inertia is the body's.
    btCollisionShape* described = nullptr;
    std::vector<ConvexPart> convexParts;
};

/// Builds the Bullet shapes of a description that ShapeProblem() accepted.
BulletShape BuildShape(const ShapeDesc& desc);
/// One compound of equal boxes sharing a single box shape.
BulletShape BuildGroundTiles(const GroundTileLayout& layout);
/// Wraps the shape so that Bullet's body origin (its centre of mass) sits at `com` in body space.
void ShiftCenterOfMass(BulletShape& shape, const btVector3& com);
/// The smallest edge of the shape's bounding box in its own space, m.
float SmallestExtent(const btCollisionShape& shape);

}  // namespace kx
