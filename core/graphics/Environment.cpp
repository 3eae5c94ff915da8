#include "core/graphics/Environment.h"

#include "core/runtime/TypeBuilder.h"

namespace kx {

void Environment::Describe(TypeBuilder<Environment>& type) {
    KX_FIELDS(type, skyColor, horizonColor, ambientSky, ambientGround, fog, fogColor, fogStart,
              fogEnd, shadows);
    type.Range("fogStart", 0, 100000).Range("fogEnd", 0, 100000);
}

}  // namespace kx
