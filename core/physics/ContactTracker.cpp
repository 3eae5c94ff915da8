/*
 * Compares the manifolds of the current step with the pairs remembered from earlier ones and turns
 * the differences into Enter, Stay and Exit events. A step runs BeginStep, Update, AddPassThrough
 * where needed and then EndStep; a pair that was seen carries the current step_ as its stamp, so
 * an old stamp means the contact ended. DropBody works between steps and queues its exits in the
 * pending lists, which BeginStep puts at the front of the next report. Pairs hold copies of
 * handles and user values, so an Exit can still be reported after a slot was emptied or reused.
 */
#include "core/physics/ContactTracker.h"

#include <algorithm>
#include <tuple>

#include "core/physics/BulletConvert.h"

namespace kx {

// Puts the lower slot first whatever order the caller has, as Key does: slots 7 and 3 give slotA 3
// and slotB 7.
ContactTracker::Pair ContactTracker::NewPair(uint32_t slotA, uint32_t slotB,
                                             const std::vector<BodySlot>& slots) {
    Pair p;
    p.slotA = std::min(slotA, slotB);
    p.slotB = std::max(slotA, slotB);
    p.a = slots[p.slotA].Id(p.slotA);
    p.b = slots[p.slotB].Id(p.slotB);
    p.aUser = slots[p.slotA].user;
    p.bUser = slots[p.slotB].user;
    return p;
}

TriggerEvent ContactTracker::MakeTriggerEvent(const Pair& p, TriggerEvent::Kind kind) {
    TriggerEvent e;
    e.kind = kind;
    e.trigger = p.triggerIsA ? p.a : p.b;
    e.other = p.triggerIsA ? p.b : p.a;
    e.triggerUser = p.triggerIsA ? p.aUser : p.bUser;
    e.otherUser = p.triggerIsA ? p.bUser : p.aUser;
    return e;
}

CollisionEvent ContactTracker::MakeCollisionEvent(const Pair& p, CollisionEvent::Kind kind) {
    CollisionEvent e;
    e.kind = kind;
    e.a = p.a;
    e.b = p.b;
    e.aUser = p.aUser;
    e.bUser = p.bUser;
    // The stored contacts date from the last step in which the bodies touched, so an Exit keeps
    // the event's empty defaults instead.
    if (kind != CollisionEvent::Kind::Exit) {
        e.impulse = p.impulse;
        e.contactCount = p.contactCount;
        e.contacts = p.contacts;
    }
    return e;
}

void ContactTracker::AddContact(Pair& p, const ContactPoint& c) {
    if (p.contactCount < CollisionEvent::kMaxContacts) {
        p.contacts[p.contactCount++] = c;
        return;
    }
    // Keep the deepest points: replace the shallowest if the new one is deeper.
    auto shallowest = std::max_element(
        p.contacts.begin(), p.contacts.end(),
        [](const ContactPoint& x, const ContactPoint& y) { return x.separation < y.separation; });
    // The array is full here, so all of it may be searched. With separations -0.03, -0.01, -0.02
    // and 0 kept, a new point at -0.015 replaces the one at 0; a point of equal depth leaves the
    // old one in place.
    if (c.separation < shallowest->separation) {
        *shallowest = c;
    }
}

// Averages the kept contact points and takes each body's velocity at that spot from the motion
// recorded before the step: the linear part plus spin crossed with the arm from the centre of
// mass. A static body contributes zero, so a ball as body a falling at 5 m/s onto the ground gives
// (0, -5, 0).
Vec3 ContactTracker::RelativeVelocity(const Pair& p, const std::vector<BodySlot>& slots) {
    if (p.contactCount == 0) {
        return {};
    }
    btVector3 at(0, 0, 0);
    for (int i = 0; i < p.contactCount; ++i) {
        at += ToBt(p.contacts[i].point);
    }
    at /= static_cast<btScalar>(p.contactCount);
    const BodySlot& a = slots[p.slotA];
    const BodySlot& b = slots[p.slotB];
    const btVector3 va = a.preLinear + a.preAngular.cross(at - a.preCom);
    const btVector3 vb = b.preLinear + b.preAngular.cross(at - b.preCom);
    return ToKx(va - vb);
}

void ContactTracker::BeginStep() {
    ++step_;
    // The swap leaves the previous report in the pending list, hence the clear after it. Spans
    // handed out earlier do not survive this.
    triggerEvents_.swap(pendingTrigger_);
    pendingTrigger_.clear();
    collisionEvents_.swap(pendingCollision_);
    pendingCollision_.clear();
    // Marks where the queued exits end, so that EndStep sorts only what this step adds.
    triggerStepBegin_ = triggerEvents_.size();
    collisionStepBegin_ = collisionEvents_.size();
    exitedThisStep_.clear();
}

// Works in two passes: the manifolds stamp and fill the pairs, then the pairs are reported and
// those without a fresh stamp are erased.
void ContactTracker::Update(btDispatcher& dispatcher, const std::vector<BodySlot>& slots) {
    const int manifolds = dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        // Bullet keeps a manifold while only the bounds overlap, so one without points is no
        // contact.
        if (points == 0) {
            continue;
        }
        const int s0 = SlotOf(m->getBody0(), slots);
        const int s1 = SlotOf(m->getBody1(), slots);
        if (s0 < 0 || s1 < 0 || s0 == s1) {
            continue;
        }
        const bool t0 = slots[s0].IsTrigger();
        const bool t1 = slots[s1].IsTrigger();
        if (t0 && t1) {
            continue;
        }
        const uint64_t key = Key(static_cast<uint32_t>(s0), static_cast<uint32_t>(s1));

        if (t0 || t1) {
            // Enter on a real overlap; stay inside while Bullet keeps any point of the pair, so a
            // body resting on the boundary does not flicker in and out.
            auto it = pairs_.find(key);
            if (it == pairs_.end()) {
                bool overlapping = false;
                for (int j = 0; j < points && !overlapping; ++j) {
                    overlapping = m->getContactPoint(j).getDistance() <= 0.0f;
                }
                if (!overlapping) {
                    continue;
                }
                Pair p = NewPair(static_cast<uint32_t>(s0), static_cast<uint32_t>(s1), slots);
                p.trigger = true;
                p.triggerIsA = slots[p.slotA].IsTrigger();
                it = pairs_.emplace(key, p).first;
            }
            it->second.seenStep = step_;
            continue;
        }

        auto [it, inserted] = pairs_.try_emplace(key);
        Pair& p = it->second;
        if (inserted) {
            p = NewPair(static_cast<uint32_t>(s0), static_cast<uint32_t>(s1), slots);
        }
        // Two bodies can have several manifolds in one step, as compounds do. The first one clears
        // the totals of the previous step and the others add to them. BeginStep has raised step_
        // to at least 1, so a new pair with stamp 0 passes here too.
        if (p.seenStep != step_) {
            p.seenStep = step_;
            p.contactCount = 0;
            p.impulse = 0.0f;
            p.anyActive = false;
            p.aUser = slots[p.slotA].user;
            p.bUser = slots[p.slotB].user;
        }
        p.anyActive = p.anyActive || m->getBody0()->isActive() || m->getBody1()->isActive();
        // Bullet's normal points from body1 to body0; ours from b (the higher slot) to a.
        const btScalar sign = s0 < s1 ? 1.0f : -1.0f;
        for (int j = 0; j < points; ++j) {
            const btManifoldPoint& cp = m->getContactPoint(j);
            ContactPoint c;
            c.point = ToKx((cp.getPositionWorldOnA() + cp.getPositionWorldOnB()) * 0.5f);
            c.normal = ToKx(cp.m_normalWorldOnB * sign);
            c.separation = cp.getDistance();
            c.impulse = cp.getAppliedImpulse();
            p.impulse += c.impulse;
            AddContact(p, c);
        }
    }

    for (auto it = pairs_.begin(); it != pairs_.end();) {
        Pair& p = it->second;
        if (p.seenStep != step_) {
            if (p.trigger) {
                triggerEvents_.push_back(MakeTriggerEvent(p, TriggerEvent::Kind::Exit));
            } else {
                collisionEvents_.push_back(MakeCollisionEvent(p, CollisionEvent::Kind::Exit));
            }
            // Remembered so that a sweep later in the same step does not report the same crossing
            // again.
            exitedThisStep_.push_back(it->first);
            it = pairs_.erase(it);
            continue;
        }
        if (p.trigger) {
            if (p.fresh) {
                triggerEvents_.push_back(MakeTriggerEvent(p, TriggerEvent::Kind::Enter));
            }
        } else if (p.fresh || p.anyActive) {
            // Like sleeping bodies elsewhere, a pair at rest asleep stops reporting Stay.
            CollisionEvent e = MakeCollisionEvent(
                p, p.fresh ? CollisionEvent::Kind::Enter : CollisionEvent::Kind::Stay);
            e.relativeVelocity = RelativeVelocity(p, slots);
            collisionEvents_.push_back(e);
        }
        // The first report was Enter; from now on the pair can only yield Stay or Exit.
        p.fresh = false;
        ++it;
    }
}

void ContactTracker::AddPassThrough(uint32_t triggerSlot, uint32_t otherSlot,
                                    const std::vector<BodySlot>& slots) {
    const uint64_t key = Key(triggerSlot, otherSlot);
    // A pair that is still tracked, or that ended in this step, already has events that tell of
    // the visit.
    if (pairs_.contains(key) ||
        std::find(exitedThisStep_.begin(), exitedThisStep_.end(), key) != exitedThisStep_.end()) {
        return;
    }
    // This pair never enters pairs_: Enter and Exit go out together and the next step owes nothing
    // for it.
    Pair p = NewPair(triggerSlot, otherSlot, slots);
    p.trigger = true;
    p.triggerIsA = p.slotA == triggerSlot;
    triggerEvents_.push_back(MakeTriggerEvent(p, TriggerEvent::Kind::Enter));
    triggerEvents_.push_back(MakeTriggerEvent(p, TriggerEvent::Kind::Exit));
    exitedThisStep_.push_back(key);
}

// The pairs come from an unordered map, so their order is arbitrary until sorted by handle index.
// Kind is the third key for triggers because a pass-through has two events for one pair, and Enter
// sorts before Exit. The exits queued by DropBody stay in front as they were.
void ContactTracker::EndStep() {
    std::stable_sort(triggerEvents_.begin() + static_cast<std::ptrdiff_t>(triggerStepBegin_),
                     triggerEvents_.end(), [](const TriggerEvent& x, const TriggerEvent& y) {
                         return std::tie(x.trigger.index, x.other.index, x.kind) <
                                std::tie(y.trigger.index, y.other.index, y.kind);
                     });
    std::stable_sort(collisionEvents_.begin() + static_cast<std::ptrdiff_t>(collisionStepBegin_),
                     collisionEvents_.end(), [](const CollisionEvent& x, const CollisionEvent& y) {
                         return std::tie(x.a.index, x.b.index) < std::tie(y.a.index, y.b.index);
                     });
}

// Looks through every pair, since the keys offer no way to find those of one body. A pair exists
// once for two slots, so a single call adds each partner once.
void ContactTracker::DropBody(uint32_t slot, std::vector<uint32_t>& partners) {
    for (auto it = pairs_.begin(); it != pairs_.end();) {
        const Pair& p = it->second;
        if (p.slotA != slot && p.slotB != slot) {
            ++it;
            continue;
        }
        if (p.trigger) {
            pendingTrigger_.push_back(MakeTriggerEvent(p, TriggerEvent::Kind::Exit));
        } else {
            pendingCollision_.push_back(MakeCollisionEvent(p, CollisionEvent::Kind::Exit));
        }
        partners.push_back(p.slotA == slot ? p.slotB : p.slotA);
        it = pairs_.erase(it);
    }
}

void ContactTracker::Partners(uint32_t slot, std::vector<uint32_t>& partners) const {
    for (const auto& [key, p] : pairs_) {
        if (p.slotA == slot || p.slotB == slot) {
            partners.push_back(p.slotA == slot ? p.slotB : p.slotA);
        }
    }
}

}  // namespace kx
