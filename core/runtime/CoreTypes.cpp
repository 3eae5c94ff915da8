#include "core/runtime/TypeRegistry.h"

namespace kx {

void RegisterSceneTypes(TypeRegistry& registry);

// The runtime's own types, registered in every Game. The other libraries register theirs
// through GameOptions::modules.
void RegisterCoreTypes(TypeRegistry& registry) { RegisterSceneTypes(registry); }

}  // namespace kx
