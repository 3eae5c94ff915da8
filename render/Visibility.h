#pragma once
// What of a frame's draw list the camera can see, and in what order to draw it. Software
// rasterisers pay for every vertex and every shaded pixel, so a frame draws only the items inside
// the view and within reach, nearest first so the depth test rejects what lies behind before it
// is shaded, splits the large ground planes into tiles (each tile culled on its own and lit only
// by the lights that reach it) and hands each instance the few lights that touch it.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/SceneView.h"

namespace kx {

struct Aabb {
    Vec3 min, max;
};

/// The world box around a unit shape under `model`: every primitive fits -0.5..0.5 on each axis.
Aabb UnitShapeBounds(const Mat4& model);
/// Metres from `p` to the nearest point of `box` (0 inside it).
float DistanceToBox(Vec3 p, const Aabb& box);

/// The six planes of a view-projection's clip volume (perspective or orthographic), facing in.
class Frustum {
public:
    static Frustum FromViewProjection(const Mat4& viewProjection);
    /// False only when the box lies wholly outside one of the planes; a box off a corner of the
    /// volume may still pass, which costs a draw but never loses one.
    bool Intersects(const Aabb& box) const;

private:
    struct Plane {
        Vec3 normal;
        float d = 0;  // inside: Dot(normal, p) + d >= 0
    };
    std::array<Plane, 6> planes_{};
};

/// One instance a pass draws: an item of the view, or one tile of a large plane.
struct VisibleItem {
    int item = 0;  ///< index into SceneView::items
    Mat4 model;
    /// Bit i set: SceneLook::lights[i] reaches it.
    uint32_t lights = 0;
    /// Inside the sun's shadow map, so some of it may lie in shadow.
    bool shadowed = false;
};

/// The instances of one pass, in runs that share a mesh, a surface pattern and the lights that
/// reach them: a run's lights go to the shader as uniforms, which a software rasteriser loops over
/// several times faster than over a list each instance carries.
struct DrawPlan {
    struct Run {
        PrimitiveShape shape = PrimitiveShape::Box;
        SurfaceDetail surface = SurfaceDetail::Plain;
        uint32_t lights = 0;  ///< as VisibleItem::lights
        bool shadowed = false;
        int first = 0, count = 0;
    };
    std::vector<VisibleItem> instances;
    std::vector<Run> runs;
    /// Items left out: outside the view, beyond reach, or casting no shadow in a shadow pass.
    int culled = 0;
};

struct ViewLimits {
    float aspect = 16.0f / 9.0f;
    /// Items wholly farther than this are left out: the camera's far clip, or nearer where fog
    /// hides everything in the colour of the horizon behind it.
    float reach = 1000;
    /// Planes longer than this along a side are drawn as tiles about this big.
    float tileSize = 40;
    /// The sun's shadow map view, when there is one: items wholly outside it cannot be in
    /// shadow, and are drawn without looking it up.
    std::optional<Mat4> sunViewProjection;
};

/// How far `camera` sees in `look`: its far clip, or the fog's end when the fog there has the
/// horizon's colour, so nothing beyond it could show.
float ViewReach(const ViewCamera& camera, const SceneLook& look);

/// The camera's pass: visible items (large planes as tiles), each with the lights that reach it.
/// Runs go large occluders first (boxes, ramps, then the round shapes, planes last), the planes
/// from the highest down, so a road marking hides the road under it and the road the ground
/// before those are shaded; within a run nearest first.
void PlanCameraPass(const SceneView& view, const ViewCamera& camera, const ViewLimits& limits,
                    DrawPlan& out);

/// Where shadows can be seen: the camera's view, and the way the sun's light travels.
struct ShadowReceivers {
    Mat4 cameraViewProjection;
    Vec3 sunDirection{0, -1, 0};
};

/// The sun's pass: the shadow casters inside its view, one run per shape; with `receivers`, only
/// those whose shadow can fall where the camera sees.
void PlanShadowPass(const SceneView& view, const Mat4& sunViewProjection, DrawPlan& out,
                    const ShadowReceivers* receivers = nullptr);

}  // namespace kx
