#pragma once
#include "core/runtime/TypeRegistry.h"

namespace kx {

/// What a scene shows: MeshRenderer, Light, Camera and the scene's Environment (sky and fog).
/// Headless games register them too, so the same scenes load with or without a window.
void RegisterGraphicsTypes(TypeRegistry& registry);

}  // namespace kx
