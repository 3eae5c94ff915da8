#pragma once
// Registration of a type's fields and operations:
//   TypeBuilder<KX_Thing>(reg, "KX_Thing").Order(-100).Field("speed", &KX_Thing::speed)
//       .Action("Pause", &KX_Thing::Pause);
#include <charconv>
#include <tuple>

#include "core/runtime/Game.h"
#include "core/runtime/TypeRegistry.h"

namespace kx {

namespace detail {

inline std::string ObjectPath(const GameObject* o) { return o ? o->Path() : std::string(); }

template <class A>
struct ArgConv;

template <>
struct ArgConv<bool> {
    static constexpr const char* kName = "bool";
    static bool Parse(Game&, const ActionArg& a, bool& out, std::string& err) {
        if (a.text == "true" || a.text == "1") return out = true, true;
        if (a.text == "false" || a.text == "0") return out = false, true;
        return err = "expected true or false, found '" + a.text + "'", false;
    }
};
template <>
struct ArgConv<int> {
    static constexpr const char* kName = "int";
    static bool Parse(Game&, const ActionArg& a, int& out, std::string& err) {
        const char* b = a.text.data();
        const char* e = b + a.text.size();
        auto [p, ec] = std::from_chars(b, e, out);
        if (ec != std::errc() || p != e || a.text.empty())
            return err = "expected an integer, found '" + a.text + "'", false;
        return true;
    }
};
template <>
struct ArgConv<float> {
    static constexpr const char* kName = "float";
    static bool Parse(Game&, const ActionArg& a, float& out, std::string& err) {
        const char* b = a.text.data();
        const char* e = b + a.text.size();
        auto [p, ec] = std::from_chars(b, e, out);
        if (ec != std::errc() || p != e || a.text.empty())
            return err = "expected a number, found '" + a.text + "'", false;
        return true;
    }
};
template <>
struct ArgConv<std::string> {
    static constexpr const char* kName = "string";
    static bool Parse(Game&, const ActionArg& a, std::string& out, std::string&) {
        out = a.text;
        return true;
    }
};
template <>
struct ArgConv<GameObject*> {
    static constexpr const char* kName = "object";
    static bool Parse(Game& g, const ActionArg& a, GameObject*& out, std::string& err) {
        out = g.FindObject(a.text, true);
        if (!out) return err = "object not found: " + a.text, false;
        return true;
    }
};
template <class U>
requires std::is_base_of_v<Component, U>
struct ArgConv<U*> {
    static constexpr const char* kName = "object";
    static bool Parse(Game& g, const ActionArg& a, U*& out, std::string& err) {
        GameObject* o = g.FindObject(a.text, true);
        if (!o) return err = "object not found: " + a.text, false;
        out = o->GetComponent<U>();
        if (!out) return err = "object " + a.text + " has no such component", false;
        return true;
    }
};

template <class... A, size_t... I>
bool ParseArgs(Game& g, const std::vector<ActionArg>& args, std::tuple<A...>& out, std::string& err,
               std::index_sequence<I...>) {
    bool ok = true;
    ((ok = ok &&
           [&] {
               if (!ArgConv<A>::Parse(g, args[I], std::get<I>(out), err)) {
                   err = "argument " + std::to_string(I + 1) + ": " + err;
                   return false;
               }
               return true;
           }()),
     ...);
    return ok;
}

template <class... A>
bool ConvertArgs(Game& g, const std::vector<ActionArg>& args, std::tuple<A...>& out,
                 std::string& err) {
    if (args.size() != sizeof...(A)) {
        err = "expected " + std::to_string(sizeof...(A)) + " argument(s), found " +
              std::to_string(args.size());
        return false;
    }
    return ParseArgs(g, args, out, err, std::index_sequence_for<A...>{});
}

}  // namespace detail

template <class T>
class TypeBuilder {
public:
    TypeBuilder(TypeRegistry& registry, std::string name)
        : info_(registry.Add(std::move(name), typeid(T))) {
        if constexpr (std::is_base_of_v<Component, T>) {
            info_.isComponent = true;
            if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
                info_.createComponent = [] { return std::unique_ptr<Component>(new T()); };
        } else if constexpr (std::is_default_constructible_v<T>) {
            info_.createAsset = [] {
                return std::static_pointer_cast<void>(std::make_shared<T>());
            };
        }
    }

    /// Lower runs first: creation, enabling and every per-frame hook.
    TypeBuilder& Order(int order) {
        info_.executionOrder = order;
        return *this;
    }

    /// Everything of an already registered base type.
    template <class Base>
    TypeBuilder& Inherit(const TypeRegistry& registry) {
        if (const TypeInfo* b = registry.Find<Base>()) {
            static_assert(std::is_base_of_v<Component, Base>, "only components inherit fields");
            for (const auto& f : b->fields) info_.fields.push_back(f);
            for (const auto& a : b->actions) info_.actions.push_back(a);
        }
        return *this;
    }

    template <class M, class B>
    requires std::is_base_of_v<B, T> TypeBuilder& Field(std::string name, M B::*baseMember) {
        M T::*member = baseMember;
        FieldInfo f;
        f.name = std::move(name);
        if constexpr (IsRef<M>::value) {
            using Target = typename IsRef<M>::Target;
            f.typeName = "object";
            f.isRef = true;
            f.get = [member](const void* self) -> Json {
                const auto& r = SelfC(self)->*member;
                if constexpr (std::is_same_v<Target, GameObject>) {
                    return r ? Json(r->Path()) : Json();
                } else {
                    return r ? Json(r->Owner().Path()) : Json();
                }
            };
            f.setRef = [member](void* self, GameObject* target, std::string& err) {
                auto& r = Self(self)->*member;
                if (!target) return r = nullptr, true;
                if constexpr (std::is_same_v<Target, GameObject>) {
                    r = target;
                } else {
                    Target* c = target->GetComponent<Target>();
                    if (!c)
                        return err = "object '" + target->Path() + "' has no such component", false;
                    r = c;
                }
                return true;
            };
        } else if constexpr (IsRefList<M>::value) {
            using Target = typename IsRefList<M>::Target;
            f.typeName = "object list";
            f.isRefList = true;
            f.get = [member](const void* self) -> Json {
                Json a = Json::array();
                for (const auto& r : SelfC(self)->*member) {
                    if constexpr (std::is_same_v<Target, GameObject>)
                        a.push_back(r ? Json(r->Path()) : Json());
                    else
                        a.push_back(r ? Json(r->Owner().Path()) : Json());
                }
                return a;
            };
            f.setRefList = [member](void* self, std::vector<GameObject*> targets,
                                    std::string& err) {
                M list;
                for (size_t i = 0; i < targets.size(); ++i) {
                    GameObject* t = targets[i];
                    if constexpr (std::is_same_v<Target, GameObject>) {
                        list.emplace_back(t);
                    } else {
                        Target* c = t ? t->GetComponent<Target>() : nullptr;
                        if (t && !c) {
                            err = "[" + std::to_string(i) + "]: object '" + t->Path() +
                                  "' has no such component";
                            return false;
                        }
                        list.emplace_back(c);
                    }
                }
                Self(self)->*member = std::move(list);
                return true;
            };
        } else {
            f.typeName = FieldCodec<M>::kName;
            f.get = [member](const void* self) {
                return FieldCodec<M>::Write(SelfC(self)->*member);
            };
            f.set = [member](void* self, const Json& j, std::string& err) {
                M tmp = Self(self)->*member;
                if (!FieldCodec<M>::Read(j, tmp, err)) return false;
                Self(self)->*member = std::move(tmp);
                return true;
            };
        }
        info_.fields.push_back(std::move(f));
        return *this;
    }

    /// A value the driver and inspector can read but data cannot set.
    TypeBuilder& Property(std::string name, std::function<Json(const T&)> getter) {
        FieldInfo f;
        f.name = std::move(name);
        f.typeName = "property";
        f.get = [getter](const void* self) { return getter(*SelfC(self)); };
        f.set = [n = f.name](void*, const Json&, std::string& err) {
            err = "'" + n + "' is read-only";
            return false;
        };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    template <class R, class B, class... A>
    requires std::is_base_of_v<B, T> TypeBuilder& Action(std::string name, R (B::*baseFn)(A...)) {
        R (T::*fn)(A...) = baseFn;
        ActionInfo a;
        a.name = std::move(name);
        a.paramTypes = {detail::ArgConv<std::decay_t<A>>::kName...};
        a.invoke = [fn](Game& g, void* self, const std::vector<ActionArg>& args, std::string& err) {
            std::tuple<std::decay_t<A>...> parsed;
            if (!detail::ConvertArgs(g, args, parsed, err)) return false;
            std::apply([&](auto&... v) { (Self(self)->*fn)(v...); }, parsed);
            return true;
        };
        info_.actions.push_back(std::move(a));
        return *this;
    }

    /// A class-wide operation; it gets the Game it runs in.
    template <class R, class... A>
    TypeBuilder& StaticAction(std::string name, R (*fn)(Game&, A...)) {
        ActionInfo a;
        a.name = std::move(name);
        a.isStatic = true;
        a.paramTypes = {detail::ArgConv<std::decay_t<A>>::kName...};
        a.invoke = [fn](Game& g, void*, const std::vector<ActionArg>& args, std::string& err) {
            std::tuple<std::decay_t<A>...> parsed;
            if (!detail::ConvertArgs(g, args, parsed, err)) return false;
            std::apply([&](auto&... v) { fn(g, v...); }, parsed);
            return true;
        };
        info_.actions.push_back(std::move(a));
        return *this;
    }

    TypeInfo& Info() { return info_; }

    // Accessors receive a component as its Component* and an asset as its own pointer, so a
    // base type's accessors work unchanged on derived types.
    static T* Self(void* p) {
        if constexpr (std::is_base_of_v<Component, T>)
            return static_cast<T*>(static_cast<Component*>(p));
        else
            return static_cast<T*>(p);
    }
    static const T* SelfC(const void* p) {
        if constexpr (std::is_base_of_v<Component, T>)
            return static_cast<const T*>(static_cast<const Component*>(p));
        else
            return static_cast<const T*>(p);
    }

private:
    template <class M>
    struct IsRefList : std::false_type {};
    template <class U>
    struct IsRefList<std::vector<Ref<U>>> : std::true_type {
        using Target = U;
    };

    TypeInfo& info_;
};

}  // namespace kx
