#include "render/Visibility.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx {

namespace {

/// Where a shape's run goes in the camera's pass: what hides most first, the ground last.
int DrawRank(PrimitiveShape s) {
    switch (s) {
        case PrimitiveShape::Box:
            return 0;
        case PrimitiveShape::Ramp:
            return 1;
        case PrimitiveShape::Cylinder:
            return 2;
        case PrimitiveShape::Wheel:
            return 3;
        case PrimitiveShape::Sphere:
            return 4;
        case PrimitiveShape::Plane:
            return 5;
    }
    return 6;
}

Vec3 Column(const Mat4& m, int c) { return {m.At(0, c), m.At(1, c), m.At(2, c)}; }

void SetColumn(Mat4& m, int c, Vec3 v) { m.At(0, c) = v.x, m.At(1, c) = v.y, m.At(2, c) = v.z; }

bool SameColour(Color a, Color b) {
    return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b) < 0.02f;
}

/// Whether light `l` can reach anything in `box`: within its range, and for a spot within its
/// cone (tested against the box's bounding sphere, so a box the cone only grazes still counts).
bool Reaches(const PointLight& l, const Aabb& box) {
    if (DistanceToBox(l.position, box) >= l.range) return false;
    if (l.cosHalfAngle <= 0) return true;  // a point light, or a cone as wide as a half space
    const Vec3 centre = (box.min + box.max) * 0.5f;
    const float radius = (box.max - box.min).Length() * 0.5f;
    const Vec3 v = centre - l.position;
    const float along = Dot(v, l.direction);
    if (along < -radius) return false;  // wholly behind the lamp
    const float cosA = std::min(l.cosHalfAngle, 1.0f);
    const float sinA = std::sqrt(1 - cosA * cosA);
    const float across = std::sqrt(std::max(v.LengthSquared() - along * along, 0.0f));
    // How far the sphere's centre lies outside the cone's slanted side.
    return cosA * across - along * sinA <= radius;
}

bool Finite(const Aabb& b) {
    return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) &&
           std::isfinite(b.max.x) && std::isfinite(b.max.y) && std::isfinite(b.max.z);
}

/// Tiles along a side `length` metres long, at most 64 (and 1 for a length that is no number).
int TileCount(float length, float tile) {
    const float n = std::ceil(length / tile);
    return std::isfinite(n) ? int(std::clamp(n, 1.0f, 64.0f)) : 1;
}

/// A tile next to the camera is drawn as this many smaller ones a side.
constexpr int kFineSplit = 4;

struct Keyed {
    int rank;
    int surface;
    float height;  // planes only: centimetres, highest first
    float distance;
    VisibleItem v;
};

}  // namespace

Aabb UnitShapeBounds(const Mat4& model) {
    const Vec3 centre = Column(model, 3);
    Vec3 half;
    for (int r = 0; r < 3; ++r) {
        const float e = 0.5f * (std::fabs(model.At(r, 0)) + std::fabs(model.At(r, 1)) +
                                std::fabs(model.At(r, 2)));
        (r == 0 ? half.x : r == 1 ? half.y : half.z) = e;
    }
    return {centre - half, centre + half};
}

float DistanceToBox(Vec3 p, const Aabb& b) {
    const Vec3 q{std::clamp(p.x, b.min.x, b.max.x), std::clamp(p.y, b.min.y, b.max.y),
                 std::clamp(p.z, b.min.z, b.max.z)};
    return (p - q).Length();
}

Frustum Frustum::FromViewProjection(const Mat4& vp) {
    // Each clip plane is the last row of the matrix plus or minus one of the others.
    Frustum f;
    for (int i = 0; i < 6; ++i) {
        const int row = i / 2;
        const float sign = i % 2 == 0 ? 1.0f : -1.0f;
        const Vec3 n{vp.At(3, 0) + sign * vp.At(row, 0), vp.At(3, 1) + sign * vp.At(row, 1),
                     vp.At(3, 2) + sign * vp.At(row, 2)};
        const float d = vp.At(3, 3) + sign * vp.At(row, 3);
        const float len = n.Length();
        f.planes_[size_t(i)] = len > 1e-12f ? Plane{n / len, d / len} : Plane{n, d};
    }
    return f;
}

bool Frustum::Intersects(const Aabb& b) const {
    for (const Plane& p : planes_) {
        // The box's corner farthest along the plane's normal.
        const Vec3 c{p.normal.x >= 0 ? b.max.x : b.min.x, p.normal.y >= 0 ? b.max.y : b.min.y,
                     p.normal.z >= 0 ? b.max.z : b.min.z};
        if (Dot(p.normal, c) + p.d < 0) return false;
    }
    return true;
}

float ViewReach(const ViewCamera& camera, const SceneLook& look) {
    float reach = camera.farClip;
    if (look.fog && look.fogEnd > 0 && SameColour(look.fogColor, look.horizonColor))
        reach = std::min(reach, look.fogEnd);
    return reach;
}

void PlanCameraPass(const SceneView& view, const ViewCamera& camera, const ViewLimits& limits,
                    DrawPlan& out) {
    out.instances.clear();
    out.runs.clear();
    out.culled = 0;
    const Vec3 eye = camera.position;
    const Frustum frustum = Frustum::FromViewProjection(camera.ViewProjection(limits.aspect));
    const std::optional<Frustum> sun =
        limits.sunViewProjection
            ? std::optional(Frustum::FromViewProjection(*limits.sunViewProjection))
            : std::nullopt;
    const std::vector<PointLight>& lights = view.look.lights;
    const float tile = std::max(limits.tileSize, 1.0f);
    std::vector<Keyed> keyed;
    keyed.reserve(view.items.size());

    auto consider = [&](int index, const DrawItem& d, const Mat4& model) {
        const Aabb box = UnitShapeBounds(model);
        const float distance = DistanceToBox(eye, box);
        // A matrix gone bad (a body flung to infinity, a size that is no number) has nowhere
        // to be drawn.
        if (!Finite(box) || distance > limits.reach || !frustum.Intersects(box)) return false;
        Keyed k{DrawRank(d.shape), int(d.surface), 0, distance, {index, model, 0, false}};
        k.v.shadowed = sun && sun->Intersects(box);
        if (d.shape == PrimitiveShape::Plane) k.height = -std::round(box.max.y * 100);
        for (size_t l = 0; l < lights.size() && l < size_t(kMaxLights); ++l)
            if (Reaches(lights[l], box)) k.v.lights |= 1u << l;
        keyed.push_back(k);
        return true;
    };

    for (int i = 0; i < int(view.items.size()); ++i) {
        const DrawItem& d = view.items[size_t(i)];
        const Mat4& m = d.model;
        const Vec3 ax = Column(m, 0), az = Column(m, 2);
        const int nx = d.shape == PrimitiveShape::Plane ? TileCount(ax.Length(), tile) : 1;
        const int nz = d.shape == PrimitiveShape::Plane ? TileCount(az.Length(), tile) : 1;
        if (nx * nz == 1) {
            if (!consider(i, d, m)) ++out.culled;
            continue;
        }
        // Whole plane out of sight: none of its tiles can be in.
        const Aabb whole = UnitShapeBounds(m);
        if (DistanceToBox(eye, whole) > limits.reach || !frustum.Intersects(whole)) {
            ++out.culled;
            continue;
        }
        Mat4 t = m;
        SetColumn(t, 0, ax / float(nx));
        SetColumn(t, 2, az / float(nz));
        bool any = false;
        for (int x = 0; x < nx; ++x)
            for (int z = 0; z < nz; ++z) {
                const float u = (float(x) + 0.5f) / float(nx) - 0.5f;
                const float w = (float(z) + 0.5f) / float(nz) - 0.5f;
                SetColumn(t, 3, Column(m, 3) + ax * u + az * w);
                // The tiles round the camera fill most of the screen: finer ones there each
                // take fewer of the lights.
                if (DistanceToBox(eye, UnitShapeBounds(t)) >= tile) {
                    any = consider(i, d, t) || any;
                    continue;
                }
                Mat4 fine = t;
                SetColumn(fine, 0, Column(t, 0) / float(kFineSplit));
                SetColumn(fine, 2, Column(t, 2) / float(kFineSplit));
                for (int fx = 0; fx < kFineSplit; ++fx)
                    for (int fz = 0; fz < kFineSplit; ++fz) {
                        const float fu = (float(fx) + 0.5f) / float(kFineSplit) - 0.5f;
                        const float fw = (float(fz) + 0.5f) / float(kFineSplit) - 0.5f;
                        SetColumn(fine, 3, Column(t, 3) + Column(t, 0) * fu + Column(t, 2) * fw);
                        any = consider(i, d, fine) || any;
                    }
            }
        if (!any) ++out.culled;
    }

    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.height != b.height) return a.height < b.height;
        if (a.surface != b.surface) return a.surface < b.surface;
        if (a.v.lights != b.v.lights) return a.v.lights < b.v.lights;
        if (a.v.shadowed != b.v.shadowed) return a.v.shadowed;
        return a.distance < b.distance;
    });
    out.instances.reserve(keyed.size());
    for (const Keyed& k : keyed) {
        const DrawItem& d = view.items[size_t(k.v.item)];
        if (out.runs.empty() || out.runs.back().shape != d.shape ||
            out.runs.back().surface != d.surface || out.runs.back().lights != k.v.lights ||
            out.runs.back().shadowed != k.v.shadowed)
            out.runs.push_back(
                {d.shape, d.surface, k.v.lights, k.v.shadowed, int(out.instances.size()), 0});
        ++out.runs.back().count;
        out.instances.push_back(k.v);
    }
}

void PlanShadowPass(const SceneView& view, const Mat4& sunViewProjection, DrawPlan& out,
                    const ShadowReceivers* receivers) {
    out.instances.clear();
    out.runs.clear();
    out.culled = 0;
    const Frustum frustum = Frustum::FromViewProjection(sunViewProjection);
    // A caster's shadow runs from it along the sun's light down to the lowest thing that could
    // take it; when that whole sweep is out of the camera's sight, so is the shadow. A low sun
    // throws shadows too long to bound.
    std::optional<Frustum> seen;
    float floor = 0;
    const Vec3 sun = receivers ? receivers->sunDirection.Normalized() : Vec3{};
    if (receivers && sun.y < -0.1f) {
        seen = Frustum::FromViewProjection(receivers->cameraViewProjection);
        floor = std::numeric_limits<float>::max();
        for (const DrawItem& d : view.items)
            if (const Aabb b = UnitShapeBounds(d.model); Finite(b))
                floor = std::min(floor, b.min.y);
    }
    for (int i = 0; i < int(view.items.size()); ++i) {
        const DrawItem& d = view.items[size_t(i)];
        const Aabb box = UnitShapeBounds(d.model);
        bool keep = d.castShadows && Finite(box) && frustum.Intersects(box);
        if (keep && seen) {
            const Vec3 end = sun * ((box.max.y - floor) / -sun.y);
            const Aabb swept{{std::min(box.min.x, box.min.x + end.x), floor,
                              std::min(box.min.z, box.min.z + end.z)},
                             {std::max(box.max.x, box.max.x + end.x), box.max.y,
                              std::max(box.max.z, box.max.z + end.z)}};
            keep = seen->Intersects(swept);
        }
        if (!keep) {
            ++out.culled;
            continue;
        }
        out.instances.push_back({i, d.model, 0, false});
    }
    std::stable_sort(out.instances.begin(), out.instances.end(),
                     [&](const VisibleItem& a, const VisibleItem& b) {
                         return view.items[size_t(a.item)].shape < view.items[size_t(b.item)].shape;
                     });
    for (int i = 0; i < int(out.instances.size()); ++i) {
        const PrimitiveShape s = view.items[size_t(out.instances[size_t(i)].item)].shape;
        if (out.runs.empty() || out.runs.back().shape != s)
            out.runs.push_back({s, SurfaceDetail::Plain, 0, false, i, 0});
        ++out.runs.back().count;
    }
}

}  // namespace kx
