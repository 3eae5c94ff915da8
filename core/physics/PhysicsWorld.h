#pragma once
// The game's physics world on Bullet: bodies behind generational handles, layers, one fixed step
// at a time, trigger and collision reports buffered per step, and queries.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/LayerTable.h"
#include "core/base/Math.h"
#include "core/base/Outcome.h"
#include "core/physics/BodyDesc.h"
#include "core/physics/BodyId.h"
#include "core/physics/GroundTiles.h"
#include "core/physics/PhysicsEvents.h"
#include "core/physics/RaycastHit.h"

class btDiscreteDynamicsWorld;
class btRigidBody;
class btCollisionObject;

namespace kx {

class PhysicsWorld;

/// Names a world without keeping it alive: Get() reads null once the world is gone (a scene's
/// world goes with its scene), as a stale BodyId reads empty.
class PhysicsWorldRef {
public:
    PhysicsWorldRef() = default;
    PhysicsWorld* Get() const {
        const auto world = world_.lock();
        return world ? *world : nullptr;
    }

private:
    friend class PhysicsWorld;
    explicit PhysicsWorldRef(std::weak_ptr<PhysicsWorld* const> world) : world_(std::move(world)) {}
    std::weak_ptr<PhysicsWorld* const> world_;
};

/// Every call taking a BodyId validates it: a null or stale handle makes setters return false and
/// getters return an empty value, never touching another body.
///
/// Trigger reports: Enter when a collider starts overlapping a trigger, Exit when it stops, when
/// either body is removed or disabled, or when their layers stop colliding. Compound bodies count
/// once. A rigid body moving more than its own smallest size in one step is also swept against
/// the triggers it passed, so it reports Enter and Exit (in that step) even for a volume it jumped
/// over; moving triggers are not swept. Triggers do not report other triggers, and a static
/// trigger does not report static colliders.
///
/// Collision reports: Enter for a newly touching pair, Stay while it touches and either body is
/// awake, Exit when it separates or a body leaves. Reports describe the contacts Bullet found at
/// the start of the step they belong to, and come out once per pair.
///
/// A moving body (simulated, kinematic or a moving trigger) takes part in at most
/// kMaxMovingPairs overlapping pairs with other moving bodies at once; further ones are ignored
/// until one of its pairs ends. Play never comes near it; a heap of bodies spawned at one point
/// does, and then costs memory in proportion to its size rather than its square.
class PhysicsWorld {
public:
    static constexpr float kGravity = -9.81f;
    /// Queries clamp longer (or infinite) rays to this length, m.
    static constexpr float kMaxRayDistance = 100000.0f;
    static constexpr int kMaxMovingPairs = 32;

    explicit PhysicsWorld(LayerTable layers = LayerTable());
    ~PhysicsWorld();
    // Bullet keeps pointers into the world, so it stays where it was built.
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    /// A reference for those that outlive this world or may (a car's driving physics).
    PhysicsWorldRef Ref() const { return PhysicsWorldRef(alive_); }
    /// The Bullet world, for actions such as btRaycastVehicle. Do not add or remove bodies there.
    btDiscreteDynamicsWorld& Bullet();
    /// Bullet's rigid body behind a handle (a vehicle's chassis); null for a stale handle.
    btRigidBody* BulletBody(BodyId id);
    /// The handle of a Bullet object created by this world; null for anything else.
    BodyId BodyOf(const btCollisionObject* object) const;

    const LayerTable& Layers() const;
    /// Changes the collision matrix at run time; overlapping pairs that stop colliding exit.
    bool SetLayersCollide(int a, int b, bool collide);

    // Bodies -------------------------------------------------------------------------------------

    /// Creates a body; an unusable description is refused with the field that is wrong.
    Outcome<BodyId> AddBody(const BodyDesc& desc);
    /// Replaces the body behind `id` with one built from `desc`, keeping the handle, so whoever
    /// holds it (a car's driving physics) goes on with the new body. The old body's pairs report
    /// Exit and the new one's Enter, as for a removal and an add. Refused like AddBody, and for
    /// a stale handle, leaving the old body as it was.
    Outcome<BodyId> RebuildBody(BodyId id, const BodyDesc& desc);
    /// Creates a flat static ground of box tiles with its top surface at desc.center.
    Outcome<BodyId> AddGroundTiles(const GroundTilesDesc& desc);
    /// Removes a body; its overlaps and contacts report Exit with the next step. False if stale.
    bool RemoveBody(BodyId id);
    bool IsValid(BodyId id) const;
    int BodyCount() const;

    std::optional<BodyKind> Kind(BodyId id) const;
    std::optional<int> Layer(BodyId id) const;
    bool SetLayer(BodyId id, int layer);
    /// The body's tag; empty for a stale handle.
    std::string_view Tag(BodyId id) const;
    bool SetTag(BodyId id, std::string tag);
    std::optional<uint64_t> User(BodyId id) const;
    bool SetUser(BodyId id, uint64_t user);
    /// A disabled body keeps its state but takes no part in the simulation or queries.
    std::optional<bool> IsEnabled(BodyId id) const;
    bool SetEnabled(BodyId id, bool enabled);

    std::optional<Pose> GetPose(BodyId id) const;
    /// Teleports: no velocity from the jump and no trigger sweep along it. Wakes the body.
    bool SetPose(BodyId id, const Pose& pose);
    /// Moves a kinematic body or moving trigger to `pose` during the next step, so it pushes
    /// what lies in the way and reports the velocity of that motion.
    bool MoveKinematic(BodyId id, const Pose& pose);

    // Rigid bodies (false or empty for static colliders and triggers) ----------------------------

    std::optional<float> Mass(BodyId id) const;
    /// kg, positive.
    bool SetMass(BodyId id, float mass);
    std::optional<bool> IsKinematic(BodyId id) const;
    /// Switches between simulated and kinematic; either way the body starts from rest.
    bool SetKinematic(BodyId id, bool kinematic);
    /// World position of the centre of mass.
    std::optional<Vec3> CenterOfMass(BodyId id) const;
    /// m/s of the centre of mass.
    std::optional<Vec3> LinearVelocity(BodyId id) const;
    /// rad/s.
    std::optional<Vec3> AngularVelocity(BodyId id) const;
    /// Dynamic bodies only; kinematic bodies move with MoveKinematic.
    bool SetLinearVelocity(BodyId id, Vec3 velocity);
    bool SetAngularVelocity(BodyId id, Vec3 velocity);
    /// N, acting through the centre of mass during the next step only.
    bool ApplyForce(BodyId id, Vec3 force);
    /// N at a world point, which also turns the body.
    bool ApplyForceAt(BodyId id, Vec3 force, Vec3 worldPoint);
    /// N*s, changes the velocity at once.
    bool ApplyImpulse(BodyId id, Vec3 impulse);
    bool ApplyImpulseAt(BodyId id, Vec3 impulse, Vec3 worldPoint);
    /// N*m, during the next step only.
    bool ApplyTorque(BodyId id, Vec3 torque);
    std::optional<bool> IsSleeping(BodyId id) const;
    /// Puts a dynamic body to sleep with zero velocity; touching an awake body wakes it again.
    bool Sleep(BodyId id);
    bool Wake(BodyId id);

    // Stepping -----------------------------------------------------------------------------------

    /// Advances exactly one fixed step of dt seconds (0.02 in the game) and collects the step's
    /// reports. False, doing nothing, unless dt is positive and finite.
    bool Step(float dt);
    /// Steps taken so far.
    uint64_t StepCount() const;
    /// Reports of the last Step; valid until the next one.
    std::span<const TriggerEvent> TriggerEvents() const;
    std::span<const CollisionEvent> CollisionEvents() const;

    // Queries ------------------------------------------------------------------------------------

    /// Nearest hit along the ray within maxDistance on the layers in layerMask, skipping `ignore`
    /// (a car's own chassis). Empty for a zero direction or a distance that is not positive.
    std::optional<RaycastHit> Raycast(Vec3 from, Vec3 direction, float maxDistance,
                                      uint32_t layerMask = kDefaultRaycastLayers,
                                      bool includeTriggers = false, BodyId ignore = {}) const;
    /// Every body the ray hits, nearest first, one hit per body.
    std::vector<RaycastHit> RaycastAll(Vec3 from, Vec3 direction, float maxDistance,
                                       uint32_t layerMask = kDefaultRaycastLayers,
                                       bool includeTriggers = false, BodyId ignore = {}) const;
    /// Bodies on layerMask that overlap the sphere, in handle order.
    std::vector<BodyId> OverlapSphere(Vec3 center, float radius, uint32_t layerMask = kAllLayers,
                                      bool includeTriggers = false) const;
    /// Bodies on layerMask that overlap the box, in handle order.
    std::vector<BodyId> OverlapBox(Vec3 center, Vec3 halfExtents, Quat rotation,
                                   uint32_t layerMask = kAllLayers,
                                   bool includeTriggers = false) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    // Declared last, so it goes first: references read null before anything else goes.
    std::shared_ptr<PhysicsWorld* const> alive_;
};

}  // namespace kx
