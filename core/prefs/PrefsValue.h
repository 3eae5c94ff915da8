#pragma once
// One stored profile value and its type; the common ground of every PrefsStore implementation.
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

/// "int", "float", "string", "bool", "color" or "intarray": the names Dump reports and the
/// SQLite store writes in its type column.
std::string_view PrefsTypeName(PrefsType type);

/// The type with that name, or nothing for an unknown name.
std::optional<PrefsType> PrefsTypeFromName(std::string_view name);

/// Human-readable text of a value: floats in their shortest exact form, bools as true/false,
/// colours as "(r, g, b, a)", int arrays as "[1, 2, 3]", strings unchanged.
std::string FormatPrefsValue(const PrefsValue& value);

}  // namespace kx
