#pragma once
// Registers the vehicle package's components and operations with a game.
namespace kx {

class TypeRegistry;

void RegisterVehicleTypes(TypeRegistry& registry);

}  // namespace kx
