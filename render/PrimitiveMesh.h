#pragma once
// Triangle meshes of the primitive shapes (MeshRenderer.h says their sizes and axes), built on
// the CPU once per shape and uploaded once.
#include <cstdint>
#include <vector>

#include "core/base/Math.h"
#include "core/graphics/MeshRenderer.h"

namespace kx {

struct MeshVertex {
    Vec3 position;
    Vec3 normal;
    /// 1 takes the material's colour; 0 the tyre's rubber (only wheels have both).
    float paint = 1;
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;  ///< three per triangle, counter-clockwise seen from outside
};

MeshData BuildPrimitiveMesh(PrimitiveShape shape);

}  // namespace kx
