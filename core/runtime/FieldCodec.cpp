/*
 * Reads and describes vectors, rotations and colours, given as a list or as an object with named
 * members. ReadFloats parses both shapes into a plain float array that the codec has filled with
 * starting values, and the codec builds its result from that array only on success. Colours add a
 * hex string, and a rotation's list goes through the Vec3 codec.
 */
#include "core/runtime/FieldCodec.h"

namespace kx {

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The order matters: ReadFloats stores a member at the index of its name, and the codecs unpack
// the array by position.
constexpr const char* kXy[] = {"x", "y"};
constexpr const char* kXyz[] = {"x", "y", "z"};
constexpr const char* kXyzw[] = {"x", "y", "z", "w"};
constexpr const char* kRgba[] = {"r", "g", "b", "a"};
}  // namespace

namespace detail {

// An object may name any subset of the members, even none; slots it leaves out keep what the
// caller put there. A list must hold minN to n numbers and fills slots from the front. A failure
// can come after some slots were overwritten, so pass a scratch array, not the live value.
bool ReadFloats(const Json& j, float* out, const char* const* names, size_t n, size_t minN,
                FieldReader& r, const char* what) {
    if (j.is_array()) {
        if (j.size() < minN || j.size() > n)
            return r.Fail(std::string("expected ") + what + " as a list of " + std::to_string(n) +
                          " numbers, found " + std::to_string(j.size()));
        for (size_t i = 0; i < j.size(); ++i) {
            if (!j[i].is_number()) {
                r.Fail(std::string("expected a number, found ") + JsonKind(j[i]));
                return r.Nest(std::to_string(i));
            }
            out[i] = j[i].get<float>();
        }
        return true;
    }
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            size_t k = 0;
            while (k < n && it.key() != names[k]) ++k;
            if (k == n) return r.Fail("/" + it.key().substr(0, 40) + ": unknown member of " + what);
            if (!it->is_number()) {
                r.Fail(std::string("expected a number, found ") + JsonKind(*it));
                return r.Nest(it.key());
            }
            out[k] = it->get<float>();
        }
        return true;
    }
    return r.Fail(std::string("expected ") + what + ", found " + JsonKind(j));
}

}  // namespace detail

namespace {
ValueDesc FloatRecord(const char* name, const char* const* members, size_t n) {
    ValueDesc d = detail::MakeDesc(ValueDesc::Kind::Record, name);
    for (size_t i = 0; i < n; ++i) d.members.emplace_back(members[i], &FieldCodec<float>::Desc());
    return d;
}
}  // namespace

const ValueDesc& FieldCodec<Vec2>::Desc() {
    static const ValueDesc d = FloatRecord("vector2", kXy, 2);
    return d;
}
const ValueDesc& FieldCodec<Vec3>::Desc() {
    static const ValueDesc d = FloatRecord("vector3", kXyz, 3);
    return d;
}
const ValueDesc& FieldCodec<Quat>::Desc() {
    static const ValueDesc d = FloatRecord("rotation", kXyzw, 4);
    return d;
}
const ValueDesc& FieldCodec<Color>::Desc() {
    static const ValueDesc d = FloatRecord("colour", kRgba, 4);
    return d;
}

bool FieldCodec<Vec2>::Read(const Json& j, Vec2& out, FieldReader& r) {
    float f[2] = {out.x, out.y};
    if (!detail::ReadFloats(j, f, kXy, 2, 2, r, "a vector2")) return false;
    out = {f[0], f[1]};
    return true;
}

bool FieldCodec<Vec3>::Read(const Json& j, Vec3& out, FieldReader& r) {
    float f[3] = {out.x, out.y, out.z};
    if (!detail::ReadFloats(j, f, kXyz, 3, 3, r, "a vector3")) return false;
    out = {f[0], f[1], f[2]};
    return true;
}

bool FieldCodec<Quat>::Read(const Json& j, Quat& out, FieldReader& r) {
    // A list is Euler angles, so exactly three numbers; four are refused, not taken as a
    // quaternion.
    if (j.is_array()) {
        Vec3 e;
        if (!FieldCodec<Vec3>::Read(j, e, r)) return false;
        out = Quat::Euler(e);
        return true;
    }
    // Starts from identity, not from `out`, so {"y": 1} means (0, 1, 0, 1) whatever the old
    // rotation was, and normalises to about (0, 0.707, 0, 0.707).
    float f[4] = {0, 0, 0, 1};
    if (!detail::ReadFloats(j, f, kXyzw, 4, 4, r, "a rotation")) return false;
    const Quat q{f[0], f[1], f[2], f[3]};
    // Negated so that a NaN fails too; a length near zero gives no rotation to normalise.
    if (!(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-12f))
        return r.Fail("expected a rotation, found a zero quaternion");
    out = q.Normalized();
    return true;
}

bool FieldCodec<Color>::Read(const Json& j, Color& out, FieldReader& r) {
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
            float ch[4] = {0, 0, 0, 1};
            // i steps over the digit pairs after '#'. "#FF8000" has size 7, so i is 0, 2, 4: the
            // bytes 255, 128, 0 become 1, about 0.502 and 0, and alpha stays 1.
            for (size_t i = 0; i + 1 < s.size(); i += 2) {
                const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
                if (hi < 0 || lo < 0)
                    return r.Fail("expected a colour \"#RRGGBB[AA]\", found \"" + s + "\"");
                ch[i / 2] = float(hi * 16 + lo) / 255.0f;
            }
            out = {ch[0], ch[1], ch[2], ch[3]};
            return true;
        }
        return r.Fail("expected a colour \"#RRGGBB[AA]\", found \"" + s.substr(0, 40) + "\"");
    }
    // A list of three means opaque, while an object without "a" keeps the current alpha.
    float f[4] = {out.r, out.g, out.b, j.is_array() ? 1.0f : out.a};
    if (!detail::ReadFloats(j, f, kRgba, 4, 3, r, "a colour")) return false;
    out = {f[0], f[1], f[2], f[3]};
    return true;
}

}  // namespace kx
