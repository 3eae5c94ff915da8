#include "core/TypeRegistry.h"

namespace kx {

// The runtime's own component types, registered in every Game. The game's modules register theirs
// through GameOptions::modules.
void RegisterCoreTypes(TypeRegistry& registry) { (void)registry; }

}  // namespace kx
