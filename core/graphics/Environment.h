#pragma once
// The look of a scene's air: sky colours, ambient light and distance fog, by day and by night.
// One per scene; a scene without one gets the defaults below (a clear day).
#include "core/base/Color.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class Environment : public Component {
    KX_COMPONENT(Environment, Component)
    /// Straight up, and at the horizon; the sky blends between them.
    Color skyColor{0.32f, 0.56f, 0.86f, 1};
    Color horizonColor{0.72f, 0.82f, 0.92f, 1};
    /// Light that reaches every surface (from the sky above, the ground below).
    Color ambientSky{0.45f, 0.5f, 0.6f, 1};
    Color ambientGround{0.25f, 0.23f, 0.2f, 1};
    bool fog = true;
    Color fogColor{0.72f, 0.82f, 0.92f, 1};
    /// Metres from the camera where fog starts, and where it hides everything.
    float fogStart = 80;
    float fogEnd = 600;
    /// The sun casts shadows; off saves a depth pass a frame on slow machines.
    bool shadows = true;
    /// Night: the sky, the ambient light and the fog take the night colours below, and the
    /// directional light shines as moonlight (its intensity times `moonlight`), so street lamps,
    /// headlights and lit windows carry the scene.
    bool night = false;
    Color nightSkyColor{0.015f, 0.025f, 0.07f, 1};
    Color nightHorizonColor{0.06f, 0.08f, 0.15f, 1};
    Color nightAmbientSky{0.07f, 0.08f, 0.13f, 1};
    Color nightAmbientGround{0.03f, 0.03f, 0.04f, 1};
    Color nightFogColor{0.06f, 0.08f, 0.15f, 1};
    float moonlight = 0.12f;
};

}  // namespace kx
