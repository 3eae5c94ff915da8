/*
 * Turns shape descriptions into Bullet collision shapes and gathers everything they need in one
 * BulletShape. Build recurses through compounds, hands each shape to Own and notes for convex
 * leaves how they sit relative to the root, which the trigger sweeps need later. ShiftCenterOfMass
 * works on a finished shape and puts one more compound around its root. Bullet links these shapes
 * by raw pointer, so the parts have to live as long as the root is in use.
 */
#include "core/physics/BulletShape.h"

#include <algorithm>

#include "core/physics/BulletConvert.h"

namespace kx {

namespace {

// Bullet's default margin, shrunk on small boxes so their inner box keeps a positive size.
constexpr btScalar kBoxMargin = 0.04f;

// Ownership moves into out.parts while the typed pointer goes back to the caller. Growth of the
// vector moves only the unique_ptrs, so pointers handed out earlier stay valid.
template <class T>
T* Own(BulletShape& out, std::unique_ptr<T> shape) {
    T* raw = shape.get();
    out.parts.push_back(std::move(shape));
    return raw;
}

btBoxShape* MakeBox(BulletShape& out, Vec3 halfExtents) {
    auto box = std::make_unique<btBoxShape>(ToBt(halfExtents));
    const float smallest = std::min({halfExtents.x, halfExtents.y, halfExtents.z});
    // A smallest half extent of 0.05 gives a margin of 0.025; from 0.08 upwards the default of
    // 0.04 applies.
    box->setMargin(std::min(kBoxMargin, smallest * 0.5f));
    return Own(out, std::move(box));
}

// Mesh and plane leaves are not convex, so they add no ConvexPart and take no part in sweeps.
btCollisionShape* Build(const ShapeDesc& s, BulletShape& out, const btTransform& toRoot) {
    switch (s.type) {
        case ShapeType::Box: {
            btBoxShape* box = MakeBox(out, s.halfExtents);
            out.convexParts.push_back({box, toRoot});
            return box;
        }
        case ShapeType::Sphere: {
            auto* sphere = Own(out, std::make_unique<btSphereShape>(s.radius));
            out.convexParts.push_back({sphere, toRoot});
            return sphere;
        }
        case ShapeType::Capsule: {
            // Height includes both caps, while Bullet wants the distance between the cap centres:
            // height 1.8 with radius 0.3 gives 1.2.
            auto* capsule =
                Own(out, std::make_unique<btCapsuleShape>(s.radius, s.height - 2.0f * s.radius));
            out.convexParts.push_back({capsule, toRoot});
            return capsule;
        }
        case ShapeType::Mesh: {
            auto storage = std::make_unique<MeshStorage>();
            storage->vertices.reserve(s.vertices.size() * 3);
            for (const Vec3& v : s.vertices) {
                storage->vertices.insert(storage->vertices.end(), {v.x, v.y, v.z});
            }
            storage->indices.assign(s.indices.begin(), s.indices.end());
            // The array keeps raw pointers into both vectors, so they must be completely filled
            // before this point and not resized afterwards.
            storage->array = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(storage->indices.size() / 3), storage->indices.data(),
                static_cast<int>(3 * sizeof(int)), static_cast<int>(s.vertices.size()),
                storage->vertices.data(), static_cast<int>(3 * sizeof(btScalar)));
            auto shape = std::make_unique<btBvhTriangleMeshShape>(storage->array.get(), true);
            out.meshes.push_back(std::move(storage));
            return Own(out, std::move(shape));
        }
        case ShapeType::Plane: {
            return Own(out,
                       std::make_unique<btStaticPlaneShape>(ToBt(s.normal.Normalized()), s.offset));
        }
        case ShapeType::Compound: {
            auto* compound = Own(
                out, std::make_unique<btCompoundShape>(true, static_cast<int>(s.children.size())));
            for (const ShapeChild& child : s.children) {
                const btTransform local(ToBt(child.rotation.Normalized()), ToBt(child.position));
                // The recursion needs the placement relative to the root, but the compound takes
                // it relative to itself, hence local alone below.
                btCollisionShape* shape = Build(child.shape, out, toRoot * local);
                compound->addChildShape(local, shape);
            }
            return compound;
        }
    }
    return nullptr;
}

}  // namespace

BulletShape BuildShape(const ShapeDesc& desc) {
    BulletShape out;
    out.root = Build(desc, out, btTransform::getIdentity());
    out.described = out.root;
    return out;
}

// convexParts stays empty here, since sweeps read it for rigid bodies only.
BulletShape BuildGroundTiles(const GroundTileLayout& layout) {
    BulletShape out;
    btBoxShape* tile = MakeBox(out, layout.tileHalfExtents);
    auto* compound =
        Own(out, std::make_unique<btCompoundShape>(true, static_cast<int>(layout.centers.size())));
    for (const Vec3& c : layout.centers) {
        compound->addChildShape(btTransform(btQuaternion::getIdentity(), ToBt(c)), tile);
    }
    out.root = compound;
    out.described = compound;
    return out;
}

void ShiftCenterOfMass(BulletShape& shape, const btVector3& com) {
    // Moving the child by -com brings the point com to the new origin: with com (0, 1, 0), a
    // corner at (0, 1, 0) lands on (0, 0, 0).
    const btTransform shift(btQuaternion::getIdentity(), -com);
    auto* wrapper = Own(shape, std::make_unique<btCompoundShape>(true, 1));
    wrapper->addChildShape(shift, shape.root);
    shape.root = wrapper;
    for (ConvexPart& part : shape.convexParts) {
        // Sweeps place the parts directly by the body's Bullet transform, bypassing the wrapper,
        // so they need the same shift.
        part.local = shift * part.local;
    }
}

float SmallestExtent(const btCollisionShape& shape) {
    btVector3 lo, hi;
    shape.getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 size = hi - lo;
    return std::min({size.x(), size.y(), size.z()});
}

}  // namespace kx
