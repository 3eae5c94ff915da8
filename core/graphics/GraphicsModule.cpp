/*
 * Registers the five graphics types in one call, including Model, which is not a component but an
 * asset that MeshRenderer refers to.
 */
#include "core/graphics/Camera.h"
#include "core/graphics/Environment.h"
#include "core/graphics/GraphicsTypes.h"
#include "core/graphics/Light.h"
#include "core/graphics/MeshRenderer.h"
#include "core/graphics/Model.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

void RegisterGraphicsTypes(TypeRegistry& registry) {
    registry.Register<MeshRenderer, Light, Camera, Environment, Model>();
}

}  // namespace kx
