/*
 * Turns a collision event round so that the given body reads as a, and returns it unchanged when
 * that body already is a or has no part in it.
 */
#include "core/physics/PhysicsEvents.h"

#include <utility>

namespace kx {

CollisionEvent CollisionEvent::ViewedFrom(BodyId self) const {
    if (self != b || a == b) {
        return *this;
    }
    CollisionEvent flipped = *this;
    std::swap(flipped.a, flipped.b);
    std::swap(flipped.aUser, flipped.bUser);
    flipped.relativeVelocity = -relativeVelocity;
    for (int i = 0; i < contactCount; ++i) {
        flipped.contacts[i].normal = -contacts[i].normal;
    }
    return flipped;
}

}  // namespace kx
