/*
 * Turns the game's objects into the flat data a frame is drawn from: draw items grouped by shape,
 * and a look with sky, fog, one sun and the lights nearest the viewer. BuildSceneView refills the
 * caller's SceneView from scratch on each call, so nothing carries over between frames. The camera
 * is chosen separately, and its matrix is built from position and target.
 */
#include "render/SceneView.h"

#include <algorithm>
#include <cmath>

#include "core/graphics/Camera.h"
#include "core/graphics/Environment.h"
#include "core/graphics/Light.h"
#include "core/graphics/Model.h"
#include "core/runtime/Game.h"

namespace kx {

Mat4 ViewCamera::ViewProjection(float aspect) const {
    return Mat4::Perspective(fieldOfView, aspect, nearClip, farClip) *
           Mat4::LookAt(position, target, Vec3::Up());
}

// Ranks lights by the distance to the edge of their reach, negative inside it. A light 60 m away
// with range 50 (gap 10) beats one 20 m away with range 5 (gap 15). Ties keep their order, so
// equal lights don't swap between frames.
void KeepNearestLights(std::vector<PointLight>& lights, Vec3 viewer, int max) {
    auto gap = [&](const PointLight& l) { return (l.position - viewer).Length() - l.range; };
    std::stable_sort(lights.begin(), lights.end(),
                     [&](const PointLight& a, const PointLight& b) { return gap(a) < gap(b); });
    if (int(lights.size()) > max) lights.resize(size_t(std::max(max, 0)));
}

namespace {

/// A draw item in the material of a MeshRenderer or of a model's part (they name it alike).
template <class Material>
DrawItem Surface(const Material& m, Color color) {
    DrawItem d;
    d.color = color;
    d.emission = m.emission;
    d.metallic = m.metallic;
    d.gloss = m.gloss;
    d.castShadows = m.castShadows;
    d.surface = m.surface;
    return d;
}

}  // namespace

void BuildSceneView(Game& game, SceneView& out, Vec3 viewer) {
    out.items.clear();
    for (MeshRenderer* r : game.FindObjectsOfType<MeshRenderer>()) {
        const GameObject& o = r->Owner();
        const Mat4 object = Mat4::Trs(o.Position(), o.Rotation(), o.LossyScale());
        // A model replaces the renderer's own shape, and the renderer's size then plays no part;
        // the parts bring their own.
        if (const Model* m = r->model.Get(game)) {
            const Mat4 placed = object * Mat4::Trs(r->center, Quat::Identity(), Vec3::One());
            for (const ModelPart& p : m->parts) {
                DrawItem d = Surface(p, p.paint ? r->color : p.color);
                d.shape = p.shape;
                d.model = placed * Mat4::Trs(p.center, Quat::Euler(p.rotation), p.size);
                // Overrides what Surface copied: the part and its renderer must both allow
                // shadows.
                d.castShadows = p.castShadows && r->castShadows;
                out.items.push_back(d);
            }
            continue;
        }
        DrawItem d = Surface(*r, r->color);
        d.shape = r->shape;
        d.model = object * Mat4::Trs(r->center, Quat::Identity(), r->size);
        out.items.push_back(d);
    }
    // Brings equal shapes together for instancing while keeping the found order within a shape.
    std::stable_sort(out.items.begin(), out.items.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.shape < b.shape; });

    SceneLook look;
    float sunScale = 1;
    if (const Environment* e = game.FindObjectOfType<Environment>()) {
        const bool night = e->night;
        look.skyColor = night ? e->nightSkyColor : e->skyColor;
        look.horizonColor = night ? e->nightHorizonColor : e->horizonColor;
        look.ambientSky = night ? e->nightAmbientSky : e->ambientSky;
        look.ambientGround = night ? e->nightAmbientGround : e->ambientGround;
        look.fog = e->fog;
        look.fogColor = night ? e->nightFogColor : e->fogColor;
        look.fogStart = e->fogStart;
        look.fogEnd = e->fogEnd;
        look.shadows = e->shadows;
        // Dims just the directional light; point and spot lights keep their strength at night.
        if (night) sunScale = e->moonlight;
    }
    bool sun = false;
    for (Light* l : game.FindObjectsOfType<Light>()) {
        const Color c{l->color.r * l->intensity, l->color.g * l->intensity,
                      l->color.b * l->intensity, 1};
        if (l->type == LightType::Directional) {
            // The first directional light found is the sun, and later ones are dropped.
            if (sun) continue;
            sun = true;
            look.sunDirection = l->Owner().Forward().Normalized();
            look.sunColor = {c.r * sunScale, c.g * sunScale, c.b * sunScale, 1};
            look.shadows = look.shadows && l->shadows;
            continue;
        }
        if (l->intensity <= 0 || l->range <= 0) continue;
        PointLight p;
        p.position = l->Owner().Position();
        p.direction = l->Owner().Forward().Normalized();
        p.color = c;
        p.range = l->range;
        // spotAngle is the full cone in degrees: 60 gives cos(30°), about 0.87.
        if (l->type == LightType::Spot) p.cosHalfAngle = std::cos(l->spotAngle * 0.5f * kPi / 180);
        look.lights.push_back(p);
    }
    KeepNearestLights(look.lights, viewer);
    out.look = std::move(look);
}

const Camera* SceneCamera(Game& game) {
    const Camera* best = nullptr;
    // The strict comparison keeps the first camera found among equal depths. Without any camera
    // the result is null.
    for (Camera* c : game.FindObjectsOfType<Camera>())
        if (!best || c->depth > best->depth) best = c;
    return best;
}

}  // namespace kx
