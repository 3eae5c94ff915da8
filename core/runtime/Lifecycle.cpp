/*
 * Drives components through Awake, OnEnable, Start, the update passes, OnDisable and OnDestroy,
 * and frees destroyed objects. Activation puts a component in pendingBehaviours_ and, until it has
 * started, in pendingStarts_; RunPendingStarts must therefore run before a pass can reach it. Each
 * pass first merges the pending ones into the sorted behaviours_ list and then walks it. Since
 * hooks can change the tree while it is being worked on, the code holds components by Ref, sets
 * state flags before calling hooks and blanks list entries instead of erasing them.
 */
#include "core/runtime/internal/Lifecycle.h"

#include <algorithm>

#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"

namespace kx {

// Lower executionOrder goes first, then creation order: order 0 with seq_ 9 runs before order 10
// with seq_ 2. The merge in FlushBehaviours relies on this same ordering.
bool Lifecycle::RunsBefore(const Component* a, const Component* b) {
    if (a->type_->executionOrder != b->type_->executionOrder)
        return a->type_->executionOrder < b->type_->executionOrder;
    return a->seq_ < b->seq_;
}

// --- objects ------------------------------------------------------------------------------

void Lifecycle::RegisterObject(Game& game, Object& o) {
    o.game_ = &game;
    o.id_ = game.objects_.Add(&o);
    if (auto* c = dynamic_cast<Component*>(&o)) c->seq_ = game.nextSeq_++;
}

Component* Lifecycle::AddComponent(Game& game, GameObject& object, const TypeInfo& type) {
    if (!type.isComponent || !type.createComponent) {
        game.ReportError("AddComponent: '" + type.name + "' is not a component type");
        return nullptr;
    }
    std::unique_ptr<Component> c = type.createComponent();
    c->type_ = &type;
    c->owner_ = &object;
    RegisterObject(game, *c);
    Component* raw = c.get();
    object.components_.push_back(std::move(c));
    if (object.ActiveInHierarchy()) ActivateComponents(game, {raw});
    return raw;
}

void Lifecycle::ForEachInTree(GameObject& root, const std::function<void(GameObject&)>& fn) {
    fn(root);
    for (size_t i = 0; i < root.children_.size(); ++i) ForEachInTree(*root.children_[i], fn);
}

void Lifecycle::CollectComponents(GameObject& root, std::vector<Component*>& out, bool onlyLive) {
    // For deactivation the whole tree is walked, because the object may already be inactive by
    // then and this test would return nothing.
    if (!onlyLive && !root.ActiveInHierarchy()) return;
    for (const auto& c : root.components_) {
        // Live ones are collected to be told they go, even when already on their way out.
        if (onlyLive ? c->live_ : !c->IsDestroying()) out.push_back(c.get());
    }
    for (const auto& ch : root.children_) CollectComponents(*ch, out, onlyLive);
}

// --- enabling -----------------------------------------------------------------------------

void Lifecycle::ActivateComponents(Game& game, std::vector<Component*> list) {
    std::stable_sort(list.begin(), list.end(), RunsBefore);
    // Hooks may destroy or deactivate others in the list: hold them by handle.
    std::vector<Ref<Component>> refs(list.begin(), list.end());
    for (auto& r : refs) {
        Component* c = r.Get();
        if (!c || c->IsDestroying() || !c->owner_->ActiveInHierarchy()) continue;
        if (!c->awoken_) {
            // Set before the call, so an activation from inside Awake cannot run it a second time.
            // Awake runs even when enabled_ is false; only the steps below need it.
            c->awoken_ = true;
            game.Guard(*c, "Awake", [&] { c->Awake(); });
            c = r.Get();
            if (!c || c->IsDestroying() || !c->owner_->ActiveInHierarchy()) continue;
        }
        if (c->enabled_ && !c->live_) {
            c->live_ = true;
            AddBehaviour(game, *c);
            // Enabling, disabling and enabling again before Start queues the component twice;
            // RunPendingStarts skips the second entry through started_.
            if (!c->started_) game.pendingStarts_.push_back(r);
            game.Guard(*c, "OnEnable", [&] { c->OnEnable(); });
        }
    }
}

void Lifecycle::DeactivateComponents(Game& game, const std::vector<Component*>& list,
                                     bool stopRoutines) {
    std::vector<Ref<Component>> refs(list.begin(), list.end());
    for (auto& r : refs) {
        Component* c = r.Get();
        if (!c) continue;
        // Done before the live_ test, so routines also stop on a component that an earlier hook
        // already disabled.
        if (stopRoutines) game.scheduler_->StopAllOwnedBy(c->Id());
        if (!c->live_) continue;
        c->live_ = false;
        RemoveBehaviour(game, *c);
        game.Guard(*c, "OnDisable", [&] { c->OnDisable(); });
    }
}

void Lifecycle::SetComponentEnabled(Game& game, Component& c, bool on) {
    if (c.enabled_ == on) return;
    c.enabled_ = on;
    // Under an inactive object only the flag changes, and ActivateComponents picks it up later.
    // Disabling this way passes false, so the component's routines are not stopped here, unlike
    // when its object is deactivated.
    if (on && c.owner_->ActiveInHierarchy())
        ActivateComponents(game, {&c});
    else if (!on && c.live_)
        DeactivateComponents(game, {&c}, false);
}

// --- destruction --------------------------------------------------------------------------

void Lifecycle::DiscardDetached(std::unique_ptr<GameObject> root) {
    // Never woken: nothing to tell; the destructors release the handles.
    root.reset();
}

void Lifecycle::DestroyNow(Game& game, GameObject& object) {
    Scheduler& scheduler = *game.scheduler_;
    std::vector<Component*> live;
    CollectComponents(object, live, true);
    DeactivateComponents(game, live, true);
    std::vector<Ref<Component>> all;
    // All are marked before the first OnDestroy runs, so Find and GetComponent called from those
    // hooks already skip the whole subtree.
    ForEachInTree(object, [&](GameObject& o) {
        o.destroying_ = true;
        for (auto& c : o.components_) {
            c->destroying_ = true;
            all.emplace_back(c.get());
        }
    });
    for (auto& r : all) {
        Component* c = r.Get();
        if (!c) continue;
        scheduler.StopAllOwnedBy(c->Id());
        scheduler.CancelInvokesOwnedBy(c->Id());
        if (c->awoken_) game.Guard(*c, "OnDestroy", [&] { c->OnDestroy(); });
    }
    // Detach, then free the subtree.
    std::unique_ptr<GameObject> owned;
    auto take = [&](std::vector<std::unique_ptr<GameObject>>& v) {
        auto it =
            std::find_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == &object; });
        if (it != v.end()) {
            owned = std::move(*it);
            v.erase(it);
        }
    };
    if (object.parent_)
        take(object.parent_->children_);
    else if (object.scene_)
        take(object.scene_->roots_);
    // OnDestroy hooks may have started routines under these ids, so they are stopped again before
    // the memory goes.
    ForEachInTree(object, [&](GameObject& o) {
        for (auto& c : o.components_) scheduler.StopAllOwnedBy(c->Id());
    });
    owned.reset();
}

void Lifecycle::DestroyComponentNow(Game& game, Component& c) {
    game.scheduler_->StopAllOwnedBy(c.Id());
    game.scheduler_->CancelInvokesOwnedBy(c.Id());
    if (c.live_) DeactivateComponents(game, {&c}, true);
    // The hook may end up freeing c, so the Ref is tested before c is touched again.
    Ref<Component> r(&c);
    if (c.awoken_) game.Guard(c, "OnDestroy", [&] { c.OnDestroy(); });
    if (!r) return;
    auto& v = c.owner_->components_;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == &c; });
    if (it != v.end()) v.erase(it);
}

void Lifecycle::FlushDestroyed(Game& game) {
    // OnDestroy may destroy more; keep going until the queue stays empty.
    for (int round = 0; round < 64 && !game.destroyQueue_.empty(); ++round) {
        // Objects queued by hooks land in the emptied queue for the next round. After 64 rounds
        // the rest waits for the next call.
        std::vector<ObjectId> batch = std::move(game.destroyQueue_);
        game.destroyQueue_.clear();
        for (ObjectId id : batch) {
            Object* o = game.objects_.Get(id);
            // Already gone, for example a child freed with its parent earlier in the batch.
            if (!o) continue;
            if (auto* go = dynamic_cast<GameObject*>(o))
                DestroyNow(game, *go);
            else if (auto* c = dynamic_cast<Component*>(o))
                DestroyComponentNow(game, *c);
        }
    }
}

// --- the passes ---------------------------------------------------------------------------

void Lifecycle::AddBehaviour(Game& game, Component& c) {
    // slot_ is an index into behaviours_ when zero or more, -2 while pending and -1 once removed
    // from both lists.
    c.slot_ = -2;
    game.pendingBehaviours_.push_back(&c);
}

void Lifecycle::RemoveBehaviour(Game& game, Component& c) {
    auto& behaviours = game.behaviours_;
    if (c.slot_ >= 0 && size_t(c.slot_) < behaviours.size() && behaviours[size_t(c.slot_)] == &c) {
        // Blanked rather than erased, as a running RunPass walks by index and a shift would make
        // it skip an entry.
        behaviours[size_t(c.slot_)] = nullptr;
        game.behavioursDirty_ = true;
    } else if (c.slot_ == -2) {
        std::erase(game.pendingBehaviours_, &c);
    }
    c.slot_ = -1;
}

void Lifecycle::FlushBehaviours(Game& game) {
    // A nested call must not reorder the list that an outer pass is walking.
    if (game.passDepth_ > 0) return;
    auto& behaviours = game.behaviours_;
    auto& pending = game.pendingBehaviours_;
    if (game.behavioursDirty_) {
        // Nulls must go before the merge, since RunsBefore dereferences both sides. Erasing keeps
        // the rest in order, so only the pending part needs sorting.
        std::erase(behaviours, nullptr);
        game.behavioursDirty_ = false;
    }
    if (!pending.empty()) {
        std::sort(pending.begin(), pending.end(), RunsBefore);
        std::vector<Component*> merged;
        merged.reserve(behaviours.size() + pending.size());
        std::merge(behaviours.begin(), behaviours.end(), pending.begin(), pending.end(),
                   std::back_inserter(merged), RunsBefore);
        behaviours = std::move(merged);
        pending.clear();
    }
    // Positions have shifted, and RemoveBehaviour finds entries through slot_.
    for (size_t i = 0; i < behaviours.size(); ++i) behaviours[i]->slot_ = int(i);
}

template <class Hook>
void Lifecycle::RunPass(Game& game, Hook hook, const char* name) {
    FlushBehaviours(game);
    ++game.passDepth_;
    // Components activated during the pass wait in the pending list and join at a later one.
    const size_t n = game.behaviours_.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = game.behaviours_[i];
        if (!c || !c->live_ || !c->started_) continue;
        try {
            hook(*c);
        } catch (const std::exception& e) {
            game.ReportError(std::string(c->TypeName()) + "." + name + " failed on " +
                             c->Owner().Name() + ": " + e.what());
        }
    }
    --game.passDepth_;
}

void Lifecycle::RunFixedUpdate(Game& game) {
    RunPass(
        game, [](Component& c) { c.FixedUpdate(); }, "FixedUpdate");
}

void Lifecycle::RunUpdate(Game& game) {
    RunPass(
        game, [](Component& c) { c.Update(); }, "Update");
}

void Lifecycle::RunLateUpdate(Game& game) {
    RunPass(
        game, [](Component& c) { c.LateUpdate(); }, "LateUpdate");
}

void Lifecycle::RunPendingStarts(Game& game) {
    // Start may activate more components, whose own Start then runs in a later round; after 16
    // rounds the rest stays queued.
    for (int round = 0; round < 16 && !game.pendingStarts_.empty(); ++round) {
        std::vector<Ref<Component>> batch = std::move(game.pendingStarts_);
        game.pendingStarts_.clear();
        std::stable_sort(batch.begin(), batch.end(),
                         [](const Ref<Component>& a, const Ref<Component>& b) {
                             const Component* x = a.Get();
                             const Component* y = b.Get();
                             // Freed components sort last, which keeps the ordering consistent and
                             // keeps null away from RunsBefore.
                             if (!x || !y) return x != nullptr && y == nullptr;
                             return RunsBefore(x, y);
                         });
        for (auto& r : batch) {
            Component* c = r.Get();
            // One disabled before its Start is dropped here; started_ stays false, so the next
            // activation queues it again.
            if (!c || c->started_ || !c->live_) continue;
            c->started_ = true;
            game.Guard(*c, "Start", [&] { c->Start(); });
        }
    }
}

}  // namespace kx
