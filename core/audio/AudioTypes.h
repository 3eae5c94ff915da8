#pragma once
#include "core/runtime/TypeRegistry.h"

namespace kx {

/// The audio components (AudioSource, AudioLowPassFilter, AudioHighPassFilter) with their fields
/// and operations.
void RegisterAudioTypes(TypeRegistry& registry);

}  // namespace kx
