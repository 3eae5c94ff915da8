#pragma once
// Turns Bullet's contact manifolds into per-step trigger and collision events (module-internal).
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/physics/BodySlot.h"
#include "core/physics/PhysicsEvents.h"

namespace kx {

class ContactTracker {
public:
    /// Starts a step's report: the exits queued since the last step come first.
    void BeginStep();
    /// Reads the manifolds Bullet left after the step and reports what started, went on, ended.
    void Update(btDispatcher& dispatcher, const std::vector<BodySlot>& slots);
    /// A fast body crossed a trigger between two steps without overlapping it at either end.
    void AddPassThrough(uint32_t triggerSlot, uint32_t otherSlot,
                        const std::vector<BodySlot>& slots);
    /// Puts the step's own events in a fixed order.
    void EndStep();

    /// Forgets every pair of a body that leaves the simulation, queueing one Exit per pair for the
    /// next step. The other bodies of those pairs are appended to `partners`.
    void DropBody(uint32_t slot, std::vector<uint32_t>& partners);
    /// Appends the slots touching `slot` (trigger or contact) to `partners`.
    void Partners(uint32_t slot, std::vector<uint32_t>& partners) const;

    std::span<const TriggerEvent> TriggerEvents() const { return triggerEvents_; }
    std::span<const CollisionEvent> CollisionEvents() const { return collisionEvents_; }
    size_t PairCount() const { return pairs_.size(); }

private:
    struct Pair {
        uint32_t slotA = 0, slotB = 0;  // slotA < slotB
        BodyId a, b;
        uint64_t aUser = 0, bUser = 0;
        uint64_t seenStep = 0;
        bool trigger = false;
        bool triggerIsA = false;
        bool fresh = true;
        bool anyActive = false;
        float impulse = 0.0f;
        int contactCount = 0;
        std::array<ContactPoint, CollisionEvent::kMaxContacts> contacts{};
    };

    static uint64_t Key(uint32_t x, uint32_t y) {
        return x < y ? (uint64_t{x} << 32) | y : (uint64_t{y} << 32) | x;
    }
    static Pair NewPair(uint32_t slotA, uint32_t slotB, const std::vector<BodySlot>& slots);
    static TriggerEvent MakeTriggerEvent(const Pair& p, TriggerEvent::Kind kind);
    static CollisionEvent MakeCollisionEvent(const Pair& p, CollisionEvent::Kind kind);
    static void AddContact(Pair& p, const ContactPoint& c);
    static Vec3 RelativeVelocity(const Pair& p, const std::vector<BodySlot>& slots);

    std::unordered_map<uint64_t, Pair> pairs_;
    uint64_t step_ = 0;
    std::vector<TriggerEvent> triggerEvents_, pendingTrigger_;
    std::vector<CollisionEvent> collisionEvents_, pendingCollision_;
    size_t triggerStepBegin_ = 0, collisionStepBegin_ = 0;
    std::vector<uint64_t> exitedThisStep_;
};

}  // namespace kx
