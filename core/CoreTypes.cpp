#include "core/AudioTypes.h"
#include "core/TypeRegistry.h"

namespace kx {

void RegisterPhysicsTypes(TypeRegistry& registry);
void RegisterSceneTypes(TypeRegistry& registry);

// The runtime's own component types, registered in every Game. The game's modules register theirs
// through GameOptions::modules.
void RegisterCoreTypes(TypeRegistry& registry) {
    RegisterPhysicsTypes(registry);
    RegisterSceneTypes(registry);
    RegisterAudioTypes(registry);
}

}  // namespace kx
