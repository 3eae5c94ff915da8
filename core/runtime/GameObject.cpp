/*
 * Implements a node of the scene tree, which owns its children and components and points back at
 * its parent and scene without owning them. World position, rotation and scale are not stored:
 * each call composes them from local values up the parent chain. SetActive and SetParent compare
 * ActiveInHierarchy before and after the change, and only a real difference makes Lifecycle
 * collect the subtree's components and run their hooks.
 */
#include "core/runtime/GameObject.h"

#include "core/runtime/Game.h"
#include "core/runtime/Scene.h"
#include "core/runtime/internal/Lifecycle.h"

namespace kx {

GameObject::~GameObject() {
    // Children and components go first, so their handles are released before ours.
    children_.clear();
    // Explicit because members die in reverse declaration order, which would drop components_
    // before children_.
    components_.clear();
}

bool GameObject::ActiveInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_) {
        if (!o->activeSelf_) return false;
        // The root decides last: without a loaded scene, the whole tree counts as inactive.
        if (!o->parent_) return o->scene_ && o->scene_->IsLoaded();
    }
    return false;
}

void GameObject::SetActive(bool active) {
    if (active == activeSelf_) return;
    const bool was = ActiveInHierarchy();
    activeSelf_ = active;
    const bool now = ActiveInHierarchy();
    // Turning on a child under an inactive parent changes only its flag; its components are
    // activated later, when the parent becomes active.
    if (was == now || !game_) return;
    std::vector<Component*> comps;
    if (now) {
        Lifecycle::CollectComponents(*this, comps, false);
        Lifecycle::ActivateComponents(*game_, std::move(comps));
    } else {
        Lifecycle::CollectComponents(*this, comps, true);
        Lifecycle::DeactivateComponents(*game_, comps, true);
    }
}

// Takes the first matching child at each level and never backtracks, so with two children named A,
// "A/B" looks only in the first. An empty path returns this object, and "A/" finds the same as
// "A".
GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* cur = this;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (const auto& c : cur->children_) {
            if (c->name_ == part && !c->destroying_) {
                next = c.get();
                break;
            }
        }
        if (!next) return nullptr;
        cur = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(cur);
}

GameObject& GameObject::Root() {
    GameObject* o = this;
    while (o->parent_) o = o->parent_;
    return *o;
}

std::string GameObject::Path() const {
    std::string p = name_;
    for (const GameObject* o = parent_; o; o = o->parent_) p = o->name_ + "/" + p;
    return p;
}

void GameObject::SetParent(GameObject* parent, bool keepWorldPose) {
    if (parent == parent_) return;
    for (GameObject* o = parent; o; o = o->parent_)
        if (o == this) return;  // would make a cycle
    const Vec3 wp = Position();
    const Quat wr = Rotation();
    const bool was = ActiveInHierarchy();
    // Holds ownership between the two lists; without it, erasing the old entry would delete this
    // object.
    std::unique_ptr<GameObject> self;
    auto take = [&](std::vector<std::unique_ptr<GameObject>>& v) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it->get() == this) {
                self = std::move(*it);
                v.erase(it);
                return;
            }
        }
    };
    if (parent_)
        take(parent_->children_);
    else if (scene_)
        take(scene_->roots_);
    if (!self) return;
    parent_ = parent;
    // Moving to the roots keeps the current scene; moving under a parent adopts that parent's
    // scene.
    Scene* newScene = parent ? parent->scene_ : scene_;
    if (parent)
        parent->children_.push_back(std::move(self));
    else if (newScene)
        newScene->roots_.push_back(std::move(self));
    Lifecycle::ForEachInTree(*this, [&](GameObject& o) { o.scene_ = newScene; });
    // Local values must be recomputed against the new parent. Local scale is left alone, so world
    // scale may change.
    if (keepWorldPose) {
        SetPosition(wp);
        SetRotation(wr);
    }
    const bool now = ActiveInHierarchy();
    if (was != now && game_) {
        std::vector<Component*> comps;
        if (now) {
            Lifecycle::CollectComponents(*this, comps, false);
            Lifecycle::ActivateComponents(*game_, std::move(comps));
        } else {
            Lifecycle::CollectComponents(*this, comps, true);
            Lifecycle::DeactivateComponents(*game_, comps, true);
        }
    }
}

Vec3 GameObject::Position() const {
    return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

Quat GameObject::Rotation() const {
    return parent_ ? (parent_->Rotation() * localRotation_).Normalized() : localRotation_;
}

Vec3 GameObject::LossyScale() const {
    return parent_ ? Scale(parent_->LossyScale(), localScale_) : localScale_;
}

void GameObject::SetPosition(Vec3 world) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

void GameObject::SetRotation(Quat world) {
    localRotation_ = parent_ ? (parent_->Rotation().Inverse() * world).Normalized() : world;
}

// Scales, rotates, then translates: with position x 1, scale 2 and no rotation, local x 3 becomes
// 1 + 2 * 3 = 7.
Vec3 GameObject::TransformPoint(Vec3 local) const {
    const Vec3 p = Position();
    return p + Rotation() * Scale(LossyScale(), local);
}

// Undoes TransformPoint in reverse order, so x 7 there gives (7 - 1) / 2 = 3. An axis with zero
// scale yields 0 instead of a division by zero.
Vec3 GameObject::InverseTransformPoint(Vec3 world) const {
    const Vec3 s = LossyScale();
    const Vec3 l = Rotation().Inverse() * (world - Position());
    auto div = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
    return {div(l.x, s.x), div(l.y, s.y), div(l.z, s.z)};
}

Component* GameObject::GetComponentByTypeName(std::string_view typeName) const {
    for (const auto& c : components_)
        if (!c->IsDestroying() && c->TypeName() == typeName) return c.get();
    return nullptr;
}

// Needs game_ to be set, as both the type lookup and the error report go through it.
Component* GameObject::AddComponentByTypeName(std::string_view typeName) {
    const TypeInfo* t = game_->Types().Find(typeName);
    if (!t) {
        game_->ReportError("AddComponent: unknown component '" + std::string(typeName) + "'");
        return nullptr;
    }
    return AddComponentOfType(*t);
}

Component* GameObject::AddComponentOfType(const TypeInfo& type) {
    return Lifecycle::AddComponent(*game_, *this, type);
}

}  // namespace kx
