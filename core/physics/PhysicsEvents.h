#pragma once
// Trigger and collision reports of one physics step, buffered until the next step.
#include <array>
#include <cstdint>
#include <span>

#include "core/base/Math.h"
#include "core/physics/BodyId.h"

namespace kx {

/// A collider started or stopped overlapping a trigger. Removing or disabling either body while
/// they overlap reports Exit once, with the next step's events.
struct TriggerEvent {
    enum class Kind : uint8_t { Enter, Exit };
    Kind kind = Kind::Enter;
    BodyId trigger;
    BodyId other;
    uint64_t triggerUser = 0;  ///< user values as they were, also for a body removed since
    uint64_t otherUser = 0;

    bool Involves(BodyId id) const { return trigger == id || other == id; }
};

/// One point where two bodies touch.
struct ContactPoint {
    Vec3 point;               ///< world space, midway between the two surfaces
    Vec3 normal;              ///< unit, from body b towards body a
    float separation = 0.0f;  ///< m, negative when the bodies interpenetrate
    float impulse = 0.0f;     ///< N*s the solver applied along the normal in this step
};

/// Two colliding bodies, reported once per pair and step; `a` is the body with the lower slot.
/// Use ViewedFrom() to read the event from either body's side.
struct CollisionEvent {
    enum class Kind : uint8_t { Enter, Stay, Exit };
    static constexpr int kMaxContacts = 4;

    Kind kind = Kind::Enter;
    BodyId a;
    BodyId b;
    uint64_t aUser = 0;
    uint64_t bUser = 0;
    /// Velocity of a relative to b at the contact, m/s, as the bodies moved before this step's
    /// solver separated them (for Enter: the impact velocity). Zero for Exit.
    Vec3 relativeVelocity;
    float impulse = 0.0f;  ///< N*s along the normals, summed over every contact of the pair
    int contactCount = 0;  ///< the deepest kMaxContacts contacts are kept; none for Exit
    std::array<ContactPoint, kMaxContacts> contacts{};

    std::span<const ContactPoint> Contacts() const {
        return {contacts.data(), static_cast<size_t>(contactCount)};
    }
    bool Involves(BodyId id) const { return a == id || b == id; }
    /// The other body of the pair, seen from `self`.
    BodyId Other(BodyId self) const { return self == a ? b : a; }
    /// The same event with `self` as body a: swaps the bodies, negates the velocity and normals.
    CollisionEvent ViewedFrom(BodyId self) const;
};

}  // namespace kx
