/*
 * Builds and applies the 4x4 transforms that carry a point from an object's own space to the
 * world, the view, clip space and at last a pixel. Matrices act on column vectors, so the
 * right-hand factor of a product applies first: projection * view * model. The view looks down -z,
 * and both projections count on that sign.
 */
#include "render/Mat4.h"

#include <cmath>

namespace kx {

Mat4 Mat4::Trs(Vec3 p, Quat q, Vec3 s) {
    // Each column is a local axis, scaled and then turned. The position goes into the fourth
    // column untouched, so neither scale nor rotation moves it.
    const Vec3 x = q * Vec3{s.x, 0, 0}, y = q * Vec3{0, s.y, 0}, z = q * Vec3{0, 0, s.z};
    Mat4 r;
    r.m = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, p.x, p.y, p.z, 1};
    return r;
}

Mat4 Mat4::LookAt(Vec3 eye, Vec3 target, Vec3 up) {
    // The world is left-handed (x right, y up, z forward) and GL's view space right-handed, so
    // the side axis is up x forward: the other order shows the world mirrored.
    const Vec3 f = (target - eye).Normalized();
    Vec3 s = Cross(up, f);
    // Looking straight along `up` leaves no side axis: pick one so the view stays defined.
    if (s.Length() < 1e-6f) s = Cross(std::abs(f.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 0, 1}, f);
    // The cross product has length 1 only when `up` is a unit vector square to f. The next one
    // needs no such step, because f and s are then perpendicular unit vectors.
    s = s.Normalized();
    const Vec3 u = Cross(f, s);
    Mat4 r;
    r.m = {s.x, u.x, -f.x, 0, s.y,          u.y,          -f.y,        0,
           s.z, u.z, -f.z, 0, -Dot(s, eye), -Dot(u, eye), Dot(f, eye), 1};
    return r;
}

Mat4 Mat4::Perspective(float fovYDeg, float aspect, float n, float f) {
    const float t = 1.0f / std::tan(fovYDeg * kDeg2Rad * 0.5f);
    Mat4 r;
    // The -1 puts the distance ahead (-z) into w. With n = 1 and f = 3 the depth terms are -2 and
    // -3: z = -1 gives -1 / 1 = -1, z = -3 gives 3 / 3 = 1.
    r.m = {t / aspect,          0, 0, 0, 0, t, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0,
           2 * f * n / (n - f), 0};
    return r;
}

Mat4 Mat4::Ortho(float l, float r, float b, float t, float n, float f) {
    Mat4 o;
    // The last row stays 0, 0, 0, 1, so w remains 1 and size does not shrink with distance. z = -n
    // maps to depth -1 and z = -f to 1.
    o.m = {2 / (r - l),
           0,
           0,
           0,
           0,
           2 / (t - b),
           0,
           0,
           0,
           0,
           -2 / (f - n),
           0,
           -(r + l) / (r - l),
           -(t + b) / (t - b),
           -(f + n) / (f - n),
           1};
    return o;
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float v = 0;
            for (int k = 0; k < 4; ++k) v += a.At(row, k) * b.At(k, c);
            r.At(row, c) = v;
        }
    return r;
}

Vec3 Mat4::TransformPoint(Vec3 p) const {
    const float w = At(3, 0) * p.x + At(3, 1) * p.y + At(3, 2) * p.z + At(3, 3);
    const Vec3 v{At(0, 0) * p.x + At(0, 1) * p.y + At(0, 2) * p.z + At(0, 3),
                 At(1, 0) * p.x + At(1, 1) * p.y + At(1, 2) * p.z + At(1, 3),
                 At(2, 0) * p.x + At(2, 1) * p.y + At(2, 2) * p.z + At(2, 3)};
    // Affine matrices give w = 1 and skip the divide; at w = 0 the undivided sum is returned.
    return w != 0 && w != 1 ? v / w : v;
}

Vec3 Mat4::TransformDirection(Vec3 d) const {
    // The fourth column is left out, so moving an object does not change its directions. The
    // result is not normalized.
    return {At(0, 0) * d.x + At(0, 1) * d.y + At(0, 2) * d.z,
            At(1, 0) * d.x + At(1, 1) * d.y + At(1, 2) * d.z,
            At(2, 0) * d.x + At(2, 1) * d.y + At(2, 2) * d.z};
}

std::optional<Mat4> Mat4::Inverse() const {
    // Gauss-Jordan with partial pivoting on [A | I].
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? At(r, c) : (c - 4 == r ? 1 : 0);
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        // The pivot is the largest entry left in the column, so if even that is nearly zero the
        // matrix has no usable inverse.
        if (std::abs(a[pivot][c]) < 1e-12) return std::nullopt;
        if (pivot != c)
            for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
        const double inv = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] *= inv;
        // Clearing the column above the pivot as well as below turns the left half into the
        // identity, which leaves the inverse in the right half.
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.At(r, c) = float(a[r][c + 4]);
    return out;
}

std::optional<Vec2> WorldToScreen(const Mat4& vp, Vec3 p, float width, float height) {
    const float x = vp.At(0, 0) * p.x + vp.At(0, 1) * p.y + vp.At(0, 2) * p.z + vp.At(0, 3);
    const float y = vp.At(1, 0) * p.x + vp.At(1, 1) * p.y + vp.At(1, 2) * p.z + vp.At(1, 3);
    const float z = vp.At(2, 0) * p.x + vp.At(2, 1) * p.y + vp.At(2, 2) * p.z + vp.At(2, 3);
    const float w = vp.At(3, 0) * p.x + vp.At(3, 1) * p.y + vp.At(3, 2) * p.z + vp.At(3, 3);
    // Testing w first keeps points behind the camera from being mirrored into view by the divide.
    // x and y are not limited, so a result may lie outside the viewport.
    if (w <= 1e-6f || z < -w || z > w) return std::nullopt;
    // In 1280 x 720, x / w = y / w = 0.5 gives (960, 180); y is flipped because clip space points
    // up.
    return Vec2{(x / w * 0.5f + 0.5f) * width, (0.5f - y / w * 0.5f) * height};
}

}  // namespace kx
