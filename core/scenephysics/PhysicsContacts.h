#pragma once
// What a component hears from the physics world after a step.
#include <string>
#include <vector>

#include "core/base/Math.h"
#include "core/physics/PhysicsEvents.h"
#include "core/runtime/ObjectId.h"

namespace kx {

class Collider;
class GameObject;
class Rigidbody;

/// A collider entered or left a trigger. Pointers are valid during the call only.
struct TriggerContact {
    Collider* trigger = nullptr;        ///< the trigger volume
    Collider* other = nullptr;          ///< the collider seen from this side (null if it is gone)
    GameObject* otherObject = nullptr;  ///< the object that owns the other body
    Rigidbody* otherRigidbody = nullptr;
    /// The component that owns the other body (its Rigidbody, or a standalone Collider). Stays the
    /// same from enter to exit, also when the other object was destroyed in between.
    ObjectId otherId{};
};

/// A collision seen from one side.
struct Collision {
    GameObject* otherObject = nullptr;  ///< null when the other body was destroyed this step
    Collider* otherCollider = nullptr;
    Rigidbody* otherRigidbody = nullptr;
    int otherLayer = 0;
    std::string otherTag;
    /// Velocity of this body relative to the other at the contact, m/s.
    Vec3 relativeVelocity;
    float impulse = 0;
    /// Normals point from the other body towards this one.
    std::vector<ContactPoint> contacts;
};

}  // namespace kx
