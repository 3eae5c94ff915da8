#pragma once

namespace kx {

class TypeRegistry;

/// Registers the UI object model's component types with their fields and operations.
void RegisterUiTypes(TypeRegistry& registry);

}  // namespace kx
