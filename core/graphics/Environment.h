#pragma once
// The look of a scene's air: sky colours, ambient light and distance fog. One per scene; a scene
// without one gets the defaults below (a clear day).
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
};

}  // namespace kx
