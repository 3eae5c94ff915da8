#pragma once
// A light of the scene. A directional light is the sun: its object's forward axis is the
// direction the light travels. Point and spot lights fall off to nothing at `range`.
#include "core/base/Color.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

KX_ENUM(LightType, Directional, Point, Spot)

class Light : public Component {
    KX_COMPONENT(Light, Component)
    LightType type = LightType::Directional;
    Color color = Color::White();
    /// Multiplies the colour; 1 is a clear midday sun.
    float intensity = 1;
    /// Metres; point and spot lights only.
    float range = 10;
    /// Full cone angle in degrees; spot lights only.
    float spotAngle = 30;
    /// Directional lights only; the renderer may leave shadows out when a setting turns them off.
    bool shadows = true;
};

}  // namespace kx
