#pragma once
namespace kx {

class TypeRegistry;

/// The single-player missions' types: the mission catalogue.
void RegisterMissionTypes(TypeRegistry& registry);

}  // namespace kx
