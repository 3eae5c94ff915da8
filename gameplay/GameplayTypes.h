#pragma once
namespace kx {

class TypeRegistry;

/// The gameplay subsystem's types: the profile API, the settings and roster assets, the
/// gameplay manager, the player manager, the HUD and the in-play utilities.
void RegisterGameplayTypes(TypeRegistry& registry);

}  // namespace kx
