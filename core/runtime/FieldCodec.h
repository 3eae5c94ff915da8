/*
 * Picks a codec by type at compile time and chains codecs to turn nested values into JSON and
 * back. Containers and records call the codecs of their parts, and on a failure each level hands
 * its index or key to the reader's Nest on the way out. A target is assigned only once its data
 * has passed. Descriptions are function-local statics that point at one another. For records,
 * RecordBuilder turns member pointers into type-erased getters and setters, which RecordInfoOf
 * keeps once per type.
 */
#pragma once
// Conversions between described values and JSON, with errors that say what was expected and
// where. Each codec gives the value's shape (Desc), writes it (Write) and reads it back (Read).
// Supported: bool, integers, floats, strings, named enums (EnumTable.h), Vec2, Vec3, Quat, Color,
// records (plain structs that describe their own fields), lists and string maps of these.
#include <cmath>
#include <concepts>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Json.h"
#include "core/base/Math.h"
#include "core/runtime/EnumTable.h"
#include "core/runtime/FieldReader.h"
#include "core/runtime/ValueDesc.h"

namespace kx {

// The second parameter serves the enable_if specialisations. With no general definition, a field
// of an unsupported type fails to compile.
template <class T, class = void>
struct FieldCodec;  // specialised per supported field type

/// One described field of a type or a record. `self` is the object that holds it.
struct FieldInfo {
    std::string name;
    const ValueDesc* desc = nullptr;
    // `self` is cast back without a check (see RecordBuilder::Field), so it must point to the very
    // type the field was described on.
    std::function<Json(const void* self)> get;
    /// Set from data; on failure leaves the value alone and says why in the reader. Null for a
    /// read-only property.
    std::function<bool(void* self, const Json& value, FieldReader& reader)> set;
    /// A computed value: the driver and the inspector read it, data never sets it.
    bool isProperty = false;
};

namespace detail {
inline ValueDesc MakeDesc(ValueDesc::Kind kind, std::string name) {
    ValueDesc d;
    d.kind = kind;
    d.name = std::move(name);
    return d;
}
}  // namespace detail

/// Makes data give field `f` a number within [lo, hi] (a Range of a type or a record).
inline void LimitToRange(FieldInfo& f, double lo, double hi) {
    const auto shown = [](double v) {
        Json j = v;
        if (v == double(static_cast<long long>(v))) j = static_cast<long long>(v);
        return j.dump();
    };
    // Wraps the present setter, captured before f.set is overwritten, so a second range on the
    // same field adds to the first and both must hold. Only plain numbers are checked here;
    // anything else goes to the inner setter to accept or refuse. f.set must not be null
    // beforehand, since calling an empty inner function throws std::bad_function_call.
    f.set = [inner = f.set, lo, hi, shown](void* self, const Json& j, FieldReader& r) {
        if (j.is_number() && !(j.get<double>() >= lo && j.get<double>() <= hi))
            return r.Fail("expected " + shown(lo) + ".." + shown(hi) + ", found " + JsonPreview(j));
        return inner(self, j, r);
    };
}

template <>
struct FieldCodec<bool> {
    static const ValueDesc& Desc() {
        static const ValueDesc d = detail::MakeDesc(ValueDesc::Kind::Bool, "bool");
        return d;
    }
    static Json Write(bool v) { return v; }
    static bool Read(const Json& j, bool& out, FieldReader& r) {
        if (!j.is_boolean()) return r.Fail("expected a bool, found " + JsonKind(j));
        out = j.get<bool>();
        return true;
    }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static const ValueDesc& Desc() {
        static const ValueDesc d = detail::MakeDesc(ValueDesc::Kind::Int, "int");
        return d;
    }
    static Json Write(T v) { return v; }
    static bool Read(const Json& j, T& out, FieldReader& r) {
        long long v = 0;
        if (j.is_number_integer()) {
            v = j.get<long long>();
        } else if (j.is_number_unsigned()) {
            if (j.get<unsigned long long>() > (unsigned long long)std::numeric_limits<T>::max())
                return r.Fail("expected an integer up to " +
                              std::to_string(std::numeric_limits<T>::max()) + ", found " +
                              JsonPreview(j));
            v = (long long)j.get<unsigned long long>();
        } else if (j.is_number_float()) {
            // Range first: casting a double beyond long long is undefined.
            const double d = j.get<double>();
            // 9.2e18 lies just below the long long limit of about 9.223e18, so the cast that
            // follows is defined. The negated test also refuses NaN. 3.0 passes as 3, and 3.5
            // fails.
            if (!(d >= -9.2e18 && d <= 9.2e18) || d != std::floor(d))
                return r.Fail("expected an integer, found " + JsonPreview(j));
            v = (long long)d;
        } else {
            return r.Fail("expected an integer, found " + JsonKind(j));
        }
        // The lower bound is compared signed and the upper one unsigned, so the maximum of a
        // 64-bit unsigned T does not turn into -1. Testing v > 0 keeps negatives out of the
        // unsigned comparison, where they would look huge. For int8_t, -129 fails the first half
        // and 200 the second.
        if (v < (long long)std::numeric_limits<T>::min() ||
            (v > 0 && (unsigned long long)v > (unsigned long long)std::numeric_limits<T>::max()))
            return r.Fail(
                "expected an integer in " + std::to_string(std::numeric_limits<T>::min()) + ".." +
                std::to_string(std::numeric_limits<T>::max()) + ", found " + std::to_string(v));
        out = T(v);
        return true;
    }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static const ValueDesc& Desc() {
        static const ValueDesc d = detail::MakeDesc(ValueDesc::Kind::Float, "float");
        return d;
    }
    static Json Write(T v) { return v; }
    static bool Read(const Json& j, T& out, FieldReader& r) {
        if (!j.is_number()) return r.Fail("expected a number, found " + JsonKind(j));
        const double d = j.get<double>();
        // Tested as a double before narrowing: 1e39 fits a double but exceeds a float's maximum of
        // about 3.4e38. The negated form refuses NaN as well.
        if (!(std::fabs(d) <= double(std::numeric_limits<T>::max())))
            return r.Fail("expected a number within the range of a " + Desc().name + ", found " +
                          JsonPreview(j));
        out = T(d);
        return true;
    }
};

// DescribeEnum is found by argument-dependent lookup on T*, which is how the friend function that
// KX_NESTED_ENUM defines inside a class can be reached.
template <class T>
concept DescribedEnum = std::is_enum_v<T> && requires(T* p) {
    { DescribeEnum(p) } -> std::same_as<const EnumTable&>;
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_enum_v<T>>> {
    static_assert(DescribedEnum<T>, "declare the enum with KX_ENUM or KX_NESTED_ENUM");
    static const EnumTable& Table() { return DescribeEnum(static_cast<T*>(nullptr)); }
    static const ValueDesc& Desc() {
        static const ValueDesc d = [] {
            ValueDesc made = detail::MakeDesc(ValueDesc::Kind::Enum, Table().Name());
            made.enumTable = &Table();
            return made;
        }();
        return d;
    }
    static Json Write(T v) {
        const auto n = Table().NameOf((long long)v);
        return n.empty() ? Json((long long)v) : Json(std::string(n));
    }
    static bool Read(const Json& j, T& out, FieldReader& r) {
        const EnumTable& t = Table();
        if (j.is_string()) {
            const auto v = t.ValueOf(j.get<std::string>());
            if (!v)
                return r.Fail("expected a " + t.Name() + " (" + t.Listing() + "), found \"" +
                              j.get<std::string>().substr(0, 40) + "\"");
            out = T(*v);
            return true;
        }
        long long v = 0;
        // A scratch reader takes the integer codec's message, which is dropped in favour of one
        // that names the enum. Through that codec, 5.0 counts as 5.
        FieldReader sub;
        if (!FieldCodec<long long>::Read(j, v, sub))
            return r.Fail("expected a " + t.Name() + " by name or number, found " + JsonKind(j));
        // Without this check a number that has no enumerator would be cast to T. With FreeRide 0,
        // Drift 1 and Race 5, a 3 is refused and the message lists those names.
        if (!t.Has(v))
            return r.Fail(std::to_string(v) + " is not a " + t.Name() + " (" + t.Listing() + ")");
        out = T(v);
        return true;
    }
};

template <>
struct FieldCodec<std::string> {
    static const ValueDesc& Desc() {
        static const ValueDesc d = detail::MakeDesc(ValueDesc::Kind::String, "string");
        return d;
    }
    static Json Write(const std::string& v) { return v; }
    static bool Read(const Json& j, std::string& out, FieldReader& r) {
        if (!j.is_string()) return r.Fail("expected a string, found " + JsonKind(j));
        out = j.get<std::string>();
        return true;
    }
};

namespace detail {
// Parses the list and object forms for the codecs below. `n` is the number of names and minN the
// shortest list accepted: 3 of 4 for a colour, whose alpha may be left out.
bool ReadFloats(const Json& j, float* out, const char* const* names, size_t n, size_t minN,
                FieldReader& r, const char* what);
}  // namespace detail

template <>
struct FieldCodec<Vec2> {
    static const ValueDesc& Desc();
    static Json Write(Vec2 v) { return {{"x", v.x}, {"y", v.y}}; }
    static bool Read(const Json& j, Vec2& out, FieldReader& r);
};

template <>
struct FieldCodec<Vec3> {
    static const ValueDesc& Desc();
    static Json Write(Vec3 v) { return {{"x", v.x}, {"y", v.y}, {"z", v.z}}; }
    static bool Read(const Json& j, Vec3& out, FieldReader& r);
};

/// Rotations are written as Euler degrees [x, y, z] or as a quaternion {x, y, z, w}.
template <>
struct FieldCodec<Quat> {
    static const ValueDesc& Desc();
    static Json Write(Quat q) { return {{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}}; }
    static bool Read(const Json& j, Quat& out, FieldReader& r);
};

/// Colours: [r, g, b(, a)], {r, g, b, a} or "#RRGGBB" / "#RRGGBBAA".
template <>
struct FieldCodec<Color> {
    static const ValueDesc& Desc();
    static Json Write(Color c) { return {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}}; }
    static bool Read(const Json& j, Color& out, FieldReader& r);
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static const ValueDesc& Desc() {
        static const ValueDesc d = [] {
            // The element's description is a static, so keeping its address is sound. Names nest
            // with the types: a list of maps of float is called "list of map of float".
            const ValueDesc& e = FieldCodec<T>::Desc();
            ValueDesc made = detail::MakeDesc(ValueDesc::Kind::List, "list of " + e.name);
            made.element = &e;
            made.late = e.late;
            return made;
        }();
        return d;
    }
    static Json Write(const std::vector<T>& v) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(FieldCodec<T>::Write(e));
        return a;
    }
    static bool Read(const Json& j, std::vector<T>& out, FieldReader& r) {
        if (!j.is_array()) return r.Fail("expected a list, found " + JsonKind(j));
        // The list is replaced whole, not merged. Elements start value-initialised, so a record
        // element that leaves out a member gets T's default, not what the old element at that
        // index held.
        std::vector<T> tmp(j.size());
        for (size_t i = 0; i < j.size(); ++i)
            if (!FieldCodec<T>::Read(j[i], tmp[i], r)) return r.Nest(std::to_string(i));
        out = std::move(tmp);
        return true;
    }
};

template <class T>
struct FieldCodec<std::map<std::string, T>> {
    static const ValueDesc& Desc() {
        static const ValueDesc d = [] {
            const ValueDesc& e = FieldCodec<T>::Desc();
            ValueDesc made = detail::MakeDesc(ValueDesc::Kind::Map, "map of " + e.name);
            made.element = &e;
            made.late = e.late;
            return made;
        }();
        return d;
    }
    static Json Write(const std::map<std::string, T>& m) {
        Json o = Json::object();
        for (const auto& [k, v] : m) o[k] = FieldCodec<T>::Write(v);
        return o;
    }
    static bool Read(const Json& j, std::map<std::string, T>& out, FieldReader& r) {
        if (!j.is_object()) return r.Fail("expected an object, found " + JsonKind(j));
        // Old keys that the data does not name are gone after a read. Indexing tmp creates each
        // entry with a default value before its codec reads into it.
        std::map<std::string, T> tmp;
        for (auto it = j.begin(); it != j.end(); ++it)
            if (!FieldCodec<T>::Read(*it, tmp[it.key()], r)) return r.Nest(it.key());
        out = std::move(tmp);
        return true;
    }
};

// --- records ------------------------------------------------------------------------------

template <class T>
class RecordBuilder;

/// A record declares itself inside its struct with KX_RECORD(Name) and describes its fields in
/// its own .cpp: `void Name::Describe(RecordBuilder<Name>& r) { KX_FIELDS(r, a, b, c); }`.
/// A struct of a library below the runtime is described from above with KX_EXTERNAL_RECORD.
template <class T>
concept MemberRecord = requires(RecordBuilder<T>& b) {
    // Called without an object, so Describe must be a static member, as must DescribedName.
    T::Describe(b);
    { T::DescribedName() } -> std::convertible_to<std::string_view>;
};
template <class T>
concept ExternalRecord = requires(RecordBuilder<T>& b, T* p) {
    DescribeRecord(b);
    { RecordNameOf(p) } -> std::convertible_to<std::string_view>;
};
template <class T>
concept Record = MemberRecord<T> || ExternalRecord<T>;

struct RecordInfo {
    ValueDesc desc;
    std::vector<FieldInfo> fields;
    // Null for an unknown name, which Read reports as an error and Field takes to mean the name is
    // free. The pointer leads into the vector, so adding a field may invalidate it.
    const FieldInfo* Find(std::string_view n) const {
        for (const auto& f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
    std::string FieldNames() const {
        std::string s;
        for (const auto& f : fields) s += (s.empty() ? "" : ", ") + f.name;
        return s;
    }
};

template <class T>
class RecordBuilder {
public:
    using Self = T;
    explicit RecordBuilder(RecordInfo& info) : info_(info) {}

    // B is deduced apart from T because &T::x has type M B::* when x is inherited from B; the
    // requires clause admits only T itself or one of its bases.
    template <class M, class B>
    requires std::is_base_of_v<B, T> RecordBuilder& Field(std::string name, M B::*baseMember) {
        // Names are the JSON keys, and Find stops at the first match, so a second field of the
        // same name could never be set from data.
        if (info_.Find(name))
            throw std::logic_error("record " + info_.desc.name + ": field '" + name +
                                   "' is described twice");
        M T::*m = baseMember;
        FieldInfo f;
        f.name = std::move(name);
        f.desc = &FieldCodec<M>::Desc();
        f.get = [m](const void* self) {
            return FieldCodec<M>::Write(static_cast<const T*>(self)->*m);
        };
        // Reads into a copy of the current value: members that the data leaves out of a nested
        // record stay as they were, and a failure just drops the copy.
        f.set = [m](void* self, const Json& j, FieldReader& r) {
            M tmp = static_cast<T*>(self)->*m;
            if (!FieldCodec<M>::Read(j, tmp, r)) return false;
            static_cast<T*>(self)->*m = std::move(tmp);
            return true;
        };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    /// Data must give field `name` (already described) a number within [lo, hi].
    RecordBuilder& Range(const std::string& name, double lo, double hi) {
        // Has to follow Field, because it wraps the setter stored there. The bounds live only in
        // that setter; the field's ValueDesc does not show them.
        for (FieldInfo& f : info_.fields)
            if (f.name == name) {
                LimitToRange(f, lo, hi);
                return *this;
            }
        throw std::logic_error("record " + info_.desc.name + ": Range of '" + name +
                               "', which is not a described field");
    }

private:
    RecordInfo& info_;
};

template <Record T>
const RecordInfo& RecordInfoOf() {
    static const RecordInfo info = [] {
        RecordInfo made;
        made.desc.kind = ValueDesc::Kind::Record;
        RecordBuilder<T> b(made);
        if constexpr (MemberRecord<T>) {
            // The name is set before Describe runs because Field and Range quote it in their
            // errors.
            made.desc.name = std::string(T::DescribedName());
            T::Describe(b);
        } else {
            made.desc.name = std::string(RecordNameOf(static_cast<T*>(nullptr)));
            DescribeRecord(b);
        }
        // Runs after the description, when the list of fields is complete. A single late field
        // makes the whole record late.
        for (const FieldInfo& f : made.fields) {
            made.desc.members.emplace_back(f.name, f.desc);
            made.desc.late = made.desc.late || f.desc->late;
        }
        return made;
    }();
    return info;
}

template <Record T>
struct FieldCodec<T> {
    static const ValueDesc& Desc() { return RecordInfoOf<T>().desc; }
    static Json Write(const T& v) {
        Json o = Json::object();
        for (const FieldInfo& f : RecordInfoOf<T>().fields) o[f.name] = f.get(&v);
        return o;
    }
    /// Members the data leaves out keep their values.
    static bool Read(const Json& j, T& out, FieldReader& r) {
        const RecordInfo& info = RecordInfoOf<T>();
        if (!j.is_object())
            return r.Fail("expected a " + info.desc.name + " {" + info.FieldNames() + "}, found " +
                          JsonKind(j));
        // Fields are set on a copy, so a bad third key leaves `out` unchanged although the first
        // two were already applied to tmp.
        T tmp = out;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const FieldInfo* f = info.Find(it.key());
            // An unknown key is refused, not skipped, so a misspelt field name is reported along
            // with the valid ones.
            if (!f)
                return r.Fail("/" + it.key() + ": unknown field of " + info.desc.name +
                              " (fields: " + info.FieldNames() + ")");
            // The inner codec has nested its own key by now, so the path grows from the inside
            // out: a bad x within pos nests "x" first, then "pos".
            if (!f->set(&tmp, *it, r)) return r.Nest(it.key());
        }
        out = std::move(tmp);
        return true;
    }
};

/// Read a value outside any game (no names checked, no objects resolved).
template <class T>
bool ReadValue(const Json& j, T& out, std::string& error) {
    FieldReader r;
    if (FieldCodec<T>::Read(j, out, r)) return true;
    // Written only on failure; after a successful read `error` still holds whatever it held
    // before.
    error = r.error;
    return false;
}

}  // namespace kx
