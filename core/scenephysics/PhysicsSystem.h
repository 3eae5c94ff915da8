#pragma once
// Keeps one physics world per loaded scene in step with the objects: builds bodies for enabled
// colliders and rigid bodies, follows objects that the game moves, steps the worlds in the fixed
// step, writes simulated poses back and delivers trigger and collision reports to components.
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/physics/PhysicsWorld.h"
#include "core/runtime/Connection.h"
#include "core/runtime/Ref.h"

namespace kx {

class Game;
class Scene;
class Component;
class Collider;
class Rigidbody;
class GameObject;

struct PhysicsRayHit {
    Vec3 point;
    Vec3 normal;
    float distance = 0;
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;
    GameObject* object = nullptr;  ///< the object that owns the body that was hit
};

class PhysicsSystem {
public:
    explicit PhysicsSystem(Game& game);
    ~PhysicsSystem();
    PhysicsSystem(const PhysicsSystem&) = delete;
    PhysicsSystem& operator=(const PhysicsSystem&) = delete;

    const LayerTable& Layers() const;
    /// The world of `scene` (made on first use).
    PhysicsWorld& WorldOf(Scene& scene);
    /// The world of the active scene, or null when no scene is loaded.
    PhysicsWorld* ActiveWorld();

    /// A collider or rigid body was enabled or changed: (re)build its body before the next use.
    void MarkDirty(Component& c);
    /// A collider or rigid body was disabled or is going: remove its body.
    void Remove(Component& c);
    /// The body of a Rigidbody or of a standalone Collider, and the world it lives in.
    BodyId BodyOf(const Component& c) const;
    PhysicsWorld* WorldOfBody(const Component& c) const;
    /// Build what is pending and push moved objects into the worlds.
    void Sync();

    /// Nearest hit in the active scene's world, with the component that owns the body.
    std::optional<PhysicsRayHit> Raycast(Vec3 from, Vec3 direction, float maxDistance,
                                         uint32_t layerMask = kDefaultRaycastLayers,
                                         bool includeTriggers = false);

private:
    struct Entry {
        Ref<Component> owner;
        PhysicsWorld* world = nullptr;
        BodyId body;
        bool dynamic = false;    // simulated: pose flows from the world to the object
        bool follows = false;    // moved by the game: pose flows from the object to the world
        bool kinematic = false;  // moved by MoveKinematic rather than teleported
        Vec3 lastPosition;
        Quat lastRotation;
    };
    void Step(float dt);
    void Build(Component& c);
    void Drop(ObjectId id);
    void Deliver();
    Component* Owner(uint64_t user) const;

    Game& game_;
    std::map<const Scene*, std::unique_ptr<PhysicsWorld>> worlds_;
    std::unordered_map<ObjectId, Entry> entries_;
    std::vector<Ref<Component>> dirty_;
    // Last, so the step hook ends before the worlds go.
    ScopedConnection fixedStepHook_;
};

}  // namespace kx
