/*
 * Enters the audio source and the two filter components in the given type registry.
 */
#include "core/audio/AudioFilters.h"
#include "core/audio/AudioSource.h"
#include "core/audio/AudioTypes.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

void RegisterAudioTypes(TypeRegistry& registry) {
    registry.Register<AudioSource, AudioLowPassFilter, AudioHighPassFilter>();
}

}  // namespace kx
