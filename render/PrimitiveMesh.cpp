#include "render/PrimitiveMesh.h"

#include <cmath>

namespace kx {

namespace {

constexpr int kSegments = 24;

/// A flat quad a-b-c-d (counter-clockwise from outside) with its own normal.
void Quad(MeshData& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, float paint = 1) {
    const Vec3 n = Cross(b - a, c - a).Normalized();
    const auto base = uint32_t(m.vertices.size());
    for (Vec3 p : {a, b, c, d}) m.vertices.push_back({p, n, paint});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void Triangle(MeshData& m, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 n = Cross(b - a, c - a).Normalized();
    const auto base = uint32_t(m.vertices.size());
    for (Vec3 p : {a, b, c}) m.vertices.push_back({p, n, 1});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
}

void Box(MeshData& m) {
    const float h = 0.5f;
    const Vec3 p[8] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                       {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    Quad(m, p[4], p[5], p[6], p[7]);  // +z
    Quad(m, p[1], p[0], p[3], p[2]);  // -z
    Quad(m, p[5], p[1], p[2], p[6]);  // +x
    Quad(m, p[0], p[4], p[7], p[3]);  // -x
    Quad(m, p[7], p[6], p[2], p[3]);  // +y
    Quad(m, p[0], p[1], p[5], p[4]);  // -y
}

/// A ring of radius r around `axis` (0 x, 1 y) at offset t along it.
Vec3 OnRing(int axis, float angle, float r, float t) {
    const float a = r * std::cos(angle), b = r * std::sin(angle);
    return axis == 0 ? Vec3{t, a, b} : Vec3{b, t, a};
}

/// A tube (outward or inward facing) of radius r from t0 to t1 along the axis.
void Tube(MeshData& m, int axis, float r, float t0, float t1, bool outward, float paint) {
    const auto base = uint32_t(m.vertices.size());
    for (int i = 0; i <= kSegments; ++i) {
        const float ang = 2 * kPi * float(i) / kSegments;
        Vec3 n = OnRing(axis, ang, 1, 0);
        if (!outward) n = -n;
        m.vertices.push_back({OnRing(axis, ang, r, t0), n, paint});
        m.vertices.push_back({OnRing(axis, ang, r, t1), n, paint});
    }
    for (uint32_t i = 0; i < kSegments; ++i) {
        const uint32_t a = base + 2 * i, b = a + 1, c = a + 2, d = a + 3;
        // OnRing turns counter-clockwise round its axis, so only the facing decides the winding.
        const bool flip = !outward;
        if (flip)
            m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
        else
            m.indices.insert(m.indices.end(), {a, d, b, a, c, d});
    }
}

/// An annulus (r0 inner, r1 outer; r0 0 is a disc) across the axis at t, facing +axis or -axis.
void Ring(MeshData& m, int axis, float r0, float r1, float t, bool facePositive, float paint) {
    const Vec3 n =
        axis == 0 ? Vec3{facePositive ? 1.f : -1.f, 0, 0} : Vec3{0, facePositive ? 1.f : -1.f, 0};
    const auto base = uint32_t(m.vertices.size());
    for (int i = 0; i <= kSegments; ++i) {
        const float ang = 2 * kPi * float(i) / kSegments;
        m.vertices.push_back({OnRing(axis, ang, r0, t), n, paint});
        m.vertices.push_back({OnRing(axis, ang, r1, t), n, paint});
    }
    for (uint32_t i = 0; i < kSegments; ++i) {
        const uint32_t a = base + 2 * i, b = a + 1, c = a + 2, d = a + 3;
        const bool flip = facePositive;
        if (flip)
            m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
        else
            m.indices.insert(m.indices.end(), {a, d, b, a, c, d});
    }
}

void Sphere(MeshData& m) {
    const int rings = kSegments / 2;
    const auto base = uint32_t(m.vertices.size());
    for (int j = 0; j <= rings; ++j) {
        const float phi = kPi * float(j) / rings;  // from the top
        for (int i = 0; i <= kSegments; ++i) {
            const float th = 2 * kPi * float(i) / kSegments;
            const Vec3 n{std::sin(phi) * std::sin(th), std::cos(phi), std::sin(phi) * std::cos(th)};
            m.vertices.push_back({n * 0.5f, n, 1});
        }
    }
    const uint32_t row = kSegments + 1;
    for (uint32_t j = 0; j < uint32_t(rings); ++j)
        for (uint32_t i = 0; i < kSegments; ++i) {
            const uint32_t a = base + j * row + i, b = a + 1, c = a + row, d = c + 1;
            m.indices.insert(m.indices.end(), {a, c, d, a, d, b});
        }
}

}  // namespace

MeshData BuildPrimitiveMesh(PrimitiveShape shape) {
    MeshData m;
    switch (shape) {
        case PrimitiveShape::Box:
            Box(m);
            break;
        case PrimitiveShape::Plane:
            Quad(m, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, -0.5f});
            break;
        case PrimitiveShape::Ramp: {
            // Bottom 1x1 at y -0.5, rising from the -z edge to a 1 m high back at +z.
            const float h = 0.5f;
            const Vec3 a{-h, -h, -h}, b{h, -h, -h}, c{h, -h, h}, d{-h, -h, h}, e{h, h, h},
                f{-h, h, h};
            Quad(m, a, d, c, b);   // bottom
            Quad(m, d, f, e, c);   // back (+z)
            Quad(m, a, b, e, f);   // slope
            Triangle(m, b, c, e);  // +x side
            Triangle(m, a, f, d);  // -x side
            break;
        }
        case PrimitiveShape::Cylinder:
            Tube(m, 1, 0.5f, -0.5f, 0.5f, true, 1);
            Ring(m, 1, 0, 0.5f, 0.5f, true, 1);
            Ring(m, 1, 0, 0.5f, -0.5f, false, 1);
            break;
        case PrimitiveShape::Wheel:
            // Rubber tread and sidewalls, a painted rim set a little into each side.
            Tube(m, 0, 0.5f, -0.5f, 0.5f, true, 0);
            Ring(m, 0, 0.33f, 0.5f, 0.5f, true, 0);
            Ring(m, 0, 0.33f, 0.5f, -0.5f, false, 0);
            Tube(m, 0, 0.33f, 0.42f, 0.5f, false, 0);
            Tube(m, 0, 0.33f, -0.5f, -0.42f, false, 0);
            Ring(m, 0, 0, 0.33f, 0.42f, true, 1);
            Ring(m, 0, 0, 0.33f, -0.42f, false, 1);
            break;
        case PrimitiveShape::Sphere:
            Sphere(m);
            break;
    }
    return m;
}

}  // namespace kx
