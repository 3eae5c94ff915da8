/*
 * Runs a Bullet dynamics world behind handles that go stale when their body is removed. A new body
 * passes DescProblem, gets its shapes from BuildShape and is set up by Fill, which adds it to the
 * world if it is enabled. Step records the motion of the moving bodies, lets Bullet advance, then
 * has the ContactTracker read the contacts and sweeps fast bodies against triggers. Bodies that
 * are removed, disabled or rebuilt go through Withdraw, so their pairs report Exit and their
 * neighbours wake up; a change of motion type skips that on purpose.
 */
#include "core/physics/PhysicsWorld.h"

#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btTransformUtil.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/physics/BodySlot.h"
#include "core/physics/BulletConvert.h"
#include "core/physics/BulletShape.h"
#include "core/physics/ContactTracker.h"
#include "core/physics/PhysicsText.h"

namespace kx {

namespace {

// Poses and offsets beyond this are treated as corrupt input rather than far-away places.
constexpr float kMaxCoordinate = 1.0e6f;
// In kg; both DescProblem and SetMass hold to it.
constexpr float kMaxMass = 1.0e7f;

// Bullet's default ray-versus-convex cast drifts by millimetres on a 50 m box; the GJK cast is
// exact to float precision there.
constexpr unsigned kRayFlags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;

// The broadphase half of the collision matrix: layers must collide both ways, two fixed bodies
// never need a test, and triggers do not sense each other.
struct LayerFilter final : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        // A group is the single bit of the body's layer and a mask has the bits of the layers it
        // collides with. A body in layer 3 has group 8, so the other body's mask must contain 8,
        // and the same the other way round.
        if ((p0->m_collisionFilterGroup & p1->m_collisionFilterMask) == 0 ||
            (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) == 0) {
            return false;
        }
        const auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
        // A kinematic body does not count as static here, so it still pairs with static ones.
        if (a->isStaticObject() && b->isStaticObject()) {
            return false;
        }
        return a->hasContactResponse() || b->hasContactResponse();
    }
};

// Bodies heaped on one spot (cars spawned at one point) would each pair with every other, and
// every pair costs Bullet a few kB of contact state: past kMaxMovingPairs pairs with other moving
// bodies a body takes no new one until one of its pairs ends, so memory grows with the number of
// bodies, not its square. Pairs with static bodies are not counted (the ground holds every car).
class BoundedPairCache final : public btHashedOverlappingPairCache {
public:
    // Refers to the vector and not to its elements, because the slots move when it grows.
    explicit BoundedPairCache(std::vector<BodySlot>& slots) : slots_(slots) {}

    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1) override {
        // The layer filter is asked first, so that a pair it rejects never marks a body as refused
        // for want of room.
        if (!needsBroadphaseCollision(p0, p1)) {
            return nullptr;
        }
        BodySlot* a = Moving(p0);
        BodySlot* b = Moving(p1);
        if (!a || !b) {
            return btHashedOverlappingPairCache::addOverlappingPair(p0, p1);
        }
        // A pair that is offered again is already in the counts and must not raise them a second
        // time.
        if (btBroadphasePair* known = findPair(p0, p1)) {
            return known;
        }
        const bool aFull = a->movingPairs >= PhysicsWorld::kMaxMovingPairs;
        const bool bFull = b->movingPairs >= PhysicsWorld::kMaxMovingPairs;
        if (aFull || bFull) {
            // Only a body at its limit is marked, as it is the one whose next release makes room.
            // If a is full and b holds two pairs, only a is offered its overlaps again later.
            a->pairsRefused = a->pairsRefused || aFull;
            b->pairsRefused = b->pairsRefused || bFull;
            return nullptr;
        }
        btBroadphasePair* pair = btHashedOverlappingPairCache::addOverlappingPair(p0, p1);
        if (pair) {
            ++a->movingPairs;
            ++b->movingPairs;
        }
        return pair;
    }

    void* removeOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1,
                                btDispatcher* dispatcher) override {
        BodySlot* a = Moving(p0);
        BodySlot* b = Moving(p1);
        // The lookup has to come before the base class erases the entry, and a request for a pair
        // that is not stored must not lower the counts.
        if (a && b && findPair(p0, p1)) {
            Release(*a);
            Release(*b);
        }
        return btHashedOverlappingPairCache::removeOverlappingPair(p0, p1, dispatcher);
    }

    /// Bodies that turned pairs away and have room again, to offer their overlaps anew: bodies
    /// at rest would not meet again in the broadphase by themselves.
    std::vector<uint32_t> TakeRechecks() { return std::exchange(recheck_, {}); }

private:
    // The slot of a proxy's body when it moves (simulated, kinematic or a moving trigger). A
    // body's motion type only changes while it is out of the world, so a pair is counted the
    // same way when it comes and when it goes.
    BodySlot* Moving(const btBroadphaseProxy* proxy) const {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!object || object->isStaticObject()) {
            return nullptr;
        }
        // SlotOf compares the pointer held by the slot, so a body must sit in its slot whenever it
        // enters or leaves the world. Otherwise its pairs would come or go uncounted. Objects
        // without a slot give null here and pair without a limit.
        const int slot = SlotOf(object, slots_);
        return slot < 0 ? nullptr : &slots_[static_cast<size_t>(slot)];
    }

    void Release(BodySlot& s) {
        --s.movingPairs;
        // Clearing the flag queues the body once; further releases add nothing until it turns
        // another pair away.
        if (s.pairsRefused && s.movingPairs < PhysicsWorld::kMaxMovingPairs) {
            s.pairsRefused = false;
            recheck_.push_back(s.body->getUserIndex());
        }
    }

    std::vector<BodySlot>& slots_;
    std::vector<uint32_t> recheck_;
};

// Queries test only the layer bit of the body against the caller's mask; which layers the body
// itself collides with plays no part. Missing contact response is what identifies a trigger, and a
// null ignore skips nothing.
bool LayerAccepts(const btBroadphaseProxy* proxy, uint32_t layerMask, bool includeTriggers,
                  const btCollisionObject* ignore) {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (object == ignore || (!includeTriggers && !object->hasContactResponse())) {
        return false;
    }
    return (static_cast<uint32_t>(proxy->m_collisionFilterGroup) & layerMask) != 0;
}

// Replaces Bullet's own group and mask test by LayerAccepts, so the two filter fields of the base
// class have no effect on these rays.
struct ClosestRay final : btCollisionWorld::ClosestRayResultCallback {
    ClosestRay(const btVector3& from, const btVector3& to, uint32_t mask, bool triggers,
               const btCollisionObject* skip)
        : ClosestRayResultCallback(from, to),
          layerMask(mask),
          includeTriggers(triggers),
          ignore(skip) {
        m_flags = kRayFlags;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return LayerAccepts(proxy, layerMask, includeTriggers, ignore);
    }
    uint32_t layerMask;
    bool includeTriggers;
    const btCollisionObject* ignore;
};

// Filters like ClosestRay but gathers all hits, in the order in which Bullet comes across them;
// RaycastAll sorts them.
struct AllRays final : btCollisionWorld::AllHitsRayResultCallback {
    AllRays(const btVector3& from, const btVector3& to, uint32_t mask, bool triggers,
            const btCollisionObject* skip)
        : AllHitsRayResultCallback(from, to),
          layerMask(mask),
          includeTriggers(triggers),
          ignore(skip) {
        m_flags = kRayFlags;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return LayerAccepts(proxy, layerMask, includeTriggers, ignore);
    }
    uint32_t layerMask;
    bool includeTriggers;
    const btCollisionObject* ignore;
};

struct OverlapCollector final : btCollisionWorld::ContactResultCallback {
    OverlapCollector(const btCollisionObject* self, uint32_t mask, bool triggers,
                     const std::vector<BodySlot>& all)
        : probe(self), layerMask(mask), includeTriggers(triggers), slots(all) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return LayerAccepts(proxy, layerMask, includeTriggers, probe);
    }
    // Runs for each contact point, so a body can be added several times; Overlap removes the
    // repeats.
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        const btCollisionObject* o0 = w0->getCollisionObject();
        // Bullet may pass the probe on either side, so the other object has to be picked out.
        const btCollisionObject* other = o0 == probe ? w1->getCollisionObject() : o0;
        if (const int slot = SlotOf(other, slots); slot >= 0) {
            found.push_back(slots[static_cast<size_t>(slot)].Id(static_cast<uint32_t>(slot)));
        }
        return 0;
    }
    const btCollisionObject* probe;
    uint32_t layerMask;
    bool includeTriggers;
    const std::vector<BodySlot>& slots;
    std::vector<BodyId> found;
};

// Collects the triggers a fast body's convex parts cross on the way from one pose to the next.
struct TriggerSweep final : btCollisionWorld::ConvexResultCallback {
    explicit TriggerSweep(const std::vector<BodySlot>& all) : slots(all) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        // Unlike the ray filter this tests layers both ways, so a fast body reports only triggers
        // that its layer collides with, just as a slow one would.
        return !object->hasContactResponse() &&
               (proxy->m_collisionFilterGroup & m_collisionFilterMask) != 0 &&
               (m_collisionFilterGroup & proxy->m_collisionFilterMask) != 0;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool) override {
        const int slot = SlotOf(result.m_hitCollisionObject, slots);
        if (slot >= 0 && slots[static_cast<size_t>(slot)].IsTrigger()) {
            hits.push_back(static_cast<uint32_t>(slot));
        }
        // Keep the closest fraction at 1 so every crossed trigger is reported, not the first.
        return m_closestHitFraction;
    }
    const std::vector<BodySlot>& slots;
    std::vector<uint32_t> hits;
};

// The limit applies to each axis by itself and includes the bound. NaN and infinity fail.
bool WithinWorld(Vec3 v) {
    return IsFinite(v) && std::fabs(v.x) <= kMaxCoordinate && std::fabs(v.y) <= kMaxCoordinate &&
           std::fabs(v.z) <= kMaxCoordinate;
}

// Empty text means the pose is usable. The path names the field, so "pose" leads to messages that
// start with "pose.position" or "pose.rotation".
std::string PoseProblem(const Pose& pose, std::string_view path) {
    if (!WithinWorld(pose.position)) {
        return std::string(path) + ".position: expected a finite point within " +
               FormatNumber(kMaxCoordinate) + " m, found " + FormatVec(pose.position);
    }
    if (!IsUsableRotation(pose.rotation)) {
        return std::string(path) + ".rotation: expected a finite non-zero quaternion, found " +
               FormatQuat(pose.rotation);
    }
    return {};
}

// Both ends belong to the range, so a friction of 0 and a restitution of 1 pass.
std::string UnitProblem(const char* name, float v, float lo, float hi) {
    if (std::isfinite(v) && v >= lo && v <= hi) {
        return {};
    }
    return std::string(name) + ": expected a value in " + FormatNumber(lo) + ".." +
           FormatNumber(hi) + ", found " + FormatNumber(v);
}

// Returns the first problem found, or empty text. Fill builds on these checks without repeating
// them; a mass of zero, for instance, would make Bullet treat a rigid body as static.
std::string DescProblem(const BodyDesc& d) {
    if (d.kind != BodyKind::Static && d.kind != BodyKind::Rigid && d.kind != BodyKind::Trigger) {
        return "kind: unknown body kind " + std::to_string(static_cast<int>(d.kind));
    }
    if (!LayerTable::IsValidLayer(d.layer)) {
        return "layer: expected 0..31, found " + std::to_string(d.layer);
    }
    if (auto p = PoseProblem(d.pose, "pose"); !p.empty()) {
        return p;
    }
    // Fill reads these fields for rigid bodies only, so other kinds may carry anything in them.
    if (d.kind == BodyKind::Rigid) {
        if (!std::isfinite(d.mass) || d.mass <= 0.0f || d.mass > kMaxMass) {
            return "mass: expected a positive finite mass up to " + FormatNumber(kMaxMass) +
                   " kg, found " + FormatNumber(d.mass);
        }
        if (!IsFinite(d.linearVelocity)) {
            return "linearVelocity: expected finite values, found " + FormatVec(d.linearVelocity);
        }
        if (!IsFinite(d.angularVelocity)) {
            return "angularVelocity: expected finite values, found " + FormatVec(d.angularVelocity);
        }
        if (d.centerOfMass && !WithinWorld(*d.centerOfMass)) {
            return "centerOfMass: expected a finite point, found " + FormatVec(*d.centerOfMass);
        }
    }
    for (auto p : {UnitProblem("friction", d.friction, 0.0f, 1000.0f),
                   UnitProblem("restitution", d.restitution, 0.0f, 1.0f),
                   UnitProblem("linearDamping", d.linearDamping, 0.0f, 1.0f),
                   UnitProblem("angularDamping", d.angularDamping, 0.0f, 1.0f)}) {
        if (!p.empty()) {
            return p;
        }
    }
    // A rigid body is held to the rules for dynamic shapes even while it is kinematic, because
    // SetKinematic can make it dynamic later without looking at the shape again.
    const ShapeUse use = d.kind == BodyKind::Rigid
                             ? ShapeUse::Dynamic
                             : (d.kinematic ? ShapeUse::Moving : ShapeUse::Fixed);
    return ShapeProblem(d.shape, use, "shape");
}

// Puts the call and, if there is one, the tag in front of the problem, as in: AddBody(tag
// "crate"): layer: expected 0..31, found 40.
std::string Refusal(const char* call, const BodyDesc& d, const std::string& problem) {
    std::string who = d.tag.empty() ? std::string(call) : call + ("(tag \"" + d.tag + "\")");
    return who + ": " + problem;
}

}  // namespace

// The order of the members matters. They are destroyed from last to first, so the Bullet world
// goes before the solver, broadphase, dispatcher and configuration it points to, and the slots
// with the bodies outlive all of these.
struct PhysicsWorld::Impl {
    // A body to sweep after the simulation, with the pose it had when the previous step began.
    struct FastMover {
        uint32_t slot;
        btTransform from;
    };

    LayerTable layers;
    // Before the pair cache, which counts pairs in the slots, and the broadphase that uses it.
    std::vector<BodySlot> slots;
    BoundedPairCache pairCache{slots};
    btGjkEpaPenetrationDepthSolver depthSolver;
    // Keeps a pointer to depthSolver, so it has to come after it; the dispatcher in turn keeps a
    // pointer to this object.
    btConvexConvexAlgorithm::CreateFunc boxOnTriangle{&depthSolver};
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase{&pairCache};
    btSequentialImpulseConstraintSolver solver;
    LayerFilter filter;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    std::vector<uint32_t> freeSlots;
    int bodyCount = 0;
    uint64_t steps = 0;
    ContactTracker tracker;
    std::vector<FastMover> fastMovers;
    // Scratch list shared by Withdraw, RefreshFilter and SetPose. Each clears it before filling
    // it, and WakePartners leaves it empty.
    std::vector<uint32_t> partners;

    explicit Impl(LayerTable table) : layers(std::move(table)) {
        // Boxes on planes and mesh triangles gather several contact points per step, so a box
        // lands flat instead of rocking on the single point Bullet finds by default. Spheres and
        // capsules keep one point: the perturbation that finds more makes them roll by themselves.
        config.setPlaneConvexMultipointIterations();
        boxOnTriangle.m_numPerturbationIterations = 3;
        boxOnTriangle.m_minimumPointsPerturbationThreshold = 3;
        // Bullet looks the algorithm up by the ordered pair of shape types, so both orders need an
        // entry.
        dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE,
                                               &boxOnTriangle);
        dispatcher.registerCollisionCreateFunc(TRIANGLE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE,
                                               &boxOnTriangle);
        world.setGravity(btVector3(0, kGravity, 0));
        world.getPairCache()->setOverlapFilterCallback(&filter);
        // Sleeping and static bodies keep their bounds; every call that moves one refreshes it.
        world.setForceUpdateAllAabbs(false);
    }

    ~Impl() {
        // Runs while the world still exists, so no body is freed while the world lists it.
        // Disabled bodies were taken out earlier and are passed over.
        for (BodySlot& s : slots) {
            if (s.InUse() && s.enabled) {
                world.removeRigidBody(s.body.get());
            }
        }
    }

    // The generation is what rejects an old handle: index 3 with generation 1 reads slot 2 and
    // fails once that slot has moved on to generation 2. The result points into the slots vector,
    // so it must not be kept across a call to Create, which may grow it.
    BodySlot* Find(BodyId id) {
        if (id.index == 0 || id.index > slots.size()) {
            return nullptr;
        }
        BodySlot& s = slots[id.index - 1];
        return s.InUse() && s.generation == id.generation ? &s : nullptr;
    }
    const BodySlot* Find(BodyId id) const { return const_cast<Impl*>(this)->Find(id); }

    // Includes kinematic bodies, whose mass and motion type can be changed. FindDynamic leaves
    // them out, which is why forces and velocities are refused for them.
    BodySlot* FindRigid(BodyId id) {
        BodySlot* s = Find(id);
        return s && s->kind == BodyKind::Rigid ? s : nullptr;
    }
    BodySlot* FindDynamic(BodyId id) {
        BodySlot* s = Find(id);
        return s && s->IsDynamic() ? s : nullptr;
    }

    // Bullet's origin is the centre of mass, so the offset is carried through the pose. An
    // unrotated pose at (10, 0, 0) with offset (0, 1, 0) becomes (10, 1, 0), and PoseOf takes the
    // same offset off again.
    static btTransform BodyTransform(const BodySlot& s, const Pose& pose) {
        const btTransform t = ToBt(pose);
        return btTransform(t.getRotation(), t(s.comOffset));
    }
    static Pose PoseOf(const BodySlot& s) {
        const btTransform& t = s.body->getWorldTransform();
        return {ToKx(t.getOrigin() - t.getBasis() * s.comOffset), ToKx(t.getRotation())};
    }

    // Sets Bullet's flags and mass for the slot's kind; the body must be out of the world.
    static void ApplyMotionType(BodySlot& s) {
        btRigidBody& b = *s.body;
        // All three flags are cleared first, so the same code can switch a body in either
        // direction.
        int flags = b.getCollisionFlags() &
                    ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                      btCollisionObject::CF_NO_CONTACT_RESPONSE);
        if (s.IsDynamic()) {
            b.setMassProps(s.mass, s.localInertia);
        } else {
            // The slot keeps the real mass and inertia, ready for when the body becomes dynamic
            // again.
            b.setMassProps(0, btVector3(0, 0, 0));
            flags |= s.kinematic ? btCollisionObject::CF_KINEMATIC_OBJECT
                                 : btCollisionObject::CF_STATIC_OBJECT;
            b.setLinearVelocity(btVector3(0, 0, 0));
            b.setAngularVelocity(btVector3(0, 0, 0));
        }
        if (s.IsTrigger()) {
            flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        }
        // setMassProps marks a massless body as static by itself. Writing the chosen flags after
        // it keeps a kinematic body from being static as well.
        b.setCollisionFlags(flags);
        b.updateInertiaTensor();
        // addRigidBody gives the world's gravity to a dynamic body unless this flag is set, so the
        // flag must be right before the body goes in. Setting gravity to zero also removes what an
        // earlier stay in the world left behind.
        if (s.IsDynamic() && s.useGravity) {
            b.setFlags(b.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        } else {
            b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
            b.setGravity(btVector3(0, 0, 0));
        }
    }

    void AddToWorld(uint32_t index) {
        BodySlot& s = slots[index];
        // The group is the one bit of the layer, so layer 4 gives 16. Bullet copies both values
        // into the proxy, and RefreshFilter has to update them when a layer changes.
        world.addRigidBody(s.body.get(), static_cast<int>(1u << s.layer),
                           static_cast<int>(layers.CollisionMask(s.layer)));
        // Kinematic bodies and those that may not sleep are exempt from deactivation. The state is
        // forced because Bullet's ordinary setter refuses to leave DISABLE_DEACTIVATION, which a
        // formerly kinematic body still has.
        if (s.kinematic || (s.IsDynamic() && !s.allowSleep)) {
            s.body->forceActivationState(DISABLE_DEACTIVATION);
        } else if (s.IsDynamic()) {
            s.body->forceActivationState(ACTIVE_TAG);
            s.body->setDeactivationTime(0);
        }
        // With an old start pose kept, the time spent out of the world would look like one long
        // jump through every trigger in between.
        s.sweepHasPrev = false;
    }

    // Does nothing for free slots, disabled bodies and those not simulated, so callers can pass on
    // whatever the tracker lists.
    void Wake(uint32_t index) {
        BodySlot& s = slots[index];
        if (!s.InUse() || !s.enabled || !s.IsDynamic()) {
            return;
        }
        if (s.allowSleep) {
            s.body->activate(true);
        } else {
            // Sleep can put even such a body to rest. Plain activation would leave it open to
            // deactivation, so its own state is restored.
            s.body->forceActivationState(DISABLE_DEACTIVATION);
        }
    }

    void WakePartners() {
        for (uint32_t p : partners) {
            Wake(p);
        }
        partners.clear();
    }

    // Takes the body out of the simulation; what it touched reports Exit and wakes up.
    void Withdraw(uint32_t index) {
        BodySlot& s = slots[index];
        partners.clear();
        // The tracker names the touching bodies as it forgets them, and they are woken once this
        // body is gone. One that slept on top of it then starts to fall instead of hanging in the
        // air.
        tracker.DropBody(index, partners);
        world.removeRigidBody(s.body.get());
        WakePartners();
    }

    // Re-reads the slot's layer into Bullet's proxy so existing pairs are filtered again.
    void RefreshFilter(uint32_t index) {
        BodySlot& s = slots[index];
        // A disabled body has no proxy; AddToWorld reads the layer when it comes back.
        if (!s.enabled) {
            return;
        }
        btBroadphaseProxy* proxy = s.body->getBroadphaseHandle();
        proxy->m_collisionFilterGroup = static_cast<int>(1u << s.layer);
        proxy->m_collisionFilterMask = static_cast<int>(layers.CollisionMask(s.layer));
        // Bullet drops the proxy with its pairs and makes a new one from the group and mask of the
        // old, so both must be written before this call.
        world.refreshBroadphaseProxy(s.body.get());
        Wake(index);
        partners.clear();
        // The tracked pairs are only read here. Those that the new layers forbid report Exit in
        // the next step, when no manifold turns up for them.
        tracker.Partners(index, partners);
        WakePartners();
    }

    Outcome<BodyId> Create(const BodyDesc& d, BulletShape shape) {
        uint32_t index;
        // The slot freed last is reused first. RemoveBody has already raised its generation, so
        // old handles do not match the new body.
        if (!freeSlots.empty()) {
            index = freeSlots.back();
            freeSlots.pop_back();
        } else {
            index = static_cast<uint32_t>(slots.size());
            // Growing the vector moves the slots but not the bodies and shapes, which live on the
            // heap, so Bullet's pointers to them hold.
            slots.emplace_back();
        }
        Fill(index, d, std::move(shape));
        ++bodyCount;
        return Outcome<BodyId>::Success(slots[index].Id(index));
    }

    // A new body in the slot of a live one, under the same handle. The old body leaves the
    // simulation first (its pairs report Exit) and is freed only once the new one exists, so
    // the two never share an address.
    void Rebuild(uint32_t index, const BodyDesc& d, BulletShape shape) {
        BodySlot& s = slots[index];
        if (s.enabled) {
            Withdraw(index);
        }
        std::unique_ptr<btRigidBody> oldBody = std::move(s.body);
        BulletShape oldShape = std::move(s.shape);
        // A default slot resets the recorded motion, the sweep pose and the pair counts, so the
        // new body inherits nothing but the generation.
        BodySlot fresh;
        fresh.generation = s.generation;
        s = std::move(fresh);
        Fill(index, d, std::move(shape));
        // The body goes first, as it still points at oldShape, which is released when the function
        // returns.
        oldBody.reset();
    }

    // Builds the slot's body from a description that DescProblem() accepted.
    void Fill(uint32_t index, const BodyDesc& d, BulletShape shape) {
        BodySlot& s = slots[index];
        // Bullet keeps a plain pointer to the root, so the shape moves into the slot before the
        // body is made.
        s.shape = std::move(shape);
        s.kind = d.kind;
        s.kinematic = d.kinematic;
        s.enabled = d.enabled;
        s.useGravity = d.useGravity;
        s.allowSleep = d.allowSleep;
        s.layer = d.layer;
        s.tag = d.tag;
        s.user = d.user;
        if (d.kind == BodyKind::Rigid) {
            s.mass = d.mass;
            s.shape.described->calculateLocalInertia(d.mass, s.localInertia);
            // With a zero offset the wrapper would change nothing, so the shape stays as it is.
            if (d.centerOfMass && !(*d.centerOfMass == Vec3{})) {
                s.comOffset = ToBt(*d.centerOfMass);
                ShiftCenterOfMass(s.shape, s.comOffset);
            }
            s.sweepExtent = SmallestExtent(*s.shape.root);
        }

        // Every body starts without mass; ApplyMotionType then sets mass and flags, so creation
        // and SetKinematic follow the same rules.
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, s.shape.root);
        // Uses comOffset, which is why the rigid part above has to run first.
        info.m_startWorldTransform = BodyTransform(s, d.pose);
        info.m_friction = d.friction;
        info.m_restitution = d.restitution;
        info.m_linearDamping = d.linearDamping;
        info.m_angularDamping = d.angularDamping;
        s.body = std::make_unique<btRigidBody>(info);
        // This index is how SlotOf gets from a Bullet object back to its slot. It must be set
        // before AddToWorld, where the pair cache may already ask for it.
        s.body->setUserIndex(static_cast<int>(index));
        ApplyMotionType(s);
        if (s.IsDynamic()) {
            s.body->setLinearVelocity(ToBt(d.linearVelocity));
            s.body->setAngularVelocity(ToBt(d.angularVelocity));
            if (d.continuousCollision) {
                // With a smallest edge of 0.2 m, continuous motion starts once the body moves more
                // than 0.1 m in a step, using a sphere of radius 0.08 m whose diameter stays below
                // that edge.
                s.body->setCcdMotionThreshold(s.sweepExtent * 0.5f);
                s.body->setCcdSweptSphereRadius(s.sweepExtent * 0.4f);
            }
        }
        if (s.enabled) {
            AddToWorld(index);
        }
    }

    // Covers the way from the start of the previous step to the start of this one, as Step has
    // already advanced sweepPrev. These are the two poses at which Bullet looked for contacts, so
    // the sweep fills the gap between them.
    void SweepTriggers(const FastMover& mover) {
        const BodySlot& s = slots[mover.slot];
        const btBroadphaseProxy* proxy = s.body->getBroadphaseHandle();
        if (!proxy) {
            return;
        }
        TriggerSweep sweep(slots);
        sweep.m_collisionFilterGroup = proxy->m_collisionFilterGroup;
        sweep.m_collisionFilterMask = proxy->m_collisionFilterMask;
        // Each part is swept by itself because Bullet sweeps convex shapes only. A body without
        // convex parts reports no pass-through.
        for (const ConvexPart& part : s.shape.convexParts) {
            world.convexSweepTest(part.shape, mover.from * part.local, s.sweepPrev * part.local,
                                  sweep);
        }
        // Several parts can hit one trigger. Sorting brings the repeats together for unique and
        // also fixes the order of the reports.
        std::sort(sweep.hits.begin(), sweep.hits.end());
        sweep.hits.erase(std::unique(sweep.hits.begin(), sweep.hits.end()), sweep.hits.end());
        for (uint32_t trigger : sweep.hits) {
            tracker.AddPassThrough(trigger, mover.slot, slots);
        }
    }

    std::vector<BodyId> Overlap(const btCollisionShape& shape, const btTransform& where,
                                uint32_t layerMask, bool includeTriggers) {
        // The probe is never added to the world, so it only has to last for this call and cannot
        // disturb the simulation.
        btCollisionObject probe;
        probe.setCollisionShape(const_cast<btCollisionShape*>(&shape));
        probe.setWorldTransform(where);
        OverlapCollector collector(&probe, layerMask, includeTriggers, slots);
        world.contactTest(&probe, collector);
        // Besides removing repeats, this returns the handles in slot order and not in the order of
        // the broadphase.
        std::sort(collector.found.begin(), collector.found.end());
        collector.found.erase(std::unique(collector.found.begin(), collector.found.end()),
                              collector.found.end());
        return std::move(collector.found);
    }

    RaycastHit MakeHit(const btCollisionObject* object, const btVector3& point,
                       const btVector3& normal, float distance) const {
        RaycastHit hit;
        hit.point = ToKx(point);
        // A normal of length zero is passed on unchanged, as scaling it to unit length would
        // divide by zero.
        hit.normal = ToKx(normal.length2() > 0 ? normal.normalized() : normal);
        hit.distance = distance;
        // An object without a slot leaves the handle null, which RaycastAll relies on when it
        // merges hits.
        if (const int slot = SlotOf(object, slots); slot >= 0) {
            const BodySlot& s = slots[static_cast<size_t>(slot)];
            hit.body = s.Id(static_cast<uint32_t>(slot));
            hit.user = s.user;
        }
        return hit;
    }

    // The ray's end points, or nothing for unusable input.
    std::optional<std::pair<btVector3, btVector3>> RayEnds(Vec3 from, Vec3 direction,
                                                           float& maxDistance) const {
        // The direction need not have unit length: (0, -2, 0) with a distance of 10 is scaled by 5
        // and ends 10 m below the start. One that is too short to give a heading is refused.
        const float length = direction.Length();
        if (!WithinWorld(from) || !IsFinite(direction) || length < 1e-6f ||
            std::isnan(maxDistance) || maxDistance <= 0.0f) {
            return std::nullopt;
        }
        // The shortened distance goes back through the reference, since callers multiply it by the
        // hit fraction. Infinity is accepted and becomes kMaxRayDistance.
        maxDistance = std::min(maxDistance, kMaxRayDistance);
        return std::pair{ToBt(from), ToBt(from + direction * (maxDistance / length))};
    }

    // A null or stale handle gives null, and the query then leaves nobody out.
    const btCollisionObject* IgnoredObject(BodyId ignore) const {
        const BodySlot* s = Find(ignore);
        return s ? s->body.get() : nullptr;
    }
};

PhysicsWorld::PhysicsWorld(LayerTable layers)
    : impl_(std::make_unique<Impl>(std::move(layers))),
      alive_(std::make_shared<PhysicsWorld* const>(this)) {}

// Has to be defined where Impl is complete, because destroying impl_ needs its full type.
PhysicsWorld::~PhysicsWorld() = default;

// Objects added through this reference have no slot: contact events leave them out and ray hits on
// them carry a null handle.
btDiscreteDynamicsWorld& PhysicsWorld::Bullet() { return impl_->world; }

// The pointer lasts until the body is removed or rebuilt; a rebuild keeps the handle but makes a
// new Bullet body.
btRigidBody* PhysicsWorld::BulletBody(BodyId id) {
    BodySlot* s = impl_->Find(id);
    return s ? s->body.get() : nullptr;
}

// A body of another world gives the null handle even if its index fits, because SlotOf also
// compares the pointer.
BodyId PhysicsWorld::BodyOf(const btCollisionObject* object) const {
    const int slot = SlotOf(object, impl_->slots);
    return slot < 0 ? BodyId{}
                    : impl_->slots[static_cast<size_t>(slot)].Id(static_cast<uint32_t>(slot));
}

const LayerTable& PhysicsWorld::Layers() const { return impl_->layers; }

bool PhysicsWorld::SetLayersCollide(int a, int b, bool collide) {
    if (!impl_->layers.SetCollides(a, b, collide)) {
        return false;
    }
    // The proxies hold copies of the old masks, so the bodies in both layers must have theirs
    // written again. This also wakes them and what they touch.
    for (uint32_t i = 0; i < impl_->slots.size(); ++i) {
        const BodySlot& s = impl_->slots[i];
        if (s.InUse() && (s.layer == a || s.layer == b)) {
            impl_->RefreshFilter(i);
        }
    }
    return true;
}

Outcome<BodyId> PhysicsWorld::AddBody(const BodyDesc& desc) {
    // Comes before BuildShape, which expects a description that passed these checks.
    if (const std::string problem = DescProblem(desc); !problem.empty()) {
        return Outcome<BodyId>::Failure(Refusal("AddBody", desc, problem));
    }
    return impl_->Create(desc, BuildShape(desc.shape));
}

Outcome<BodyId> PhysicsWorld::RebuildBody(BodyId id, const BodyDesc& desc) {
    // Both checks come before the old body is touched, so a refused rebuild leaves it as it was.
    if (!impl_->Find(id)) {
        return Outcome<BodyId>::Failure("RebuildBody: the handle names no body of this world");
    }
    if (const std::string problem = DescProblem(desc); !problem.empty()) {
        return Outcome<BodyId>::Failure(Refusal("RebuildBody", desc, problem));
    }
    impl_->Rebuild(id.index - 1, desc, BuildShape(desc.shape));
    return Outcome<BodyId>::Success(id);
}

Outcome<BodyId> PhysicsWorld::AddGroundTiles(const GroundTilesDesc& desc) {
    auto layout = LayoutGroundTiles(desc);
    if (!layout) {
        return Outcome<BodyId>::Failure(layout.error);
    }
    BodyDesc body;
    body.kind = BodyKind::Static;
    // The tiles hang half their thickness below the body's origin: with thickness 2 their centres
    // are at -1 and their tops at 0, so center lies on the surface.
    body.pose.position = desc.center;
    body.friction = desc.friction;
    body.restitution = desc.restitution;
    body.layer = desc.layer;
    body.tag = desc.tag;
    body.user = desc.user;
    body.shape = ShapeDesc::Box(layout.value.tileHalfExtents);  // stands in for validation
    if (const std::string problem = DescProblem(body); !problem.empty()) {
        return Outcome<BodyId>::Failure("ground tiles: " + problem);
    }
    return impl_->Create(body, BuildGroundTiles(layout.value));
}

bool PhysicsWorld::RemoveBody(BodyId id) {
    BodySlot* s = impl_->Find(id);
    if (!s) {
        return false;
    }
    const uint32_t index = id.index - 1;
    if (s->enabled) {
        impl_->Withdraw(index);
    }
    BodySlot fresh;
    // The new generation makes the old handles stale. After the largest value it continues with 1,
    // so a slot never has generation zero.
    fresh.generation = s->generation + 1 == 0 ? 1 : s->generation + 1;
    *s = std::move(fresh);
    impl_->freeSlots.push_back(index);
    --impl_->bodyCount;
    return true;
}

bool PhysicsWorld::IsValid(BodyId id) const { return impl_->Find(id) != nullptr; }

int PhysicsWorld::BodyCount() const { return impl_->bodyCount; }

// An empty optional means that the handle names no live body; the other optional getters answer in
// the same way.
std::optional<BodyKind> PhysicsWorld::Kind(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    return s ? std::optional(s->kind) : std::nullopt;
}

std::optional<int> PhysicsWorld::Layer(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    return s ? std::optional(s->layer) : std::nullopt;
}

bool PhysicsWorld::SetLayer(BodyId id, int layer) {
    BodySlot* s = impl_->Find(id);
    if (!s || !LayerTable::IsValidLayer(layer)) {
        return false;
    }
    // An unchanged layer is passed over, because a refresh would wake the body and its neighbours
    // for nothing.
    if (s->layer != layer) {
        s->layer = layer;
        impl_->RefreshFilter(id.index - 1);
    }
    return true;
}

// An empty view can mean a stale handle as well as an empty tag. The view refers to the string in
// the slot, so copy it before changing the tag, removing the body or adding others.
std::string_view PhysicsWorld::Tag(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    return s ? std::string_view(s->tag) : std::string_view();
}

bool PhysicsWorld::SetTag(BodyId id, std::string tag) {
    BodySlot* s = impl_->Find(id);
    if (!s) {
        return false;
    }
    s->tag = std::move(tag);
    return true;
}

std::optional<uint64_t> PhysicsWorld::User(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    return s ? std::optional(s->user) : std::nullopt;
}

bool PhysicsWorld::SetUser(BodyId id, uint64_t user) {
    BodySlot* s = impl_->Find(id);
    if (!s) {
        return false;
    }
    // A tracked collision takes over the new value in the next step in which it has contact, while
    // a tracked trigger pair keeps the value from its Enter for its Exit.
    s->user = user;
    return true;
}

std::optional<bool> PhysicsWorld::IsEnabled(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    return s ? std::optional(s->enabled) : std::nullopt;
}

bool PhysicsWorld::SetEnabled(BodyId id, bool enabled) {
    BodySlot* s = impl_->Find(id);
    if (!s) {
        return false;
    }
    // AddToWorld expects a body outside the world and Withdraw one inside it, so they run only on
    // a real change. The handle and the settings in the slot survive while the body is disabled.
    if (s->enabled != enabled) {
        const uint32_t index = id.index - 1;
        if (enabled) {
            s->enabled = true;
            impl_->AddToWorld(index);
        } else {
            impl_->Withdraw(index);
            s->enabled = false;
        }
    }
    return true;
}

std::optional<Pose> PhysicsWorld::GetPose(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    return s ? std::optional(Impl::PoseOf(*s)) : std::nullopt;
}

bool PhysicsWorld::SetPose(BodyId id, const Pose& pose) {
    BodySlot* s = impl_->Find(id);
    if (!s || !PoseProblem(pose, "pose").empty()) {
        return false;
    }
    const btTransform t = Impl::BodyTransform(*s, pose);
    s->body->setWorldTransform(t);
    // Step takes the velocity of a kinematic body from the difference between these two
    // transforms. Setting both makes the jump count as a placement and not as a very fast move.
    s->body->setInterpolationWorldTransform(t);
    // Keeps the next step from sweeping the jump and reporting triggers that lie between the old
    // place and the new one.
    s->sweepHasPrev = false;
    if (!s->enabled) {
        return true;
    }
    // Bullet does not refresh the bounds of sleeping and static bodies in a step here, so they
    // would stay at the old place.
    impl_->world.updateSingleAabb(s->body.get());
    const uint32_t index = id.index - 1;
    impl_->Wake(index);
    if (!s->IsDynamic()) {
        // Sleeping bodies next to a moved fixed body would not notice it otherwise.
        impl_->partners.clear();
        impl_->tracker.Partners(index, impl_->partners);
        impl_->WakePartners();
    }
    return true;
}

bool PhysicsWorld::MoveKinematic(BodyId id, const Pose& pose) {
    BodySlot* s = impl_->Find(id);
    if (!s || !s->kinematic || !PoseProblem(pose, "pose").empty()) {
        return false;
    }
    // The interpolation transform stays at the old pose, in contrast to SetPose, so that the move
    // counts as motion: 0.1 m before a step of 0.02 s makes 5 m/s.
    s->body->setWorldTransform(Impl::BodyTransform(*s, pose));
    if (s->enabled) {
        impl_->world.updateSingleAabb(s->body.get());
    }
    return true;
}

// Reads the slot and not Bullet, where a kinematic body has no mass.
std::optional<float> PhysicsWorld::Mass(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    return s && s->kind == BodyKind::Rigid ? std::optional(s->mass) : std::nullopt;
}

bool PhysicsWorld::SetMass(BodyId id, float mass) {
    BodySlot* s = impl_->FindRigid(id);
    if (!s || !std::isfinite(mass) || mass <= 0.0f || mass > kMaxMass) {
        return false;
    }
    s->mass = mass;
    s->shape.described->calculateLocalInertia(mass, s->localInertia);
    // For a kinematic body only the slot changes; ApplyMotionType hands the values to Bullet once
    // it becomes dynamic.
    if (s->IsDynamic()) {
        s->body->setMassProps(mass, s->localInertia);
        s->body->updateInertiaTensor();
        impl_->Wake(id.index - 1);
    }
    return true;
}

std::optional<bool> PhysicsWorld::IsKinematic(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    return s ? std::optional(s->kinematic) : std::nullopt;
}

bool PhysicsWorld::SetKinematic(BodyId id, bool kinematic) {
    BodySlot* s = impl_->FindRigid(id);
    if (!s) {
        return false;
    }
    if (s->kinematic == kinematic) {
        return true;
    }
    // Bullet sorts bodies by motion type when they are added, so the body goes out and back in;
    // its pairs stay tracked and re-form in the next step without spurious reports.
    if (s->enabled) {
        impl_->world.removeRigidBody(s->body.get());
    }
    // Set between taking the body out and adding it again: the pair cache must see the same motion
    // type for a pair on removal as on arrival, and ApplyMotionType reads this flag.
    s->kinematic = kinematic;
    Impl::ApplyMotionType(*s);
    if (s->enabled) {
        impl_->AddToWorld(id.index - 1);
    }
    return true;
}

// Given in world space and for any kind of body. Without an offset it equals the position of the
// pose.
std::optional<Vec3> PhysicsWorld::CenterOfMass(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    return s ? std::optional(ToKx(s->body->getCenterOfMassPosition())) : std::nullopt;
}

std::optional<Vec3> PhysicsWorld::LinearVelocity(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    return s && s->kind == BodyKind::Rigid ? std::optional(ToKx(s->body->getLinearVelocity()))
                                           : std::nullopt;
}

std::optional<Vec3> PhysicsWorld::AngularVelocity(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    return s && s->kind == BodyKind::Rigid ? std::optional(ToKx(s->body->getAngularVelocity()))
                                           : std::nullopt;
}

bool PhysicsWorld::SetLinearVelocity(BodyId id, Vec3 velocity) {
    BodySlot* s = impl_->FindDynamic(id);
    if (!s || !IsFinite(velocity)) {
        return false;
    }
    s->body->setLinearVelocity(ToBt(velocity));
    // A sleeping body would hold the new velocity without moving, so every setter of this kind
    // wakes it.
    impl_->Wake(id.index - 1);
    return true;
}

bool PhysicsWorld::SetAngularVelocity(BodyId id, Vec3 velocity) {
    BodySlot* s = impl_->FindDynamic(id);
    if (!s || !IsFinite(velocity)) {
        return false;
    }
    s->body->setAngularVelocity(ToBt(velocity));
    impl_->Wake(id.index - 1);
    return true;
}

bool PhysicsWorld::ApplyForce(BodyId id, Vec3 force) {
    BodySlot* s = impl_->FindDynamic(id);
    if (!s || !IsFinite(force)) {
        return false;
    }
    // Bullet adds forces up and clears them after the step, so a lasting push needs a call before
    // each one. ApplyForceAt and ApplyTorque work the same way.
    s->body->applyCentralForce(ToBt(force));
    impl_->Wake(id.index - 1);
    return true;
}

bool PhysicsWorld::ApplyForceAt(BodyId id, Vec3 force, Vec3 worldPoint) {
    BodySlot* s = impl_->FindDynamic(id);
    if (!s || !IsFinite(force) || !WithinWorld(worldPoint)) {
        return false;
    }
    // Bullet wants the arm from the centre of mass along world axes: centre (0, 1, 0) and point
    // (0.5, 1, 0) give (0.5, 0, 0).
    s->body->applyForce(ToBt(force), ToBt(worldPoint) - s->body->getCenterOfMassPosition());
    impl_->Wake(id.index - 1);
    return true;
}

bool PhysicsWorld::ApplyImpulse(BodyId id, Vec3 impulse) {
    BodySlot* s = impl_->FindDynamic(id);
    if (!s || !IsFinite(impulse)) {
        return false;
    }
    // Changes the velocity at once by impulse over mass, whatever the step length: 10 N*s on 5 kg
    // adds 2 m/s.
    s->body->applyCentralImpulse(ToBt(impulse));
    impl_->Wake(id.index - 1);
    return true;
}

bool PhysicsWorld::ApplyImpulseAt(BodyId id, Vec3 impulse, Vec3 worldPoint) {
    BodySlot* s = impl_->FindDynamic(id);
    if (!s || !IsFinite(impulse) || !WithinWorld(worldPoint)) {
        return false;
    }
    s->body->applyImpulse(ToBt(impulse), ToBt(worldPoint) - s->body->getCenterOfMassPosition());
    impl_->Wake(id.index - 1);
    return true;
}

bool PhysicsWorld::ApplyTorque(BodyId id, Vec3 torque) {
    BodySlot* s = impl_->FindDynamic(id);
    if (!s || !IsFinite(torque)) {
        return false;
    }
    s->body->applyTorque(ToBt(torque));
    impl_->Wake(id.index - 1);
    return true;
}

std::optional<bool> PhysicsWorld::IsSleeping(BodyId id) const {
    const BodySlot* s = impl_->Find(id);
    if (!s || s->kind != BodyKind::Rigid) {
        return std::nullopt;
    }
    // A kinematic body answers false, as it is not simulated, while static bodies and triggers
    // have no answer at all.
    return s->IsDynamic() && s->body->getActivationState() == ISLAND_SLEEPING;
}

bool PhysicsWorld::Sleep(BodyId id) {
    BodySlot* s = impl_->FindDynamic(id);
    if (!s) {
        return false;
    }
    // Cleared so that the body does not take up its old motion again when something wakes it.
    s->body->setLinearVelocity(btVector3(0, 0, 0));
    s->body->setAngularVelocity(btVector3(0, 0, 0));
    // Forced, because the ordinary setter would leave a body that may not sleep in its
    // DISABLE_DEACTIVATION state.
    s->body->forceActivationState(ISLAND_SLEEPING);
    return true;
}

bool PhysicsWorld::Wake(BodyId id) {
    if (!impl_->FindDynamic(id)) {
        return false;
    }
    impl_->Wake(id.index - 1);
    return true;
}

bool PhysicsWorld::Step(float dt) {
    if (!std::isfinite(dt) || dt <= 0.0f) {
        return false;
    }
    Impl& w = *impl_;
    w.tracker.BeginStep();
    w.fastMovers.clear();

    // Bullet detects contacts at the poses bodies start the step with: remember that motion
    // for impact velocities, and which bodies jumped further than their own size since last time.
    btAlignedObjectArray<btRigidBody*>& moving = w.world.getNonStaticRigidBodies();
    for (int i = 0; i < moving.size(); ++i) {
        btRigidBody* body = moving[i];
        const int index = SlotOf(body, w.slots);
        if (index < 0) {
            continue;
        }
        BodySlot& s = w.slots[static_cast<size_t>(index)];
        const btTransform& now = body->getWorldTransform();
        if (s.kinematic) {
            // A kinematic body is moved by its pose, so its velocity has to be worked out from
            // where it was and where it is now.
            btTransformUtil::calculateVelocity(body->getInterpolationWorldTransform(), now, dt,
                                               s.preLinear, s.preAngular);
        } else {
            s.preLinear = body->getLinearVelocity();
            s.preAngular = body->getAngularVelocity();
            // Bullet wakes a body that Sleep had put to rest with the plain active state, in which
            // it could doze off again.
            if (!s.allowSleep && body->getActivationState() == ACTIVE_TAG) {
                body->forceActivationState(DISABLE_DEACTIVATION);
            }
        }
        s.preCom = now.getOrigin();
        if (s.kind == BodyKind::Rigid) {
            // Only a move longer than the smallest edge is treated as able to skip a trigger. With
            // an edge of 0.2 m, a move of 0.3 m compares 0.09 with 0.04 and is queued; squares
            // avoid the root. There is no earlier pose in the first step or after SetPose.
            if (s.sweepHasPrev && (now.getOrigin() - s.sweepPrev.getOrigin()).length2() >
                                      s.sweepExtent * s.sweepExtent) {
                w.fastMovers.push_back({static_cast<uint32_t>(index), s.sweepPrev});
            }
            // Serves as the end of the sweep in this step and as the start of the one in the next.
            s.sweepPrev = now;
            s.sweepHasPrev = true;
        }
    }

    // Setting the same bounds by force makes the broadphase search for overlaps again, even for
    // bodies that do not move. A queued slot may have been emptied or disabled since, so its body
    // and proxy are checked first.
    for (uint32_t index : w.pairCache.TakeRechecks()) {
        const BodySlot& s = w.slots[index];
        if (btBroadphaseProxy* proxy = s.InUse() ? s.body->getBroadphaseHandle() : nullptr) {
            w.broadphase.setAabbForceUpdate(proxy, proxy->m_aabbMin, proxy->m_aabbMax,
                                            &w.dispatcher);
        }
    }
    // With zero substeps Bullet takes one step of exactly dt and carries no leftover time into the
    // next call.
    w.world.stepSimulation(dt, 0, dt);
    // Bounds as of the new poses, so queries between steps see bodies where they are.
    w.world.updateAabbs();
    ++w.steps;

    w.tracker.Update(w.dispatcher, w.slots);
    // Must follow Update, because AddPassThrough has to know which pairs exist and which ended in
    // this step, and precede EndStep, which sorts its events in with the others.
    for (const Impl::FastMover& mover : w.fastMovers) {
        w.SweepTriggers(mover);
    }
    w.tracker.EndStep();
    return true;
}

uint64_t PhysicsWorld::StepCount() const { return impl_->steps; }

// The span points into the tracker's buffer and holds until the next Step refills it; the same
// goes for CollisionEvents.
std::span<const TriggerEvent> PhysicsWorld::TriggerEvents() const {
    return impl_->tracker.TriggerEvents();
}

std::span<const CollisionEvent> PhysicsWorld::CollisionEvents() const {
    return impl_->tracker.CollisionEvents();
}

std::optional<RaycastHit> PhysicsWorld::Raycast(Vec3 from, Vec3 direction, float maxDistance,
                                                uint32_t layerMask, bool includeTriggers,
                                                BodyId ignore) const {
    const auto ends = impl_->RayEnds(from, direction, maxDistance);
    if (!ends) {
        return std::nullopt;
    }
    ClosestRay ray(ends->first, ends->second, layerMask, includeTriggers,
                   impl_->IgnoredObject(ignore));
    impl_->world.rayTest(ends->first, ends->second, ray);
    if (!ray.hasHit()) {
        return std::nullopt;
    }
    // RayEnds has already shortened maxDistance to the ray's true length, so a fraction of 0.25 on
    // a 40 m ray means 10 m.
    return impl_->MakeHit(ray.m_collisionObject, ray.m_hitPointWorld, ray.m_hitNormalWorld,
                          ray.m_closestHitFraction * maxDistance);
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec3 from, Vec3 direction, float maxDistance,
                                                 uint32_t layerMask, bool includeTriggers,
                                                 BodyId ignore) const {
    std::vector<RaycastHit> hits;
    const auto ends = impl_->RayEnds(from, direction, maxDistance);
    if (!ends) {
        return hits;
    }
    AllRays ray(ends->first, ends->second, layerMask, includeTriggers,
                impl_->IgnoredObject(ignore));
    impl_->world.rayTest(ends->first, ends->second, ray);
    for (int i = 0; i < ray.m_collisionObjects.size(); ++i) {
        hits.push_back(impl_->MakeHit(ray.m_collisionObjects[i], ray.m_hitPointWorld[i],
                                      ray.m_hitNormalWorld[i],
                                      ray.m_hitFractions[i] * maxDistance));
    }
    // A compound reports a hit per part: keep each body's nearest.
    std::sort(hits.begin(), hits.end(), [](const RaycastHit& x, const RaycastHit& y) {
        // Sorting by body and then by distance puts the nearest hit first in each group, which is
        // the one unique keeps. Body 1 at 7 m and 3 m and body 2 at 5 m end up as 3 m and 5 m.
        return std::tie(x.body, x.distance) < std::tie(y.body, y.distance);
    });
    hits.erase(std::unique(hits.begin(), hits.end(),
                           [](const RaycastHit& x, const RaycastHit& y) {
                               // Null handles stand for objects without a slot, which may well be
                               // different ones, so their hits are never merged.
                               return !x.body.IsNull() && x.body == y.body;
                           }),
               hits.end());
    // The grouping left the hits in handle order; callers get them from near to far.
    std::sort(hits.begin(), hits.end(),
              [](const RaycastHit& x, const RaycastHit& y) { return x.distance < y.distance; });
    return hits;
}

std::vector<BodyId> PhysicsWorld::OverlapSphere(Vec3 center, float radius, uint32_t layerMask,
                                                bool includeTriggers) const {
    if (!WithinWorld(center) || !std::isfinite(radius) || radius <= 0.0f ||
        radius > kMaxRayDistance) {
        return {};
    }
    const btSphereShape sphere(radius);
    return impl_->Overlap(sphere, btTransform(btQuaternion::getIdentity(), ToBt(center)), layerMask,
                          includeTriggers);
}

std::vector<BodyId> PhysicsWorld::OverlapBox(Vec3 center, Vec3 halfExtents, Quat rotation,
                                             uint32_t layerMask, bool includeTriggers) const {
    const Vec3 h = halfExtents;
    if (!WithinWorld(center) || !IsUsableRotation(rotation) || !IsFinite(h) || h.x <= 0 ||
        h.y <= 0 || h.z <= 0 || std::max({h.x, h.y, h.z}) > kMaxRayDistance) {
        return {};
    }
    btBoxShape box(ToBt(h));
    // Follows the same rule as MakeBox: a thin probe gets a smaller margin, so the box inside it
    // keeps a positive size.
    box.setMargin(std::min(box.getMargin(), std::min({h.x, h.y, h.z}) * 0.5f));
    return impl_->Overlap(box, btTransform(ToBt(rotation.Normalized()), ToBt(center)), layerMask,
                          includeTriggers);
}

}  // namespace kx
