/*
 * Turns an SDL keycode into the lowercase key name the game's input uses. Letters, digits and F1
 * to F12 are looked up by their distance from the first key of their run, other named keys go
 * through a switch, and a key found in neither gives an empty view. The views point at string
 * literals, so a caller may keep one without copying its text.
 */
#include "render/KeyNames.h"

#include <array>

namespace kx {

std::string_view InputKeyName(SDL_Keycode key) {
    static constexpr std::array<std::string_view, 26> kLetters = {
        "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
        "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    static constexpr std::array<std::string_view, 10> kDigits = {"0", "1", "2", "3", "4",
                                                                 "5", "6", "7", "8", "9"};
    static constexpr std::array<std::string_view, 12> kF = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                                            "f7", "f8", "f9", "f10", "f11", "f12"};
    // SDL numbers these keys in sequence, so the difference is the index: SDLK_c - SDLK_a is 2,
    // which picks "c".
    if (key >= SDLK_a && key <= SDLK_z) return kLetters[size_t(key - SDLK_a)];
    if (key >= SDLK_0 && key <= SDLK_9) return kDigits[size_t(key - SDLK_0)];
    // F13 does not follow F12 in SDL's numbering, so this run has to end here.
    if (key >= SDLK_F1 && key <= SDLK_F12) return kF[size_t(key - SDLK_F1)];
    switch (key) {
        case SDLK_UP:
            return "up";
        case SDLK_DOWN:
            return "down";
        case SDLK_LEFT:
            return "left";
        case SDLK_RIGHT:
            return "right";
        case SDLK_SPACE:
            return "space";
        case SDLK_ESCAPE:
            return "escape";
        case SDLK_RETURN:
            return "return";
        case SDLK_TAB:
            return "tab";
        case SDLK_BACKSPACE:
            return "backspace";
        case SDLK_DELETE:
            return "delete";
        case SDLK_LSHIFT:
            return "lshift";
        case SDLK_RSHIFT:
            return "rshift";
        case SDLK_LCTRL:
            return "lctrl";
        case SDLK_RCTRL:
            return "rctrl";
        case SDLK_LALT:
            return "lalt";
        case SDLK_RALT:
            return "ralt";
        default:
            return {};
    }
}

}  // namespace kx
