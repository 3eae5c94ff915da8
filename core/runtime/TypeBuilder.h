/*
 * Turns C++ member pointers into type-erased records that can be read, set and called through void
 * pointers, JSON and text arguments. Register calls RegisterOne for each type, which looks up the
 * base, adds a TypeInfo, copies the base's members into it and then runs the type's Describe on a
 * builder. Each description appends a record whose lambdas hold the member pointer and know the
 * real types. For calls, ArgConv parses one argument, ConvertArgs the whole list, and CallAndKeep
 * runs the function and stores its result. Mistakes in a description are passed to the registry's
 * Refuse.
 */
#pragma once
// The builder a type's Describe function fills (see Describe.h for the declaring macros):
//   void Thing::Describe(TypeBuilder<Thing>& type) {
//       type.Order(-100);
//       KX_FIELDS(type, speed, mode, target);
//       KX_OPERATIONS(type, Pause, Resume);
//       type.Property("isMoving", &Thing::IsMoving);
//   }
#include <charconv>
#include <tuple>

#include "core/base/Status.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Game.h"
#include "core/runtime/NamedRefs.h"
#include "core/runtime/RefCodec.h"
#include "core/runtime/TypeRegistry.h"

namespace kx {

namespace detail {

// Left undefined on purpose of the specializations below: an operation with a parameter type that
// none of them covers does not compile. Parse gets a null Game when text is checked outside a
// call.
template <class A>
struct ArgConv;

template <>
struct ArgConv<bool> {
    static std::string Name() { return "bool"; }
    static bool Parse(Game*, const ActionArg& a, bool& out, std::string& err) {
        // The comma operator assigns `out` and then returns the right-hand value. Matching is
        // exact, so "True" is refused. Messages quote at most 40 characters of the text.
        if (a.text == "true" || a.text == "1") return out = true, true;
        if (a.text == "false" || a.text == "0") return out = false, true;
        return err = "expected true or false, found '" + a.text.substr(0, 40) + "'", false;
    }
};
template <>
struct ArgConv<int> {
    static std::string Name() { return "int"; }
    static bool Parse(Game*, const ActionArg& a, int& out, std::string& err) {
        const char* b = a.text.data();
        const char* e = b + a.text.size();
        auto [p, ec] = std::from_chars(b, e, out);
        // from_chars stops at the first character it cannot use, so p != e catches trailing text:
        // "12abc" stops at the 'a' and "3.5" at the point. A number too large for int sets ec.
        // Leading spaces and a plus sign are refused too.
        if (ec != std::errc() || p != e || a.text.empty())
            return err = "expected an integer, found '" + a.text.substr(0, 40) + "'", false;
        return true;
    }
};
template <>
struct ArgConv<float> {
    static std::string Name() { return "float"; }
    static bool Parse(Game*, const ActionArg& a, float& out, std::string& err) {
        const char* b = a.text.data();
        const char* e = b + a.text.size();
        // Parsing does not depend on the locale, so the decimal separator is a point. "2" and
        // "1e3" are both accepted, and as with int the whole text must be used.
        auto [p, ec] = std::from_chars(b, e, out);
        if (ec != std::errc() || p != e || a.text.empty())
            return err = "expected a number, found '" + a.text.substr(0, 40) + "'", false;
        return true;
    }
};
template <>
struct ArgConv<std::string> {
    static std::string Name() { return "string"; }
    static bool Parse(Game*, const ActionArg& a, std::string& out, std::string&) {
        out = a.text;
        return true;
    }
};
// Enums go through their field codec, so an argument is read by the same rules as the enum's value
// in data.
template <class E>
requires std::is_enum_v<E>
struct ArgConv<E> {
    static std::string Name() { return FieldCodec<E>::Table().Name(); }
    static bool Parse(Game*, const ActionArg& a, E& out, std::string& err) {
        FieldReader r;
        Json j = a.text;
        // Unquoted text that is entirely a whole number is handed to the codec as a number, other
        // text as a string. Thus 2 arrives as the number 2, while a quoted "2" stays a string and
        // is treated as a name.
        if (!a.quoted) {
            long long v = 0;
            auto [p, ec] = std::from_chars(a.text.data(), a.text.data() + a.text.size(), v);
            if (ec == std::errc() && p == a.text.data() + a.text.size() && !a.text.empty()) j = v;
        }
        if (!FieldCodec<E>::Read(j, out, r)) return err = r.error, false;
        return true;
    }
};
template <>
struct ArgConv<GameObject*> {
    static constexpr bool kObject = true;
    static std::string Name() { return "object"; }
    static bool Parse(Game* g, const ActionArg& a, GameObject*& out, std::string& err) {
        // Without a Game there is nothing to search, so this fails; MakeParam therefore gives
        // object parameters no check.
        out = g ? g->FindObject(a.text, true) : nullptr;
        if (!out) return err = "object not found: " + a.text, false;
        return true;
    }
};
// Takes a component parameter by the name of its object. A missing object and an object without
// the component give different errors.
template <class U>
requires std::is_base_of_v<Component, U>
struct ArgConv<U*> {
    static constexpr bool kObject = true;
    static std::string Name() { return "object"; }
    static bool Parse(Game* g, const ActionArg& a, U*& out, std::string& err) {
        GameObject* o = g ? g->FindObject(a.text, true) : nullptr;
        if (!o) return err = "object not found: " + a.text, false;
        out = o->GetComponent<U>();
        if (!out) return err = "object " + a.text + " has no " + TargetName<U>(), false;
        return true;
    }
};

// Describes one parameter. The presence of kObject in the converter decides: an object parameter
// is just flagged, since finding it needs a running game, while any other gets a check that parses
// the text into a throwaway value and reports the error.
template <class A>
ParamInfo MakeParam() {
    ParamInfo p;
    p.type = ArgConv<A>::Name();
    if constexpr (requires { ArgConv<A>::kObject; }) {
        p.isObject = true;
    } else {
        p.check = [](const ActionArg& a, std::string& err) {
            A v{};
            return ArgConv<A>::Parse(nullptr, a, v, err);
        };
    }
    return p;
}

// Needs exactly one argument per tuple element, which ConvertArgs has verified; args[I] is not
// range-checked. The fold runs left to right, and `ok &&` skips the rest after a failure, so err
// names the first bad argument. For (int, float) with "3" and "x" it reads "argument 2: expected a
// number, found 'x'".
template <class... A, size_t... I>
bool ParseArgs(Game& g, const std::vector<ActionArg>& args, std::tuple<A...>& out, std::string& err,
               std::index_sequence<I...>) {
    bool ok = true;
    ((ok = ok &&
           [&] {
               if (!ArgConv<A>::Parse(&g, args[I], std::get<I>(out), err)) {
                   err = "argument " + std::to_string(I + 1) + ": " + err;
                   return false;
               }
               return true;
           }()),
     ...);
    return ok;
}

// The count must match exactly, because default arguments are not part of a function pointer's
// type. An operation without parameters accepts just an empty list.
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

// Gives an empty name for void and for types without a field codec. The type is decayed first, so
// a const std::string& is named like a std::string.
template <class R>
std::string ResultName() {
    if constexpr (std::is_void_v<R>)
        return "";
    else if constexpr (requires { FieldCodec<std::decay_t<R>>::Desc(); })
        return FieldCodec<std::decay_t<R>>::Desc().name;
    else
        return "";
}

/// Call `f` and keep what it returns where the description can show it. An operation that
/// returns a Status fails the call with its error.
template <class R, class F>
bool CallAndKeep(F&& f, Json* result, std::string& error) {
    if constexpr (std::is_void_v<R>) {
        // A void call leaves `result` untouched.
        f();
    } else if constexpr (std::is_same_v<std::decay_t<R>, Status>) {
        // Status is tested before the codec branch, so it is treated as success or failure and not
        // as a value to show.
        Status s = f();
        if (!s.Ok()) return error = s.error, false;
    } else if constexpr (requires(const std::decay_t<R>& v) {
                             FieldCodec<std::decay_t<R>>::Write(v);
                         }) {
        // decltype(auto) keeps a returned reference a reference, which avoids a copy before
        // writing. The call is made even when the caller passes no result.
        decltype(auto) v = f();
        if (result) *result = FieldCodec<std::decay_t<R>>::Write(v);
    } else {
        // A value without a codec is dropped; the call still counts as successful.
        f();
    }
    return true;
}

}  // namespace detail

// Fills one TypeInfo during registration. The builder is a local of RegisterOne and the records
// outlive it, so a lambda stored in a record must capture member pointers and getters by value,
// not `this`.
template <class T>
class TypeBuilder {
public:
    using Self = T;

    // Chooses the factory from the type. An abstract component, or one without a default
    // constructor, can be described but gets no createComponent.
    TypeBuilder(TypeRegistry& registry, TypeInfo& info) : registry_(registry), info_(info) {
        if constexpr (std::is_base_of_v<Component, T>) {
            info_.isComponent = true;
            if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
                info_.createComponent = [] { return std::unique_ptr<Component>(new T()); };
        } else if constexpr (std::is_default_constructible_v<T>) {
            // The cast to shared_ptr<void> keeps the original deleter, so the asset is still
            // destroyed as a T.
            info_.createAsset = [] {
                return std::static_pointer_cast<void>(std::make_shared<T>());
            };
        }
    }

    /// Lower runs first: creation, enabling and every per-frame hook.
    TypeBuilder& Order(int order) {
        // Replaces the order copied from the base, because Describe runs after InheritFrom.
        info_.executionOrder = order;
        return *this;
    }

    /// The type is a per-game service (`game.Get<T>()`): scripts and layouts read its fields and
    /// call its member operations on that one instance, with no object to name.
    TypeBuilder& ClassWide() {
        // The pointer is the T* itself turned into void*, the form Of expects for a type that is
        // not a component.
        info_.classWide = [](Game& game) -> void* { return &game.Get<T>(); };
        return *this;
    }

    /// Takes every member of the described base. Called by the registry before Describe.
    void InheritFrom(const TypeInfo& base) {
        // Members are copied, so changing one here, as Range does, leaves the base's record as it
        // was. It also means that describing an inherited name again is refused as a duplicate.
        // The factories and classWide are not inherited.
        info_.base = &base;
        info_.executionOrder = base.executionOrder;
        info_.fields = base.fields;
        info_.operations = base.operations;
        info_.events = base.events;
        info_.rpcs = base.rpcs;
    }

    // For an inherited member, &T::x has the type M B::* with B the base that declares it. B is
    // therefore deduced separately and the pointer converted to T.
    template <class M, class B>
    requires std::is_base_of_v<B, T> TypeBuilder& Field(std::string name, M B::*baseMember) {
        if (!Unique(info_.FindField(name), "field", name)) return *this;
        M T::*member = baseMember;
        FieldInfo f;
        f.name = std::move(name);
        f.desc = &FieldCodec<M>::Desc();
        f.get = [member](const void* self) { return FieldCodec<M>::Write(Of(self)->*member); };
        f.set = [member](void* self, const Json& j, FieldReader& r) {
            // Reading goes into a copy of the current value, and the member is assigned after
            // success, so a failed read leaves the object unchanged.
            M tmp = Of(self)->*member;
            if (!FieldCodec<M>::Read(j, tmp, r)) return false;
            Of(self)->*member = std::move(tmp);
            return true;
        };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    /// Data must give field `name` (already described) a number within [lo, hi].
    TypeBuilder& Range(const std::string& name, double lo, double hi) {
        // The field must be described before its Range. Inherited fields are found as well, as
        // they were copied into this type's list; a read-only property is refused because it has
        // no setter to limit.
        FieldInfo* f = FindOwn(name);
        if (!f || !f->set) {
            registry_.Refuse(info_.name + ": Range of '" + name +
                             "', which is not a settable field");
            return *this;
        }
        LimitToRange(*f, lo, hi);
        return *this;
    }

    /// A value the driver and inspector can read but data cannot set: a const member function
    /// or a callable taking `const T&`.
    template <class G>
    TypeBuilder& Property(std::string name, G getter) {
        using R = std::decay_t<decltype(Call(getter, std::declval<const T&>()))>;
        // R is the getter's decayed return type, so a getter returning a const reference is
        // described by the codec of the value. Leaving `set` empty is what makes the property
        // read-only.
        if (!Unique(info_.FindField(name), "field", name)) return *this;
        FieldInfo f;
        f.name = std::move(name);
        f.desc = &FieldCodec<R>::Desc();
        f.isProperty = true;
        f.get = [getter](const void* self) {
            return FieldCodec<R>::Write(Call(getter, *Of(self)));
        };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    /// A computed value that can also be set (the inspector, the driver's `set field`), never
    /// from data.
    template <class G, class S>
    TypeBuilder& Property(std::string name, G getter, S setter) {
        using R = std::decay_t<decltype(Call(getter, std::declval<const T&>()))>;
        // `name` is passed as a copy because FindOwn needs it afterwards. If the name was already
        // taken by a settable field, the `!f->set` test keeps that field's setter from being
        // replaced.
        Property(name, getter);
        if (FieldInfo* f = FindOwn(name); f && !f->set) {
            f->set = [getter, setter](void* self, const Json& j, FieldReader& r) {
                // Starts from the getter's current value; the setter is called after a successful
                // read and not otherwise.
                R v = Call(getter, *Of(self));
                if (!FieldCodec<R>::Read(j, v, r)) return false;
                setter(*Of(self), v);
                return true;
            };
        }
        return *this;
    }

    // This overload takes non-const methods and the next one const methods, which are different
    // pointer types. An overloaded method must be cast to one signature before it is passed, or
    // nothing can be deduced.
    template <class R, class B, class... A>
    requires std::is_base_of_v<B, T> TypeBuilder& Operation(std::string name, R (B::*fn)(A...)) {
        if (!Unique(info_.FindOperation(name), "operation", name)) return *this;
        info_.operations.push_back(MakeMember(std::move(name), fn));
        return *this;
    }
    template <class R, class B, class... A>
    requires std::is_base_of_v<B, T> TypeBuilder& Operation(std::string name,
                                                            R (B::*fn)(A...) const) {
        if (!Unique(info_.FindOperation(name), "operation", name)) return *this;
        info_.operations.push_back(MakeMember(std::move(name), fn));
        return *this;
    }

    /// A class-wide operation; it gets the Game it runs in.
    template <class R, class... A>
    TypeBuilder& StaticOperation(std::string name, R (*fn)(Game&, A...)) {
        // The leading Game& is supplied by the caller and is not counted among the parameters: a
        // function (Game&, int) expects one argument. The object pointer passed to invoke is
        // ignored.
        if (!Unique(info_.FindOperation(name), "operation", name)) return *this;
        OperationInfo op;
        op.name = std::move(name);
        op.isStatic = true;
        op.params = {detail::MakeParam<std::decay_t<A>>()...};
        op.resultType = detail::ResultName<R>();
        op.invoke = [fn](Game& g, void*, const std::vector<ActionArg>& args, std::string& err,
                         Json* result) {
            // Holds the decayed types, so a const std::string& parameter has a real string to
            // refer to. The tuple is declared outside the lambda, so a reference returned into an
            // argument is still valid when CallAndKeep writes the result.
            std::tuple<std::decay_t<A>...> parsed;
            if (!detail::ConvertArgs(g, args, parsed, err)) return false;
            return detail::CallAndKeep<R>(
                [&]() -> R {
                    return std::apply([&](auto&... v) -> R { return fn(g, v...); }, parsed);
                },
                result, err);
        };
        info_.operations.push_back(std::move(op));
        return *this;
    }

    /// A call that other players' copies of this component receive. The network layer carries
    /// it; locally it is described like an operation.
    template <class R, class B, class... A>
    requires std::is_base_of_v<B, T> TypeBuilder& Rpc(std::string name, R (B::*fn)(A...)) {
        // Duplicates are looked for among the network calls, separately from operations.
        if (!Unique(info_.FindRpc(name), "network call", name)) return *this;
        info_.rpcs.push_back(MakeMember(std::move(name), fn));
        return *this;
    }

    /// An event of the type, listed with its argument types for the inspector and the driver.
    template <class E, class B>
    requires std::is_base_of_v<B, T> TypeBuilder& Event(std::string name, E B::*) {
        // The member pointer has no name because its type is all that is used: E is deduced from
        // it, and no event object is touched.
        if (!Unique(info_.FindEvent(name), "event", name)) return *this;
        EventInfo e;
        e.name = std::move(name);
        e.paramTypes = EventParams(static_cast<E*>(nullptr));
        info_.events.push_back(std::move(e));
        return *this;
    }

    TypeInfo& Info() { return info_; }

    // Accessors receive a component as its Component* and anything else as its own pointer, so
    // a base type's accessors work unchanged on derived types.
    static T* Of(void* p) {
        // A void pointer must be cast back to the exact type it was made from. Casting to
        // Component* first and then to T* lets the compiler adjust the address when multiple
        // inheritance places the two apart; a direct cast to T* would skip that.
        if constexpr (std::is_base_of_v<Component, T>)
            return static_cast<T*>(static_cast<Component*>(p));
        else
            return static_cast<T*>(p);
    }
    // The const form, used by getters, follows the same pointer rule.
    static const T* Of(const void* p) {
        if constexpr (std::is_base_of_v<Component, T>)
            return static_cast<const T*>(static_cast<const Component*>(p));
        else
            return static_cast<const T*>(p);
    }

private:
    // Lets Property take either a method of T or a callable such as a lambda. decltype(auto)
    // passes a returned reference on without copying it.
    template <class G>
    static decltype(auto) Call(const G& g, const T& self) {
        if constexpr (std::is_member_function_pointer_v<G>)
            return (self.*g)();
        else
            return g(self);
    }

    // Takes a void pointer so that one function serves the lookups of fields, operations, network
    // calls and events. On a duplicate the first description stands and the caller adds nothing.
    bool Unique(const void* existing, const char* what, const std::string& name) {
        if (!existing) return true;
        registry_.Refuse(info_.name + ": " + what + " '" + name + "' is described twice");
        return false;
    }
    // The returned pointer goes into the fields vector, so it is valid until the next field is
    // added.
    FieldInfo* FindOwn(const std::string& name) {
        for (auto& f : info_.fields)
            if (f.name == name) return &f;
        return nullptr;
    }

    // The last two parameters are null tags that carry the return and argument types. With these
    // given separately, one body serves const and non-const methods, whose pointer types differ.
    template <class Fn, class R, class... A>
    static OperationInfo MakeMemberImpl(std::string name, Fn fn, R*, std::tuple<A...>*) {
        OperationInfo op;
        op.name = std::move(name);
        op.params = {detail::MakeParam<std::decay_t<A>>()...};
        op.resultType = detail::ResultName<R>();
        op.invoke = [fn](Game& g, void* self, const std::vector<ActionArg>& args, std::string& err,
                         Json* result) {
            std::tuple<std::decay_t<A>...> parsed;
            // The arguments are converted before the method is called, so a bad one leaves the
            // object untouched.
            if (!detail::ConvertArgs(g, args, parsed, err)) return false;
            return detail::CallAndKeep<R>(
                [&]() -> R {
                    return std::apply([&](auto&... v) -> R { return (Of(self)->*fn)(v...); },
                                      parsed);
                },
                result, err);
        };
        return op;
    }
    template <class R, class B, class... A>
    static OperationInfo MakeMember(std::string name, R (B::*fn)(A...)) {
        // Converts a pointer to a base's method into a pointer to a method of T, so that it can be
        // applied to the T* from Of.
        R (T::*f)(A...) = fn;
        return MakeMemberImpl(std::move(name), f, static_cast<R*>(nullptr),
                              static_cast<std::tuple<A...>*>(nullptr));
    }
    template <class R, class B, class... A>
    static OperationInfo MakeMember(std::string name, R (B::*fn)(A...) const) {
        R (T::*f)(A...) const = fn;
        return MakeMemberImpl(std::move(name), f, static_cast<R*>(nullptr),
                              static_cast<std::tuple<A...>*>(nullptr));
    }

    // Matches the event's template arguments and drops the first, the owner. An
    // Event<SceneManager, int> thus lists one parameter, named by the codec of int.
    template <template <class...> class Ev, class O, class... A>
    static std::vector<std::string> EventParams(Ev<O, A...>*) {
        return {EventParamName<A>()...};
    }
    template <class A>
    static std::string EventParamName() {
        using D = std::remove_cvref_t<A>;
        // A parameter type without a codec is still listed, as "value", so the number of names
        // equals the number of arguments.
        if constexpr (requires { FieldCodec<D>::Desc(); })
            return FieldCodec<D>::Desc().name;
        else
            return "value";
    }

    TypeRegistry& registry_;
    TypeInfo& info_;
};

template <class T>
void TypeRegistry::RegisterOne() {
    static_assert(
        requires { T::DescribedName(); }, "declare the type with KX_COMPONENT or KX_TYPE");
    const std::string name(T::DescribedName());
    const TypeInfo* base = nullptr;
    using Base = typename T::DescribedBase;
    // A described base of void or Component means there are no described members to inherit, so no
    // lookup is made.
    if constexpr (!std::is_void_v<Base> && !std::is_same_v<Base, Component>) {
        static_assert(std::is_base_of_v<Base, T>, "the described base must be a base class");
        // The base's members are copied below, so its own registration must have run by now.
        base = Find<Base>();
        if (!base) {
            Refuse(name + ": its base " + std::string(Base::DescribedName()) +
                   " is not registered (register it before " + name + ")");
            return;
        }
    }
    // Without a new entry there is nothing to fill, and Describe is not run.
    TypeInfo* info = Add(name, typeid(T));
    if (!info) return;
    TypeBuilder<T> builder(*this, *info);
    // Must come before Describe, so that the type can change the inherited order or limit
    // inherited fields, and so that repeated names are noticed.
    if (base) builder.InheritFrom(*base);
    try {
        // A std::exception thrown by Describe is turned into a refusal that carries the type's
        // name.
        T::Describe(builder);
    } catch (const std::exception& e) {
        Refuse(name + ": " + e.what());
    }
}

// The comma fold registers the types from left to right, so a base has to be listed before the
// types derived from it, as in Register<Base, Derived>().
template <class... T>
void TypeRegistry::Register() {
    (RegisterOne<T>(), ...);
}

}  // namespace kx
