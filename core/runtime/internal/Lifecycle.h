#pragma once
// The lifecycle of objects and components: registering, waking and enabling in execution order,
// the update passes, disabling and destruction. Only the runtime itself calls it
// (tools/check-layers refuses an include from anywhere else); gameplay code goes through Game,
// GameObject and Component.
#include <functional>
#include <memory>
#include <vector>

namespace kx {

class Component;
class Game;
class GameObject;
class Object;
struct TypeInfo;

class Lifecycle {
public:
    /// Give `object` its game and its id (components also their creation order).
    static void RegisterObject(Game& game, Object& object);
    /// Make a component of `type` on `object`; it wakes and enables at once if the object is
    /// active.
    static Component* AddComponent(Game& game, GameObject& object, const TypeInfo& type);
    /// `fn` on `root` and every object below it, parents first.
    static void ForEachInTree(GameObject& root, const std::function<void(GameObject&)>& fn);
    /// The components of the subtree: `onlyLive`, those enabled now (to be told they go);
    /// otherwise those of the active part of the subtree not on their way out (to be woken).
    static void CollectComponents(GameObject& root, std::vector<Component*>& out, bool onlyLive);
    /// Wake (once) and enable `list`, in execution order, then creation order.
    static void ActivateComponents(Game& game, std::vector<Component*> list);
    /// Disable the live ones of `list`; `stopRoutines` also ends the routines of every one.
    static void DeactivateComponents(Game& game, const std::vector<Component*>& list,
                                     bool stopRoutines);
    static void SetComponentEnabled(Game& game, Component& c, bool on);
    /// Free a detached subtree that was never woken (a failed build): nothing to tell.
    static void DiscardDetached(std::unique_ptr<GameObject> root);
    /// Disable, destroy and free `object` and its subtree now.
    static void DestroyNow(Game& game, GameObject& object);
    /// Carry out the destructions queued by Game::Destroy.
    static void FlushDestroyed(Game& game);

    // --- the passes of a frame ---
    /// Start of components enabled since the last call, before their first update.
    static void RunPendingStarts(Game& game);
    static void RunFixedUpdate(Game& game);
    static void RunUpdate(Game& game);
    static void RunLateUpdate(Game& game);

private:
    /// Execution order, then creation order.
    static bool RunsBefore(const Component* a, const Component* b);
    static void AddBehaviour(Game& game, Component& c);
    static void RemoveBehaviour(Game& game, Component& c);
    static void FlushBehaviours(Game& game);
    template <class Hook>
    static void RunPass(Game& game, Hook hook, const char* name);
    static void DestroyComponentNow(Game& game, Component& c);
};

}  // namespace kx
