#pragma once
// What a Game knows of each component, data-asset and service type: its name, base, execution
// order, fields, operations (with argument and result types), events and network calls. Each type
// describes itself once, in its own .cpp (see Describe.h); a module registers its types in order,
// bases first. Start-up refuses a repeated type name, an unregistered base and a member described
// twice, naming the culprit.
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

/// One argument of an operation call, as text from a script or a layout.
struct ActionArg {
    std::string text;
    bool quoted = false;
};

struct ParamInfo {
    /// "bool", "int", "float", "string", "object" or an enum's name.
    std::string type;
    /// An object by name: found when the call happens.
    bool isObject = false;
    /// Whether a text is a valid value (objects excepted); `error` says why not.
    std::function<bool(const ActionArg& arg, std::string& error)> check;
};

struct OperationInfo {
    std::string name;
    std::vector<ParamInfo> params;
    /// Empty for an operation that returns nothing the description can show.
    std::string resultType;
    bool isStatic = false;
    /// `self` is the instance (null for static operations). False with `error` on bad arguments.
    /// `result`, when given, receives what the operation returned.
    std::function<bool(Game& game, void* self, const std::vector<ActionArg>& args,
                       std::string& error, Json* result)>
        invoke;

    bool Invoke(Game& game, void* self, const std::vector<ActionArg>& args, std::string& error,
                Json* result = nullptr) const {
        return invoke(game, self, args, error, result);
    }
};

struct EventInfo {
    std::string name;
    std::vector<std::string> paramTypes;
};

struct TypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    /// The described base whose members this type has too; null for none.
    const TypeInfo* base = nullptr;
    bool isComponent = false;
    /// Lower runs first: creation, enabling and every per-frame hook.
    int executionOrder = 0;
    std::function<std::unique_ptr<Component>()> createComponent;
    std::function<std::shared_ptr<void>()> createAsset;
    /// A class-wide service's one instance in `game` (game.Get<T>()), which its fields and
    /// member operations act on; null for every other type.
    std::function<void*(Game& game)> classWide;
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;
    std::vector<EventInfo> events;
    /// Calls other players' copies of the component may receive; carried by the network layer.
    std::vector<OperationInfo> rpcs;

    const FieldInfo* FindField(std::string_view n) const;
    const OperationInfo* FindOperation(std::string_view n) const;
    const EventInfo* FindEvent(std::string_view n) const;
    const OperationInfo* FindRpc(std::string_view n) const;
    /// True when this type is `other` or derives from it.
    bool IsA(const TypeInfo& other) const;
};

/// The types a Game knows. Filled when the Game is made; read-only afterwards.
class TypeRegistry {
public:
    /// Describe and add each type, in order (defined in TypeBuilder.h).
    template <class... T>
    void Register();

    /// A new entry, or null (and a start-up error) when the name or the type is taken.
    TypeInfo* Add(std::string_view name, std::type_index type);
    /// Record a fault of a description; the Game refuses to start with any.
    void Refuse(std::string what) { errors_.push_back(std::move(what)); }
    const std::vector<std::string>& Errors() const { return errors_; }

    const TypeInfo* Find(std::string_view name) const;
    const TypeInfo* Find(std::type_index type) const;
    template <class T>
    const TypeInfo* Find() const {
        return Find(std::type_index(typeid(T)));
    }
    const std::vector<std::unique_ptr<TypeInfo>>& All() const { return types_; }

private:
    template <class T>
    void RegisterOne();

    std::vector<std::unique_ptr<TypeInfo>> types_;
    std::unordered_map<std::string, TypeInfo*> byName_;
    std::unordered_map<std::type_index, TypeInfo*> byType_;
    std::vector<std::string> errors_;
};

/// The pointer a field or operation accessor expects for `c`.
inline void* AccessorSelf(Component* c) { return static_cast<void*>(c); }

}  // namespace kx
