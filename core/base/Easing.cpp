/*
 * Computes tween easing and converts eases to and from their names. The name and validity lookups
 * share one table, while EaseValue has its own switch, so a new curve needs an entry in both.
 */
#include "core/base/Easing.h"

#include <array>
#include <cmath>

#include "core/base/Math.h"

namespace kx {
namespace {

struct EaseEntry {
    Ease ease;
    std::string_view name;
};

constexpr std::array<EaseEntry, 5> kEases{{
    {Ease::Linear, "Linear"},
    {Ease::InOutSine, "InOutSine"},
    {Ease::InQuad, "InQuad"},
    {Ease::OutQuad, "OutQuad"},
    {Ease::Default, "Default"},
}};

}  // namespace

float EaseValue(Ease ease, float t) {
    if (!(t > 0)) return 0;  // also catches NaN
    // Returning early makes the end exact, whatever rounding the curves have.
    if (t >= 1) return 1;
    switch (ease) {
        case Ease::InOutSine:
            // At t = 0.25 the cosine is about 0.707, which gives about 0.146.
            return -(std::cos(kPi * t) - 1) * 0.5f;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
        case Ease::Default:
            // The same as 1 - (1 - t)^2: t = 0.25 gives 0.4375.
            return t * (2 - t);
        case Ease::Linear:
            break;
    }
    return t;
}

bool IsKnownEase(Ease ease) {
    for (const EaseEntry& e : kEases)
        if (e.ease == ease) return true;
    return false;
}

std::string_view EaseName(Ease ease) {
    for (const EaseEntry& e : kEases)
        if (e.ease == ease) return e.name;
    return "Ease(?)";
}

std::optional<Ease> EaseFromName(std::string_view name) {
    for (const EaseEntry& e : kEases)
        if (e.name == name) return e.ease;
    return std::nullopt;
}

}  // namespace kx
