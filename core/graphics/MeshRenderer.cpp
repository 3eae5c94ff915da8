/*
 * Describes the drawn shape or model and its material, keeping metallic and gloss within 0..1;
 * Model.h is included because the header only forward-declares Model.
 */
#include "core/graphics/MeshRenderer.h"

#include "core/graphics/Model.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

void MeshRenderer::Describe(TypeBuilder<MeshRenderer>& type) {
    KX_FIELDS(type, model, shape, size, center, color, metallic, gloss, emission, castShadows,
              surface);
    type.Range("metallic", 0, 1).Range("gloss", 0, 1);
}

}  // namespace kx
