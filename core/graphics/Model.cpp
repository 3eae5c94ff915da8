#include "core/graphics/Model.h"

#include "core/runtime/TypeBuilder.h"

namespace kx {

void ModelPart::Describe(RecordBuilder<ModelPart>& record) {
    KX_FIELDS(record, shape, size, center, rotation, paint, color, metallic, gloss, emission,
              castShadows, surface);
    // As a MeshRenderer's: outside 0..1 the shader's highlight exponent goes negative.
    record.Range("metallic", 0, 1).Range("gloss", 0, 1);
}

void Model::Describe(TypeBuilder<Model>& type) { KX_FIELDS(type, parts); }

}  // namespace kx
