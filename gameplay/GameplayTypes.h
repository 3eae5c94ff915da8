#pragma once
namespace kx {

class TypeRegistry;

/// The gameplay subsystem's types: the profile API, the settings and roster assets.
void RegisterGameplayTypes(TypeRegistry& registry);

}  // namespace kx
