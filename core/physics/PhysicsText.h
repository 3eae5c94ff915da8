#pragma once
// Number formatting for the physics module's error messages.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/base/Math.h"

namespace kx {

inline std::string FormatNumber(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

inline std::string FormatVec(Vec3 v) {
    return "(" + FormatNumber(v.x) + ", " + FormatNumber(v.y) + ", " + FormatNumber(v.z) + ")";
}

inline std::string FormatQuat(Quat q) {
    return "(" + FormatNumber(q.x) + ", " + FormatNumber(q.y) + ", " + FormatNumber(q.z) + ", " +
           FormatNumber(q.w) + ")";
}

inline bool IsFinite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool IsFinite(Quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

/// A rotation the physics can use: finite and far enough from zero length to normalise.
inline bool IsUsableRotation(Quat q) {
    return IsFinite(q) && q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-6f;
}

}  // namespace kx
