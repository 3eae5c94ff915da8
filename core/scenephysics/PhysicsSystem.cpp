/*
 * Keeps one physics world per scene in step with the scene's components. MarkDirty and Remove
 * queue work in dirty_; Sync turns the queue into bodies through Build and pushes moved poses into
 * the worlds. Step syncs, simulates, writes the results back to the objects and lets Deliver call
 * the contact hooks. entries_ ties a component's id to its body, its world and the object pose
 * last seen, and the same id travels in the body's user value so that reports find their way back.
 */
#include "core/scenephysics/PhysicsSystem.h"

#include <algorithm>

#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsContacts.h"
#include "core/scenephysics/Rigidbody.h"

namespace kx {

namespace {

// Scaled but not rotated: the result is still in the object's own axes.
Vec3 ScaledCenter(const Collider& c) { return Scale(c.center, c.Owner().LossyScale()); }

bool PosesDiffer(Vec3 a, Quat qa, Vec3 b, Quat qb) {
    // The first limit is a squared length, so a move counts beyond 1e-6 units. The second is the
    // sum of the four component differences.
    return (a - b).LengthSquared() > 1e-12f || std::fabs(qa.x - qb.x) + std::fabs(qa.y - qb.y) +
                                                       std::fabs(qa.z - qb.z) +
                                                       std::fabs(qa.w - qb.w) >
                                                   1e-7f;
}

}  // namespace

PhysicsSystem::PhysicsSystem(Game& game) : game_(game) {
    // The lambda captures `this`, so the system must stay at its address while the hook is
    // connected.
    fixedStepHook_ = game.OnFixedStepSystems().Connect([this](float dt) { Step(dt); });
}

PhysicsSystem::~PhysicsSystem() = default;

const LayerTable& PhysicsSystem::Layers() const { return game_.Layers(); }

PhysicsWorld& PhysicsSystem::WorldOf(Scene& scene) {
    // A new key starts with a null pointer, so the world is made on first use. The key is the
    // scene's address; Sync drops the world once that scene is no longer loaded.
    auto& w = worlds_[&scene];
    if (!w) w = std::make_unique<PhysicsWorld>(game_.Layers());
    return *w;
}

PhysicsWorld* PhysicsSystem::ActiveWorld() {
    Scene* s = game_.Scenes().ActiveScene();
    return s ? &WorldOf(*s) : nullptr;
}

void PhysicsSystem::MarkDirty(Component& c) {
    // A collider under a rigid body is part of that body's shape.
    if (auto* col = dynamic_cast<Collider*>(&c); col && !col->isTrigger) {
        if (Rigidbody* rb = col->AttachedRigidbody()) {
            // Frees the body the collider may have had while it stood alone. Remove can queue the
            // same rigid body as the next line does; Sync filters out duplicates.
            Remove(*col);
            dirty_.emplace_back(rb);
            return;
        }
    }
    dirty_.emplace_back(&c);
}

void PhysicsSystem::Remove(Component& c) {
    // The body goes at once, while the rebuilding of whatever depended on it waits for the next
    // Sync.
    Drop(c.Id());
    if (auto* col = dynamic_cast<Collider*>(&c); col && !col->isTrigger) {
        // Removing a part reshapes its rigid body.
        if (Rigidbody* rb = col->Owner().GetComponentInParent<Rigidbody>();
            rb && rb->IsActiveAndEnabled())
            dirty_.emplace_back(rb);
    }
    if (dynamic_cast<Rigidbody*>(&c)) {
        // Its colliders stand alone now.
        std::vector<Collider*> cols;
        // Build asks AttachedRigidbody again for each of these, so a collider that has another
        // active Rigidbody above it is handed to that one instead.
        c.Owner().GetComponentsInChildren<Collider>(cols);
        for (Collider* col : cols)
            if (col->IsActiveAndEnabled()) dirty_.emplace_back(col);
    }
}

void PhysicsSystem::Drop(ObjectId id) {
    auto it = entries_.find(id);
    // An id without an entry is ignored, so callers can drop without checking first.
    if (it == entries_.end()) return;
    if (it->second.world) it->second.world->RemoveBody(it->second.body);
    entries_.erase(it);
}

BodyId PhysicsSystem::BodyOf(const Component& c) const {
    auto it = entries_.find(c.Id());
    // The default id also comes back for a collider that is part of a rigid body, and for a
    // component still waiting in the queue for its first build.
    return it == entries_.end() ? BodyId{} : it->second.body;
}

PhysicsWorld* PhysicsSystem::WorldOfBody(const Component& c) const {
    auto it = entries_.find(c.Id());
    return it == entries_.end() ? nullptr : it->second.world;
}

Component* PhysicsSystem::Owner(uint64_t user) const {
    // The user value is a packed id, not a pointer, so a report can outlive its component. Callers
    // must handle null.
    return dynamic_cast<Component*>(game_.Objects().Get(ObjectId::FromPacked(user)));
}

void PhysicsSystem::Build(Component& c) {
    // Anything that should no longer be in a world loses its body here, so queueing a component
    // that has since been disabled is harmless.
    if (!c.IsActiveAndEnabled() || c.IsDestroying()) return Drop(c.Id());
    GameObject& o = c.Owner();
    Scene* scene = o.GetScene();
    if (!scene) return Drop(c.Id());
    PhysicsWorld& world = WorldOf(*scene);
    Entry e;
    // The entry keeps the object's own pose, without the collider's centre, because Sync compares
    // it with the object's pose later.
    e.owner = &c;
    e.world = &world;
    e.lastPosition = o.Position();
    e.lastRotation = o.Rotation();
    BodyDesc d;
    d.pose = {e.lastPosition, e.lastRotation};
    d.layer = o.Layer();
    d.tag = o.Tag();
    d.user = c.Id().Packed();
    const std::string where = o.Path() + " (" + std::string(c.TypeName()) + ")";

    if (auto* rb = dynamic_cast<Rigidbody*>(&c)) {
        std::vector<Collider*> cols;
        o.GetComponentsInChildren<Collider>(cols);
        std::vector<ShapeChild> parts;
        float friction = 0.5f, restitution = 0;
        const Quat inv = e.lastRotation.Inverse();
        for (Collider* col : cols) {
            // Triggers keep bodies of their own, and a collider under a nested active Rigidbody
            // belongs to that one.
            if (!col->IsActiveAndEnabled() || col->isTrigger || col->AttachedRigidbody() != rb)
                continue;
            // The collider may still have a standalone body from before; left in place, it would
            // be in the world twice.
            Drop(col->Id());
            GameObject& co = col->Owner();
            const Quat relRot = (inv * co.Rotation()).Normalized();
            // Position in the body's frame. With the body at (10, 0, 0), a child at (12, 0, 0), no
            // rotation, unit scale and center (0, 1, 0), the part sits at (2, 1, 0).
            const Vec3 relPos =
                inv * (co.Position() - e.lastPosition) + relRot * ScaledCenter(*col);
            parts.push_back({col->Shape(co.LossyScale()), relPos, relRot});
            // The body has a single friction and restitution: the last part taken sets both, and
            // without parts 0.5 and 0 stay.
            friction = col->friction;
            restitution = col->restitution;
        }
        // A body without colliders still falls; give it a small core.
        d.shape = parts.empty() ? ShapeDesc::Sphere(0.05f) : ShapeDesc::Compound(std::move(parts));
        d.kind = BodyKind::Rigid;
        d.mass = rb->mass;
        d.kinematic = rb->isKinematic;
        if (rb->useCenterOfMass) d.centerOfMass = rb->centerOfMass;
        d.linearDamping = rb->drag;
        d.angularDamping = rb->angularDrag;
        d.useGravity = rb->useGravity;
        d.allowSleep = rb->allowSleep;
        d.continuousCollision = rb->continuousCollision;
        d.friction = friction;
        d.restitution = restitution;
        // `dynamic` marks a body whose pose the simulation decides: Step copies it to the object.
        // A kinematic one goes the other way, from the object to the body.
        e.dynamic = !rb->isKinematic;
        e.follows = true;
        e.kinematic = rb->isKinematic;
    } else if (auto* col = dynamic_cast<Collider*>(&c)) {
        Rigidbody* carrier = col->AttachedRigidbody();
        // A solid part has no body of its own. The carrier is queued instead and built in a later
        // round of Sync.
        if (carrier && !col->isTrigger) {
            Drop(c.Id());
            dirty_.emplace_back(carrier);
            return;
        }
        d.friction = col->friction;
        d.restitution = col->restitution;
        // Solid ground is added as tiles and skips the rebuild in place below. A ground set as
        // trigger takes the ordinary path with the box from Shape.
        if (auto* g = dynamic_cast<GroundCollider*>(col); g && !col->isTrigger) {
            GroundTilesDesc gd;
            gd.center = e.lastPosition + ScaledCenter(*col);
            gd.sizeX = g->size.x;
            gd.sizeZ = g->size.y;
            gd.tileSize = g->tileSize;
            gd.thickness = g->thickness;
            gd.friction = col->friction;
            gd.restitution = col->restitution;
            gd.layer = d.layer;
            gd.tag = d.tag;
            gd.user = d.user;
            // The old entry must go first, because emplace leaves an existing key untouched. If
            // the tiles are then refused, the ground is left without a body.
            Drop(c.Id());
            auto made = world.AddGroundTiles(gd);
            if (!made) {
                game_.ReportError("physics: " + where + ": " + made.error);
                return;
            }
            e.body = made.value;
            entries_.emplace(c.Id(), e);
            return;
        }
        d.shape = col->Shape(o.LossyScale());
        // The body sits at the shape's centre, not at the object's origin: an unrotated object at
        // (0, 5, 0) with scale (1, 2, 1) and center (0, 1, 0) gets its body at (0, 7, 0). Sync
        // must apply the same offset when the object moves.
        d.pose.position = e.lastPosition + e.lastRotation * ScaledCenter(*col);
        d.kind = col->isTrigger ? BodyKind::Trigger : BodyKind::Static;
        // A trigger carried by a rigid body moves with it.
        d.kinematic = col->isTrigger && carrier != nullptr;
        e.follows = true;
        e.kinematic = d.kinematic;
    } else {
        return Drop(c.Id());
    }
    Outcome<BodyId> made;
    auto old = entries_.find(c.Id());
    // An object that moved to another scene fails the world test; the other branch then frees the
    // body in the old world and adds one with a new handle.
    if (old != entries_.end() && old->second.world == &world && world.IsValid(old->second.body)) {
        // Rebuilt under the same handle, so whoever holds it (a car) goes on with the new body,
        // and a moving body keeps its motion.
        const BodyId id = old->second.body;
        // Motion carries over only if the body was simulated before and still is; one that
        // switches to or from kinematic does not take over its old velocities.
        if (old->second.dynamic && e.dynamic) {
            d.linearVelocity = world.LinearVelocity(id).value_or(Vec3{});
            d.angularVelocity = world.AngularVelocity(id).value_or(Vec3{});
        }
        made = world.RebuildBody(id, d);
    } else {
        Drop(c.Id());
        made = world.AddBody(d);
    }
    // A refused description leaves the component without a body, even if it had one before.
    // Nothing is queued here, so there is no new attempt until something marks it dirty again.
    if (!made) {
        Drop(c.Id());
        game_.ReportError("physics: " + where + ": " + made.error);
        return;
    }
    e.body = made.value;
    // After a rebuild in place the old entry still exists, so it has to be overwritten.
    entries_.insert_or_assign(c.Id(), e);
}

void PhysicsSystem::Sync() {
    // Worlds of scenes that are gone. Bodies of objects that moved to a scene still loaded
    // (DontDestroyOnLoad) are built again there.
    const auto loaded = game_.Scenes().LoadedScenes();
    // This comes before the building below, so that components queued from a lost world get their
    // new body in the same call.
    for (auto it = worlds_.begin(); it != worlds_.end();) {
        const bool alive = std::find(loaded.begin(), loaded.end(), it->first) != loaded.end();
        if (alive) {
            ++it;
            continue;
        }
        for (auto en = entries_.begin(); en != entries_.end();) {
            // Entries hold a plain pointer to their world, so they must be erased before it is.
            // The bodies need no separate removal, as they go with the world.
            if (en->second.world != it->second.get()) {
                ++en;
                continue;
            }
            if (Component* c = en->second.owner.Get(); c && c->Owner().GetScene() != it->first)
                dirty_.emplace_back(c);
            en = entries_.erase(en);
        }
        it = worlds_.erase(it);
    }
    // Building may queue more (a collider handing itself to its rigid body).
    for (int round = 0; round < 4 && !dirty_.empty(); ++round) {
        // Build appends to dirty_, so the queue is moved out before the loop. A collider queued
        // before its Rigidbody was enabled passes it on in one round and the body is built in the
        // next; whatever is left after four rounds waits for the next Sync.
        std::vector<Ref<Component>> work = std::move(dirty_);
        dirty_.clear();
        // Drops components that are gone and repeats: ten colliders enabled under one body queue
        // it ten times, yet it is built once per round.
        std::vector<Component*> unique;
        for (auto& r : work)
            if (Component* c = r.Get();
                c && std::find(unique.begin(), unique.end(), c) == unique.end())
                unique.push_back(c);
        for (Component* c : unique) Build(*c);
    }
    for (auto& [id, e] : entries_) {
        Component* c = e.owner.Get();
        if (!c || !e.follows) continue;
        GameObject& o = c->Owner();
        Vec3 p = o.Position();
        const Quat q = o.Rotation();
        // Step stores the pose it wrote, so a simulated body gets past this test only when
        // something else moved its object.
        if (!PosesDiffer(p, q, e.lastPosition, e.lastRotation)) continue;
        e.lastPosition = p;
        e.lastRotation = q;
        // Added after the object's pose was stored: the entry remembers the object, while the
        // world needs the shape's centre. A Rigidbody needs no offset because its parts already
        // contain theirs.
        if (auto* col = dynamic_cast<Collider*>(c)) p = p + q * ScaledCenter(*col);
        if (e.kinematic)
            e.world->MoveKinematic(e.body, {p, q});
        else
            e.world->SetPose(e.body, {p, q});
    }
}

void PhysicsSystem::Step(float dt) {
    // Components enabled or moved since the last step must be in the worlds before they are
    // simulated.
    Sync();
    for (auto& [scene, world] : worlds_) world->Step(dt);
    // Simulated bodies move their objects.
    for (auto& [id, e] : entries_) {
        Component* c = e.owner.Get();
        if (!c || !e.dynamic) continue;
        auto pose = e.world->GetPose(e.body);
        if (!pose) continue;
        c->Owner().SetPosition(pose->position);
        c->Owner().SetRotation(pose->rotation);
        // Read back from the object rather than from `pose`, since conversion through a parent can
        // round the values and the next Sync would take the difference for a move.
        e.lastPosition = c->Owner().Position();
        e.lastRotation = c->Owner().Rotation();
    }
    // Last, so that the hooks see objects already at their new poses.
    Deliver();
}

// Calls the trigger hooks first, then the collision hooks. Hooks may destroy or disable things, so
// receivers are held as Refs and tested again right before each call.
void PhysicsSystem::Deliver() {
    struct Side {
        Ref<GameObject> object;
        std::vector<Ref<Component>> comps;
    };
    auto sideOf = [](GameObject* o) {
        Side s;
        if (!o) return s;
        s.object = o;
        // A copy of the list, so a hook that adds or removes components does not disturb the loop
        // running over it.
        for (const auto& c : o->Components()) s.comps.emplace_back(c.get());
        return s;
    };
    auto colliderOf = [](Component* c) -> Collider* {
        if (auto* col = dynamic_cast<Collider*>(c)) return col;
        // The user value names the whole body, not the part touched, so a collider found under it
        // stands in for it.
        if (auto* rb = dynamic_cast<Rigidbody*>(c))
            return rb->Owner().GetComponentInChildren<Collider>(true);
        return nullptr;
    };
    auto rigidOf = [](Component* c) -> Rigidbody* {
        if (auto* rb = dynamic_cast<Rigidbody*>(c)) return rb;
        // A trigger carried by a rigid body has its own body but still reports its carrier.
        if (auto* col = dynamic_cast<Collider*>(c)) return col->AttachedRigidbody();
        return nullptr;
    };
    // Copy the reports first: a handler may remove bodies or load a scene.
    std::vector<TriggerEvent> triggers;
    std::vector<CollisionEvent> collisions;
    for (auto& [scene, world] : worlds_) {
        auto t = world->TriggerEvents();
        triggers.insert(triggers.end(), t.begin(), t.end());
        auto c = world->CollisionEvents();
        collisions.insert(collisions.end(), c.begin(), c.end());
    }
    // Leaving comes before entering, so a body rebuilt in place is never counted twice.
    std::stable_partition(triggers.begin(), triggers.end(),
                          [](const TriggerEvent& e) { return e.kind == TriggerEvent::Kind::Exit; });
    for (const TriggerEvent& ev : triggers) {
        // Looked up event by event, because a hook of an earlier event may have destroyed either
        // side; the other side is still told, with null pointers and the id.
        Component* trig = Owner(ev.triggerUser);
        Component* other = Owner(ev.otherUser);
        auto* trigCol = dynamic_cast<Collider*>(trig);
        const bool enter = ev.kind == TriggerEvent::Kind::Enter;
        // The trigger's object hears who came; the other object hears which trigger.
        TriggerContact toTrigger{trigCol, colliderOf(other), other ? &other->Owner() : nullptr,
                                 rigidOf(other), ObjectId::FromPacked(ev.otherUser)};
        TriggerContact toOther{trigCol, trigCol, trig ? &trig->Owner() : nullptr, rigidOf(trig),
                               ObjectId::FromPacked(ev.triggerUser)};
        Side a = sideOf(trig ? &trig->Owner() : nullptr);
        Side b = sideOf(other ? &other->Owner() : nullptr);
        for (auto& r : a.comps)
            if (Component* c = r.Get(); c && c->IsActiveAndEnabled())
                game_.Guard(*c, enter ? "OnTriggerEnter" : "OnTriggerExit", [&] {
                    enter ? c->OnTriggerEnter(toTrigger) : c->OnTriggerExit(toTrigger);
                });
        // With both on one object, its components have already heard of this event in the loop
        // above.
        if (b.object.Get() == a.object.Get()) continue;
        for (auto& r : b.comps)
            if (Component* c = r.Get(); c && c->IsActiveAndEnabled())
                game_.Guard(*c, enter ? "OnTriggerEnter" : "OnTriggerExit", [&] {
                    enter ? c->OnTriggerEnter(toOther) : c->OnTriggerExit(toOther);
                });
    }
    for (const CollisionEvent& ev : collisions) {
        Component* ca = Owner(ev.aUser);
        Component* cb = Owner(ev.bUser);
        auto view = [&](const CollisionEvent& e, Component* other) {
            Collision c;
            // Without the other component its pointers stay null, but velocity, impulse and
            // contacts are still filled in.
            if (other) {
                c.otherObject = &other->Owner();
                c.otherCollider = colliderOf(other);
                c.otherRigidbody = rigidOf(other);
                c.otherLayer = other->Owner().Layer();
                c.otherTag = other->Owner().Tag();
            }
            c.relativeVelocity = e.relativeVelocity;
            c.impulse = e.impulse;
            c.contacts.assign(e.Contacts().begin(), e.Contacts().end());
            return c;
        };
        const Collision forA = view(ev, cb);
        // The event is turned to b's side, so that relative velocity and normals follow the
        // convention of Collision for this receiver too.
        const Collision forB = view(ev.ViewedFrom(ev.b), ca);
        auto call = [&](Component* c, const Collision& col) {
            switch (ev.kind) {
                case CollisionEvent::Kind::Enter:
                    game_.Guard(*c, "OnCollisionEnter", [&] { c->OnCollisionEnter(col); });
                    break;
                case CollisionEvent::Kind::Stay:
                    game_.Guard(*c, "OnCollisionStay", [&] { c->OnCollisionStay(col); });
                    break;
                case CollisionEvent::Kind::Exit:
                    game_.Guard(*c, "OnCollisionExit", [&] { c->OnCollisionExit(col); });
                    break;
            }
        };
        // Both sides are captured before the first hook runs, so b's components are still told
        // when a hook on a's side destroys a.
        Side a = sideOf(ca ? &ca->Owner() : nullptr);
        Side b = sideOf(cb ? &cb->Owner() : nullptr);
        for (auto& r : a.comps)
            if (Component* c = r.Get(); c && c->IsActiveAndEnabled()) call(c, forA);
        for (auto& r : b.comps)
            if (Component* c = r.Get(); c && c->IsActiveAndEnabled()) call(c, forB);
    }
}

std::optional<PhysicsRayHit> PhysicsSystem::Raycast(Vec3 from, Vec3 direction, float maxDistance,
                                                    uint32_t layerMask, bool includeTriggers) {
    // Without this, an object moved or enabled since the last step would be missed or hit at its
    // old place.
    Sync();
    // Only the active scene is searched; bodies in other loaded scenes are not hit.
    PhysicsWorld* w = ActiveWorld();
    if (!w) return std::nullopt;
    auto hit = w->Raycast(from, direction, maxDistance, layerMask, includeTriggers);
    if (!hit) return std::nullopt;
    PhysicsRayHit out;
    out.point = hit->point;
    out.normal = hit->normal;
    out.distance = hit->distance;
    // If the owner is gone, the hit is still returned with its point, normal and distance.
    if (Component* c = Owner(hit->user)) {
        out.object = &c->Owner();
        out.collider = dynamic_cast<Collider*>(c);
        out.rigidbody = dynamic_cast<Rigidbody*>(c);
        // A hit on a rigid body names only the body, so this is a collider found under it, not
        // necessarily the part that was struck.
        if (!out.collider && out.rigidbody)
            out.collider = out.object->GetComponentInChildren<Collider>(true);
    }
    return out;
}

}  // namespace kx
