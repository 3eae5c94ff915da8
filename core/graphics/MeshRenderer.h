#pragma once
// A primitive shape drawn at its object in one material. The shapes are unit-sized around the
// object's origin and stretched by `size` (and the object's scale), so data describes a car body
// or a ground slab without a mesh file.
#include "core/base/Color.h"
#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/NamedRefs.h"

namespace kx {

/// Box: 1 m cube. Cylinder: axis along y, 1 m across and tall. Wheel: a tyre with a rim, axle
/// along x, 1 m across and wide. Plane: 1 m square facing up. Ramp: a wedge rising towards +z.
/// Sphere: 1 m across.
KX_ENUM(PrimitiveShape, Box, Cylinder, Wheel, Plane, Ramp, Sphere)

/// A pattern the renderer works into the colour where a plain one would look unfinished:
/// Asphalt a fine stone grain, Windows rows of panes (some lit) on the walls of a block.
KX_ENUM(SurfaceDetail, Plain, Asphalt, Windows)

class Model;

class MeshRenderer : public Component {
    KX_COMPONENT(MeshRenderer, Component)
    /// A composed model (Model.h) drawn instead of `shape`: its parts, at their places in the
    /// object's space and moved by `center`, in their own materials (the painted ones in
    /// `color`). Empty: the shape alone.
    AssetRef<Model> model;
    PrimitiveShape shape = PrimitiveShape::Box;
    /// Metres along x, y and z before the object's own scale.
    Vec3 size = Vec3::One();
    /// The shape's centre in the object's space.
    Vec3 center{};
    Color color{0.8f, 0.8f, 0.8f, 1};
    /// 0 a dielectric (plastic, tarmac), 1 a bare metal: tints the highlight with the colour.
    float metallic = 0;
    /// 0 matte, 1 mirror-like: how tight and strong the highlight is.
    float gloss = 0.3f;
    /// Light the surface gives off whatever shines on it (neon, lamps); black for none.
    Color emission = Color::Black();
    bool castShadows = true;
    SurfaceDetail surface = SurfaceDetail::Plain;
};

}  // namespace kx
