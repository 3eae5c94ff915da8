#pragma once
// Every component and data-asset type registers its name, execution order, authored fields and the
// operations a layout, a script or a test can call by name ("KX_GameplayManager.Pause").
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/runtime/FieldCodec.h"

namespace kx {

class Game;
class Component;
class GameObject;
class Object;

struct FieldInfo {
    std::string name;
    std::string typeName;
    std::function<Json(const void* self)> get;
    /// Set from data; on failure leaves the value alone and says why.
    std::function<bool(void* self, const Json& value, std::string& err)> set;
    /// Reference fields hold an object path in data, resolved after the whole file is built.
    bool isRef = false;
    bool isRefList = false;
    std::function<bool(void* self, GameObject* target, std::string& err)> setRef;
    std::function<bool(void* self, std::vector<GameObject*> targets, std::string& err)> setRefList;
};

/// One argument of an operation call, as text from a script or a layout.
struct ActionArg {
    std::string text;
    bool quoted = false;
};

struct ActionInfo {
    std::string name;
    std::vector<std::string> paramTypes;
    bool isStatic = false;
    /// `self` is the instance (null for static operations). Returns false with `err` on bad args.
    std::function<bool(Game& game, void* self, const std::vector<ActionArg>& args,
                       std::string& err)>
        invoke;
};

struct TypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    bool isComponent = false;
    int executionOrder = 0;
    /// Only one per game: later copies destroy themselves (surviving singletons).
    std::function<std::unique_ptr<Component>()> createComponent;
    std::function<std::shared_ptr<void>()> createAsset;
    std::vector<FieldInfo> fields;
    std::vector<ActionInfo> actions;

    const FieldInfo* FindField(std::string_view n) const {
        for (const auto& f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
    const ActionInfo* FindAction(std::string_view n) const {
        for (const auto& a : actions)
            if (a.name == n) return &a;
        return nullptr;
    }
};

/// The types a Game knows. Filled when the Game is made; read-only afterwards.
class TypeRegistry {
public:
    TypeInfo& Add(std::string name, std::type_index type);
    const TypeInfo* Find(std::string_view name) const;
    const TypeInfo* Find(std::type_index type) const;
    template <class T>
    const TypeInfo* Find() const {
        return Find(std::type_index(typeid(T)));
    }
    const std::vector<std::unique_ptr<TypeInfo>>& All() const { return types_; }

private:
    std::vector<std::unique_ptr<TypeInfo>> types_;
    std::unordered_map<std::string, TypeInfo*> byName_;
    std::unordered_map<std::type_index, TypeInfo*> byType_;
};

}  // namespace kx

namespace kx {
/// The pointer a field or operation accessor expects for `c`.
inline void* AccessorSelf(Component* c) { return static_cast<void*>(c); }
}  // namespace kx
