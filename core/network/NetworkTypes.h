#pragma once

namespace kx {

class TypeRegistry;

/// Registers NetworkView, the network layer's component.
void RegisterNetworkTypes(TypeRegistry& registry);

}  // namespace kx
