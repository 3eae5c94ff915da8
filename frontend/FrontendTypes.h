#pragma once
namespace kx {

class TypeRegistry;

/// The front end's shared components: scene loading and the loading panel, the language switch,
/// the music and interface sounds, the message line and the reusable interface widgets.
void RegisterFrontendTypes(TypeRegistry& registry);

}  // namespace kx
