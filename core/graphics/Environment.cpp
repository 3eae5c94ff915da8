/*
 * Describes the day and night look in one list, with ranges for the fog distances and the
 * moonlight factor; each range is checked on its own, so nothing here orders fogStart before
 * fogEnd.
 */
#include "core/graphics/Environment.h"

#include "core/runtime/TypeBuilder.h"

namespace kx {

void Environment::Describe(TypeBuilder<Environment>& type) {
    KX_FIELDS(type, skyColor, horizonColor, ambientSky, ambientGround, fog, fogColor, fogStart,
              fogEnd, shadows, night, nightSkyColor, nightHorizonColor, nightAmbientSky,
              nightAmbientGround, nightFogColor, moonlight);
    type.Range("fogStart", 0, 100000).Range("fogEnd", 0, 100000).Range("moonlight", 0, 1);
}

}  // namespace kx
