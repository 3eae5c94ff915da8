#pragma once
// One body's record inside a PhysicsWorld (module-internal).
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/physics/BodyDesc.h"
#include "core/physics/BodyId.h"
#include "core/physics/BulletShape.h"

namespace kx {

struct BodySlot {
    std::unique_ptr<btRigidBody> body;  // null while the slot is free
    BulletShape shape;
    uint32_t generation = 1;

    BodyKind kind = BodyKind::Static;
    bool kinematic = false;
    bool enabled = true;
    bool useGravity = true;
    bool allowSleep = true;
    int layer = 0;
    std::string tag;
    uint64_t user = 0;

    float mass = 0.0f;
    btVector3 localInertia{0, 0, 0};
    // Body space position of the centre of mass, which is Bullet's body origin.
    btVector3 comOffset{0, 0, 0};

    // Fast movers are swept against triggers from the pose the previous step started at.
    float sweepExtent = 0.0f;
    bool sweepHasPrev = false;
    btTransform sweepPrev = btTransform::getIdentity();

    // Motion at the start of the last step, for impact velocities in collision reports.
    btVector3 preLinear{0, 0, 0};
    btVector3 preAngular{0, 0, 0};
    btVector3 preCom{0, 0, 0};

    // Broadphase pairs with other moving bodies; see PhysicsWorld::kMaxMovingPairs. Refused:
    // it turned one away for want of room since it last had some.
    int movingPairs = 0;
    bool pairsRefused = false;

    bool InUse() const { return body != nullptr; }
    bool IsTrigger() const { return kind == BodyKind::Trigger; }
    bool IsDynamic() const { return kind == BodyKind::Rigid && !kinematic; }
    BodyId Id(uint32_t slot) const { return {slot + 1, generation}; }
};

/// The slot of a Bullet object that belongs to `slots`, or -1.
inline int SlotOf(const btCollisionObject* object, const std::vector<BodySlot>& slots) {
    const int index = object ? object->getUserIndex() : -1;
    if (index < 0 || static_cast<size_t>(index) >= slots.size() ||
        slots[static_cast<size_t>(index)].body.get() != object) {
        return -1;
    }
    return index;
}

}  // namespace kx
