#pragma once
// 4x4 matrices for the renderer, column-major as OpenGL reads them (m[column * 4 + row]).
#include <array>
#include <optional>

#include "core/base/Math.h"

namespace kx {

struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& At(int row, int col) { return m[size_t(col * 4 + row)]; }
    float At(int row, int col) const { return m[size_t(col * 4 + row)]; }
    const float* Data() const { return m.data(); }

    static Mat4 Identity() { return {}; }
    /// Scale, then rotate, then move: an object's local-to-world matrix.
    static Mat4 Trs(Vec3 position, Quat rotation, Vec3 scale);
    /// A right-handed view looking from `eye` at `target` (the camera looks down its -z).
    static Mat4 LookAt(Vec3 eye, Vec3 target, Vec3 up);
    /// OpenGL clip space (depth -1..1); `fovY` in degrees.
    static Mat4 Perspective(float fovYDeg, float aspect, float nearClip, float farClip);
    /// A box of view space mapped to clip space (the sun's shadow view).
    static Mat4 Ortho(float left, float right, float bottom, float top, float nearClip,
                      float farClip);

    friend Mat4 operator*(const Mat4& a, const Mat4& b);
    Vec3 TransformPoint(Vec3 p) const;
    Vec3 TransformDirection(Vec3 d) const;
    /// The general inverse; nullopt for a singular matrix.
    std::optional<Mat4> Inverse() const;
};

/// Where a world point lands in a viewport of `width` x `height` pixels (origin top-left, y down,
/// as in a screenshot), or nullopt when it is behind the camera or outside the clip depth.
std::optional<Vec2> WorldToScreen(const Mat4& viewProjection, Vec3 world, float width,
                                  float height);

}  // namespace kx
