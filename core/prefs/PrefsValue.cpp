/*
 * Turns stored values into text, and maps type names to PrefsType and back. It rests on one shared
 * order: the variant's alternatives, the enum and kTypeNames run in step, so an index is cast
 * straight to a type or used to pick a name. The static_assert checks the first two against each
 * other, while the table has to be kept in step by hand.
 */
#include "core/prefs/PrefsValue.h"

#include <array>
#include <charconv>
#include <type_traits>

namespace kx {
namespace {

// PrefsTypeOf and TypeOf must agree: TypeOf is the variant's index.
template <PrefsValueType T>
constexpr bool IndexMatches() {
    return std::is_same_v<std::variant_alternative_t<std::size_t(PrefsTypeOf<T>()), PrefsValue>, T>;
}
static_assert(IndexMatches<int>() && IndexMatches<float>() && IndexMatches<std::string>() &&
              IndexMatches<bool>() && IndexMatches<Color>() && IndexMatches<std::vector<int>>());

// Indexed by PrefsType: Bool is 3 and kTypeNames[3] is "bool". The SQLite store writes these names
// into its rows, so renaming one makes existing rows of that type read as an unknown type.
constexpr std::array<std::string_view, 6> kTypeNames = {"int",  "float", "string",
                                                        "bool", "color", "intarray"};

void AppendFloat(std::string& out, float value) {
    // Shortest text that reads back to the same float, so a dump never hides a difference.
    std::array<char, 32> buffer{};
    // The float overload matters: 0.1f gives "0.1", whereas the same value widened to double would
    // give a long tail of digits. If the conversion fails, the appended range is empty.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), ec == std::errc{} ? end : buffer.data());
}

void AppendInt(std::string& out, int value) {
    std::array<char, 16> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), ec == std::errc{} ? end : buffer.data());
}

}  // namespace

// The index is not checked, so the type must be one of the six enumerators.
std::string_view PrefsTypeName(PrefsType type) {
    return kTypeNames[static_cast<std::size_t>(type)];
}

// The match is exact and case-sensitive: "Int" gives nothing.
std::optional<PrefsType> PrefsTypeFromName(std::string_view name) {
    for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
        if (kTypeNames[i] == name) return static_cast<PrefsType>(i);
    }
    return std::nullopt;
}

std::string FormatPrefsValue(const PrefsValue& value) {
    std::string out;
    switch (TypeOf(value)) {
        case PrefsType::Int:
            AppendInt(out, std::get<int>(value));
            break;
        case PrefsType::Float:
            AppendFloat(out, std::get<float>(value));
            break;
        case PrefsType::String:
            out = std::get<std::string>(value);
            break;
        case PrefsType::Bool:
            out = std::get<bool>(value) ? "true" : "false";
            break;
        case PrefsType::Color: {
            const Color& c = std::get<Color>(value);
            out.push_back('(');
            AppendFloat(out, c.r);
            out += ", ";
            AppendFloat(out, c.g);
            out += ", ";
            AppendFloat(out, c.b);
            out += ", ";
            AppendFloat(out, c.a);
            out += ")";
            break;
        }
        case PrefsType::IntArray: {
            out.push_back('[');
            const auto& values = std::get<std::vector<int>>(value);
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i > 0) out += ", ";
                AppendInt(out, values[i]);
            }
            out += "]";
            break;
        }
    }
    return out;
}

}  // namespace kx
