#pragma once
// What one frame draws, gathered from the scene's components (MeshRenderer, Light, Camera,
// Environment) without any GL: the renderer turns it into draw calls, tests and benchmarks read
// it directly.
#include <vector>

#include "core/base/Color.h"
#include "core/graphics/MeshRenderer.h"
#include "render/Mat4.h"

namespace kx {

class Game;

struct DrawItem {
    PrimitiveShape shape = PrimitiveShape::Box;
    Mat4 model;
    Color color;
    Color emission;
    float metallic = 0;
    float gloss = 0;
    bool castShadows = true;
    SurfaceDetail surface = SurfaceDetail::Plain;
};

/// A point or spot light as the frame shades it.
struct PointLight {
    Vec3 position;
    /// Where a spot points (unit); unused for a point light.
    Vec3 direction{0, 0, 1};
    Color color;  ///< times intensity
    float range = 10;
    /// Cosine of half the cone; -1 for a point light (light all round).
    float cosHalfAngle = -1;
};

struct SceneLook {
    Color skyColor{0.32f, 0.56f, 0.86f, 1};
    Color horizonColor{0.72f, 0.82f, 0.92f, 1};
    Color ambientSky{0.45f, 0.5f, 0.6f, 1};
    Color ambientGround{0.25f, 0.23f, 0.2f, 1};
    bool fog = true;
    Color fogColor{0.72f, 0.82f, 0.92f, 1};
    float fogStart = 80;
    float fogEnd = 600;
    /// The sun: the direction its light travels, and its colour times intensity (black: none).
    Vec3 sunDirection{0, -1, 0};
    Color sunColor = Color::Black();
    /// The scene wants the sun to cast shadows (its Environment and its sun agree).
    bool shadows = true;
    /// The point and spot lights nearest the viewer, at most kMaxLights, nearest first.
    std::vector<PointLight> lights;
};

/// Lights shaded per pixel at once: more would cost every pixel of a software-rendered frame,
/// and beyond a few the far ones add little.
inline constexpr int kMaxLights = 8;

struct ViewCamera {
    Vec3 position{0, 5, -10};
    Vec3 target{};
    float fieldOfView = 60;
    float nearClip = 0.3f;
    float farClip = 1000;
    Mat4 ViewProjection(float aspect) const;
};

struct SceneView {
    std::vector<DrawItem> items;  ///< sorted by shape, so one mesh binds once
    SceneLook look;
};

/// Every active MeshRenderer, the first active directional Light, the point and spot lights that
/// reach nearest `viewer` and the first active Environment of the loaded scenes.
void BuildSceneView(Game& game, SceneView& out, Vec3 viewer = {});

/// Keep the `max` lights whose reach comes nearest `viewer` (distance less range), nearest first;
/// lights that cannot reach it at all still count, after those that do.
void KeepNearestLights(std::vector<PointLight>& lights, Vec3 viewer, int max = kMaxLights);

/// The scene's own viewpoint: its active Camera of the highest depth (position and forward from
/// its object), or null when it has none.
const class Camera* SceneCamera(Game& game);

}  // namespace kx
