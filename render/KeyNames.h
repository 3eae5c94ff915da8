#pragma once
// SDL's keys under the Input service's names ("w", "up", "lshift", ...).
#include <SDL_keycode.h>

#include <string_view>

namespace kx {

/// The Input name of an SDL key, or an empty view for a key the game does not read.
std::string_view InputKeyName(SDL_Keycode key);

}  // namespace kx
