/*
 * Describes one set of fields for all light types; the builder is called `t` because `type` is a
 * field here.
 */
#include "core/graphics/Light.h"

#include "core/runtime/TypeBuilder.h"

namespace kx {

void Light::Describe(TypeBuilder<Light>& t) {
    KX_FIELDS(t, type, color, intensity, range, spotAngle, shadows);
    t.Range("intensity", 0, 100).Range("range", 0, 10000).Range("spotAngle", 1, 179);
}

}  // namespace kx
