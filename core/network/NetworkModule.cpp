/*
 * Makes the registry know NetworkView and NetworkService, the two types that scenes and scripts
 * reach.
 */
#include "core/network/NetworkService.h"
#include "core/network/NetworkTypes.h"
#include "core/network/NetworkView.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

void RegisterNetworkTypes(TypeRegistry& registry) {
    registry.Register<NetworkView, NetworkService>();
}

}  // namespace kx
