#pragma once
// Everything needed to create a body in a PhysicsWorld.
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/Math.h"
#include "core/physics/ShapeDesc.h"

namespace kx {

/// Position and rotation of a body's origin in world space.
struct Pose {
    Vec3 position;
    Quat rotation;
};

enum class BodyKind : uint8_t {
    Static,   ///< a collider that never moves by itself (roads, buildings, walls)
    Rigid,    ///< a simulated body with mass, or a kinematic one moved by the game
    Trigger,  ///< a volume that reports overlaps and never pushes anything
};

struct BodyDesc {
    BodyKind kind = BodyKind::Static;
    ShapeDesc shape;
    Pose pose;

    /// Rigid bodies: mass in kg (a car is about 1000..1500), also kept while kinematic.
    float mass = 1.0f;
    /// Rigid bodies: moved only by MoveKinematic/SetPose, pushes others, ignores forces.
    /// Triggers: the trigger moves (follows an object); a static trigger should stay put.
    bool kinematic = false;
    /// Rigid bodies: centre of mass in body space; by default the shape origin. Lowering it
    /// steadies a car. The inertia stays that of the shape about its own origin.
    std::optional<Vec3> centerOfMass;
    Vec3 linearVelocity;   ///< m/s, rigid bodies
    Vec3 angularVelocity;  ///< rad/s, rigid bodies
    float friction = 0.5f;
    float restitution = 0.0f;      ///< 0..1
    float linearDamping = 0.0f;    ///< 0..1, fraction of velocity lost per second
    float angularDamping = 0.05f;  ///< 0..1
    bool useGravity = true;
    bool allowSleep = true;
    /// Rigid bodies: Bullet's swept-sphere motion clamping against tunnelling through walls.
    bool continuousCollision = false;

    int layer = 0;  ///< 0..31, see LayerTable
    std::string tag;
    uint64_t user = 0;  ///< the owner's value, handed back in events and query results
    bool enabled = true;
};

}  // namespace kx
