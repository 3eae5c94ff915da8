#pragma once
// A composed model (data/assets/Models/<name>.json): primitive parts, each with its own place,
// size and material, drawn together wherever a MeshRenderer names the model. A car's body with
// its cabin, glass and lamps is one model instead of a tree of objects.
#include <vector>

#include "core/base/Color.h"
#include "core/base/Math.h"
#include "core/graphics/MeshRenderer.h"
#include "core/runtime/Describe.h"

namespace kx {

struct ModelPart {
    KX_RECORD(ModelPart)
    PrimitiveShape shape = PrimitiveShape::Box;
    /// Metres along the part's own axes, its centre in the model's space, and its turn (Euler
    /// degrees, as objects take them).
    Vec3 size = Vec3::One();
    Vec3 center{};
    Vec3 rotation{};
    /// Takes the MeshRenderer's colour (the car's paint) instead of its own.
    bool paint = false;
    Color color{0.8f, 0.8f, 0.8f, 1};
    float metallic = 0;
    float gloss = 0.3f;
    Color emission = Color::Black();
    bool castShadows = true;
    SurfaceDetail surface = SurfaceDetail::Plain;
};

class Model {
    KX_TYPE(Model)
    std::vector<ModelPart> parts;
};

}  // namespace kx
