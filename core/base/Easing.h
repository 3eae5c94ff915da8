#pragma once
// Easing curves for tweens: map a tween's progress (0..1) to the share of the way travelled.
#include <optional>
#include <string_view>

namespace kx {

enum class Ease {
    Linear,
    InOutSine,  ///< slow start and end along a sine curve
    InQuad,     ///< slow start: t^2
    OutQuad,    ///< slow end: 1 - (1 - t)^2
    /// What a tween uses unless told otherwise: the same curve as OutQuad, so authored motions
    /// that name no easing come to rest gently.
    Default,
};

/// The eased value of progress `t`; `t` is clamped to 0..1, and 0 and 1 map exactly to 0 and 1.
/// A value outside the enumeration is taken as Linear.
float EaseValue(Ease ease, float t);

/// True for the named enumerators (a value cast from an int may be none of them).
bool IsKnownEase(Ease ease);

/// The enumerator's name ("OutQuad"); "Ease(?)" for a value outside the enumeration.
std::string_view EaseName(Ease ease);

/// The ease of that name, as written by EaseName; nothing for an unknown name.
std::optional<Ease> EaseFromName(std::string_view name);

}  // namespace kx
