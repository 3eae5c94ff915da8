#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Object.h"

namespace kx {

class Scene;

/// A node of a scene: name, tag, layer, active flag, transform, components and children.
class GameObject : public Object {
public:
    ~GameObject() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string n) { name_ = std::move(n); }
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string t) { tag_ = std::move(t); }
    bool CompareTag(std::string_view t) const { return tag_ == t; }
    int Layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }

    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const;
    /// Show or hide: enables or disables the components of the whole subtree as it changes.
    void SetActive(bool active);

    // --- hierarchy ---
    GameObject* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<GameObject>>& Children() const { return children_; }
    size_t ChildCount() const { return children_.size(); }
    GameObject* Child(size_t i) const {
        return i < children_.size() ? children_[i].get() : nullptr;
    }
    /// Direct child by name, or a path "A/B/C" below this object.
    GameObject* Find(std::string_view path) const;
    GameObject& Root();
    Scene* GetScene() const { return scene_; }
    /// Move under `parent` (null: to the scene's roots), keeping the world pose.
    void SetParent(GameObject* parent, bool keepWorldPose = true);
    /// "Root/Child/This".
    std::string Path() const;

    // --- transform ---
    Vec3 LocalPosition() const { return localPosition_; }
    Quat LocalRotation() const { return localRotation_; }
    Vec3 LocalScale() const { return localScale_; }
    void SetLocalPosition(Vec3 p) { localPosition_ = p; }
    void SetLocalRotation(Quat q) { localRotation_ = q; }
    void SetLocalScale(Vec3 s) { localScale_ = s; }
    Vec3 Position() const;
    Quat Rotation() const;
    /// Scale as seen in the world (product of the chain; rotation is not folded in).
    Vec3 LossyScale() const;
    void SetPosition(Vec3 world);
    void SetRotation(Quat world);
    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;
    Vec3 Forward() const { return Rotation() * Vec3::Forward(); }
    Vec3 Right() const { return Rotation() * Vec3::Right(); }
    Vec3 Up() const { return Rotation() * Vec3::Up(); }

    // --- components ---
    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }
    template <class T>
    T* GetComponent() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroying()) return t;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const {
        for (const GameObject* o = this; o; o = o->parent_)
            if (T* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    Component* GetComponentByTypeName(std::string_view typeName) const;
    /// Add a component of a registered type; it is woken and enabled at once if the object is
    /// active.
    template <class T>
    T* AddComponent();
    Component* AddComponentByTypeName(std::string_view typeName);

private:
    friend class Game;
    friend class Lifecycle;
    friend class Scene;
    friend class SceneBuilder;
    friend class SceneManager;
    Component* AddComponentOfType(const TypeInfo& type);

    std::string name_ = "GameObject";
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    GameObject* parent_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Vec3 localPosition_{};
    Quat localRotation_{};
    Vec3 localScale_ = Vec3::One();
};

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (const auto& c : children_)
        if (T* t = c->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
void GameObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return;
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroying()) out.push_back(t);
    for (const auto& c : children_) c->GetComponentsInChildren<T>(out, includeInactive);
}

}  // namespace kx
