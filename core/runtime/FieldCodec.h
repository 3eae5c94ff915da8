#pragma once
// Conversions between field values and JSON, with errors that say what was expected.
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Json.h"
#include "core/base/Math.h"
#include "core/runtime/Ref.h"

namespace kx {

template <class T, class = void>
struct FieldCodec;  // specialised per supported field type

template <>
struct FieldCodec<bool> {
    static constexpr const char* kName = "bool";
    static Json Write(bool v) { return v; }
    static bool Read(const Json& j, bool& out, std::string& err) {
        if (!j.is_boolean()) return err = "expected a bool, found " + JsonKind(j), false;
        out = j.get<bool>();
        return true;
    }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr const char* kName = "int";
    static Json Write(T v) { return v; }
    static bool Read(const Json& j, T& out, std::string& err) {
        if (j.is_number_integer() || j.is_number_unsigned()) {
            out = j.get<T>();
            return true;
        }
        if (j.is_number_float()) {
            const double d = j.get<double>();
            if (d == double(static_cast<long long>(d))) {
                out = T(static_cast<long long>(d));
                return true;
            }
        }
        return err = "expected an integer, found " + JsonKind(j), false;
    }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static constexpr const char* kName = "float";
    static Json Write(T v) { return v; }
    static bool Read(const Json& j, T& out, std::string& err) {
        if (!j.is_number()) return err = "expected a number, found " + JsonKind(j), false;
        out = j.get<T>();
        return true;
    }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr const char* kName = "int";
    static Json Write(T v) { return static_cast<int>(v); }
    static bool Read(const Json& j, T& out, std::string& err) {
        int i = 0;
        if (!FieldCodec<int>::Read(j, i, err)) return false;
        out = static_cast<T>(i);
        return true;
    }
};

template <>
struct FieldCodec<std::string> {
    static constexpr const char* kName = "string";
    static Json Write(const std::string& v) { return v; }
    static bool Read(const Json& j, std::string& out, std::string& err) {
        if (!j.is_string()) return err = "expected a string, found " + JsonKind(j), false;
        out = j.get<std::string>();
        return true;
    }
};

namespace detail {
inline bool ReadFloats(const Json& j, float* out, const char* const* names, size_t n, size_t minN,
                       std::string& err, const char* what) {
    if (j.is_array()) {
        if (j.size() < minN || j.size() > n)
            return err = std::string("expected ") + what + " as a list of " + std::to_string(n) +
                         " numbers",
                   false;
        for (size_t i = 0; i < j.size(); ++i) {
            if (!j[i].is_number())
                return err = std::string("expected ") + what + ": item " + std::to_string(i) +
                             " is " + JsonKind(j[i]),
                       false;
            out[i] = j[i].get<float>();
        }
        return true;
    }
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            size_t k = 0;
            while (k < n && it.key() != names[k]) ++k;
            if (k == n)
                return err = std::string("unknown member '") + it.key() + "' of " + what, false;
            if (!it->is_number())
                return err = std::string("expected a number for '") + it.key() + "'", false;
            out[k] = it->get<float>();
        }
        return true;
    }
    return err = std::string("expected ") + what + ", found " + JsonKind(j), false;
}
}  // namespace detail

template <>
struct FieldCodec<Vec2> {
    static constexpr const char* kName = "vector2";
    static Json Write(Vec2 v) { return {{"x", v.x}, {"y", v.y}}; }
    static bool Read(const Json& j, Vec2& out, std::string& err) {
        static constexpr const char* names[] = {"x", "y"};
        float f[2] = {out.x, out.y};
        if (!detail::ReadFloats(j, f, names, 2, 2, err, "a vector2")) return false;
        out = {f[0], f[1]};
        return true;
    }
};

template <>
struct FieldCodec<Vec3> {
    static constexpr const char* kName = "vector3";
    static Json Write(Vec3 v) { return {{"x", v.x}, {"y", v.y}, {"z", v.z}}; }
    static bool Read(const Json& j, Vec3& out, std::string& err) {
        static constexpr const char* names[] = {"x", "y", "z"};
        float f[3] = {out.x, out.y, out.z};
        if (!detail::ReadFloats(j, f, names, 3, 3, err, "a vector3")) return false;
        out = {f[0], f[1], f[2]};
        return true;
    }
};

/// Rotations are written as Euler degrees [x, y, z] or as a quaternion {x, y, z, w}.
template <>
struct FieldCodec<Quat> {
    static constexpr const char* kName = "rotation";
    static Json Write(Quat q) { return {{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}}; }
    static bool Read(const Json& j, Quat& out, std::string& err) {
        if (j.is_array()) {
            Vec3 e;
            if (!FieldCodec<Vec3>::Read(j, e, err)) return false;
            out = Quat::Euler(e);
            return true;
        }
        static constexpr const char* names[] = {"x", "y", "z", "w"};
        float f[4] = {0, 0, 0, 1};
        if (!detail::ReadFloats(j, f, names, 4, 4, err, "a rotation")) return false;
        out = Quat{f[0], f[1], f[2], f[3]}.Normalized();
        return true;
    }
};

/// Colours: [r, g, b(, a)], {r, g, b, a} or "#RRGGBB" / "#RRGGBBAA".
template <>
struct FieldCodec<Color> {
    static constexpr const char* kName = "colour";
    static Json Write(Color c) { return {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}}; }
    static bool Read(const Json& j, Color& out, std::string& err);
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static constexpr const char* kName = "list";
    static Json Write(const std::vector<T>& v) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(FieldCodec<T>::Write(e));
        return a;
    }
    static bool Read(const Json& j, std::vector<T>& out, std::string& err) {
        if (!j.is_array()) return err = "expected a list, found " + JsonKind(j), false;
        std::vector<T> tmp(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            if (!FieldCodec<T>::Read(j[i], tmp[i], err)) {
                err = "[" + std::to_string(i) + "]: " + err;
                return false;
            }
        }
        out = std::move(tmp);
        return true;
    }
};

template <class T>
struct FieldCodec<std::map<std::string, T>> {
    static constexpr const char* kName = "map";
    static Json Write(const std::map<std::string, T>& m) {
        Json o = Json::object();
        for (const auto& [k, v] : m) o[k] = FieldCodec<T>::Write(v);
        return o;
    }
    static bool Read(const Json& j, std::map<std::string, T>& out, std::string& err) {
        if (!j.is_object()) return err = "expected an object, found " + JsonKind(j), false;
        std::map<std::string, T> tmp;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!FieldCodec<T>::Read(*it, tmp[it.key()], err)) {
                err = it.key() + ": " + err;
                return false;
            }
        }
        out = std::move(tmp);
        return true;
    }
};

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
    using Target = T;
};

}  // namespace kx
