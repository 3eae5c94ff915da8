#pragma once
// A viewpoint a scene names (a showroom, a replay camera). In the gameplay scenes the renderer
// follows the player's car with its chase camera and takes only the lens from here.
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class Camera : public Component {
    KX_COMPONENT(Camera, Component)
    /// Vertical field of view in degrees.
    float fieldOfView = 60;
    /// Metres.
    float nearClip = 0.3f;
    float farClip = 1000;
    /// The highest depth draws; the others are ignored while it is active.
    int depth = 0;
};

}  // namespace kx
