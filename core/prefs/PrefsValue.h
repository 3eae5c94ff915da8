#pragma once
// One stored profile value and its type; the common ground of every PrefsStore implementation.
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/Color.h"

namespace kx {

/// The types a profile key can hold. The order matches the alternatives of PrefsValue.
enum class PrefsType { Int, Float, String, Bool, Color, IntArray };

using PrefsValue = std::variant<int, float, std::string, bool, Color, std::vector<int>>;

inline PrefsType TypeOf(const PrefsValue& value) { return static_cast<PrefsType>(value.index()); }

/// A C++ type a profile key can hold: exactly one of the alternatives of PrefsValue, so a typed
/// read of `double` or `long` does not compile instead of converting behind the caller's back.
template <class T>
concept PrefsValueType =
    std::same_as<T, int> || std::same_as<T, float> || std::same_as<T, std::string> ||
    std::same_as<T, bool> || std::same_as<T, Color> || std::same_as<T, std::vector<int>>;

/// The PrefsType of a C++ type.
template <PrefsValueType T>
constexpr PrefsType PrefsTypeOf() {
    PrefsType type = PrefsType::IntArray;
    if constexpr (std::same_as<T, int>) type = PrefsType::Int;
    if constexpr (std::same_as<T, float>) type = PrefsType::Float;
    if constexpr (std::same_as<T, std::string>) type = PrefsType::String;
    if constexpr (std::same_as<T, bool>) type = PrefsType::Bool;
    if constexpr (std::same_as<T, Color>) type = PrefsType::Color;
    return type;
}

/// What a typed read without a default gives: zero, empty, false, and white for a colour (a
/// tint that changes nothing).
template <PrefsValueType T>
T DefaultPrefsValue() {
    if constexpr (std::same_as<T, Color>) {
        return Color::White();
    } else {
        return T{};
    }
}

/// "int", "float", "string", "bool", "color" or "intarray": the names Dump reports and the
/// SQLite store writes in its type column.
std::string_view PrefsTypeName(PrefsType type);

/// The type with that name, or nothing for an unknown name.
std::optional<PrefsType> PrefsTypeFromName(std::string_view name);

/// Human-readable text of a value: floats in their shortest exact form, bools as true/false,
/// colours as "(r, g, b, a)", int arrays as "[1, 2, 3]", strings unchanged.
std::string FormatPrefsValue(const PrefsValue& value);

}  // namespace kx
