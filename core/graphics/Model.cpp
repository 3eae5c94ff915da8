#include "core/graphics/Model.h"

#include "core/runtime/TypeBuilder.h"

namespace kx {

void ModelPart::Describe(RecordBuilder<ModelPart>& record) {
    KX_FIELDS(record, shape, size, center, rotation, paint, color, metallic, gloss, emission,
              castShadows, surface);
}

void Model::Describe(TypeBuilder<Model>& type) { KX_FIELDS(type, parts); }

}  // namespace kx
