#pragma once
// Ref<T> fields in data: the path of the object (for a component, of its object), resolved once
// the whole file is built, among the file's objects and then the loaded scenes.
#include "core/runtime/Component.h"
#include "core/runtime/FieldCodec.h"
#include "core/runtime/GameObject.h"
#include "core/runtime/Ref.h"

namespace kx {

namespace detail {
/// The object a reader's path names, or null with the reader's error set.
GameObject* ResolvePath(FieldReader& r, const std::string& path);
template <class T>
std::string TargetName() {
    if constexpr (requires { T::DescribedName(); })
        return std::string(T::DescribedName());
    else
        return "such component";
}
}  // namespace detail

template <class T>
struct FieldCodec<Ref<T>> {
    static const ValueDesc& Desc() {
        static const ValueDesc d = [] {
            ValueDesc made = detail::MakeDesc(ValueDesc::Kind::Object, "object");
            made.late = true;
            return made;
        }();
        return d;
    }
    static Json Write(const Ref<T>& r) {
        const T* t = r.Get();
        if (!t) return nullptr;
        if constexpr (std::is_base_of_v<GameObject, T>)
            return t->Path();
        else
            return t->Owner().Path();
    }
    /// null clears the reference.
    static bool Read(const Json& j, Ref<T>& out, FieldReader& r) {
        if (j.is_null()) {
            out = nullptr;
            return true;
        }
        if (!j.is_string()) return r.Fail("expected an object path, found " + JsonKind(j));
        GameObject* o = detail::ResolvePath(r, j.get<std::string>());
        if (!o) return false;
        if constexpr (std::is_base_of_v<GameObject, T>) {
            out = o;
        } else {
            T* c = o->GetComponent<T>();
            if (!c) return r.Fail("object '" + o->Path() + "' has no " + detail::TargetName<T>());
            out = c;
        }
        return true;
    }
};

}  // namespace kx
