#include "render/SceneView.h"

#include <algorithm>

#include "core/graphics/Camera.h"
#include "core/graphics/Environment.h"
#include "core/graphics/Light.h"
#include "core/runtime/Game.h"

namespace kx {

Mat4 ViewCamera::ViewProjection(float aspect) const {
    return Mat4::Perspective(fieldOfView, aspect, nearClip, farClip) *
           Mat4::LookAt(position, target, Vec3::Up());
}

void BuildSceneView(Game& game, SceneView& out) {
    out.items.clear();
    for (MeshRenderer* r : game.FindObjectsOfType<MeshRenderer>()) {
        const GameObject& o = r->Owner();
        DrawItem d;
        d.shape = r->shape;
        d.model = Mat4::Trs(o.Position(), o.Rotation(), o.LossyScale()) *
                  Mat4::Trs(r->center, Quat::Identity(), r->size);
        d.color = r->color;
        d.emission = r->emission;
        d.metallic = r->metallic;
        d.gloss = r->gloss;
        out.items.push_back(d);
    }
    std::stable_sort(out.items.begin(), out.items.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.shape < b.shape; });

    SceneLook look;
    if (const Environment* e = game.FindObjectOfType<Environment>()) {
        look.skyColor = e->skyColor;
        look.horizonColor = e->horizonColor;
        look.ambientSky = e->ambientSky;
        look.ambientGround = e->ambientGround;
        look.fog = e->fog;
        look.fogColor = e->fogColor;
        look.fogStart = e->fogStart;
        look.fogEnd = e->fogEnd;
    }
    for (Light* l : game.FindObjectsOfType<Light>()) {
        if (l->type != LightType::Directional) continue;
        look.sunDirection = l->Owner().Forward().Normalized();
        look.sunColor = {l->color.r * l->intensity, l->color.g * l->intensity,
                         l->color.b * l->intensity, 1};
        break;
    }
    out.look = look;
}

const Camera* SceneCamera(Game& game) {
    const Camera* best = nullptr;
    for (Camera* c : game.FindObjectsOfType<Camera>())
        if (!best || c->depth > best->depth) best = c;
    return best;
}

}  // namespace kx
