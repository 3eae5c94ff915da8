/*
 * Checks how preference values turn into text: type names must convert back to the type they came
 * from, and values must format to exact strings. Both tests call free functions on tables of
 * cases, so they need no store or file.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/prefs/PrefsValue.h"

namespace kx {
namespace {

TEST(PrefsValue, TypeNamesRoundTripAndUnknownNamesAreRejected) {
    for (PrefsType t : {PrefsType::Int, PrefsType::Float, PrefsType::String, PrefsType::Bool,
                        PrefsType::Color, PrefsType::IntArray}) {
        EXPECT_EQ(PrefsTypeFromName(PrefsTypeName(t)), t);
    }
    // Matching is exact, so a capital letter or a trailing space is enough to reject a name.
    for (const char* bad : {"", "Int", "double", "intarray "}) {
        EXPECT_EQ(PrefsTypeFromName(bad), std::nullopt) << bad;
    }
}

TEST(PrefsValue, FormatsEveryTypeReadably) {
    using L = std::numeric_limits<float>;
    // The lowest int is spelled -2147483647 - 1 because 2147483648 does not fit an int before it
    // is negated. Finite floats expect the shortest digits that read back as the same float: 0.1f
    // gives 0.1.
    const struct {
        PrefsValue value;
        const char* text;
    } cases[] = {
        {PrefsValue(std::in_place_type<int>, -2147483647 - 1), "-2147483648"},
        {PrefsValue(std::in_place_type<float>, 0.1f), "0.1"},
        {PrefsValue(std::in_place_type<float>, 16777216.0f), "16777216"},
        {PrefsValue(std::in_place_type<float>, -0.0f), "-0"},
        {PrefsValue(std::in_place_type<float>, L::infinity()), "inf"},
        {PrefsValue(std::in_place_type<float>, L::quiet_NaN()), "nan"},
        {PrefsValue(std::in_place_type<float>, 1.17549435e-38f), "1.1754944e-38"},
        {PrefsValue(std::in_place_type<std::string>, "as is"), "as is"},
        {PrefsValue(std::in_place_type<bool>, false), "false"},
        {PrefsValue(std::in_place_type<Color>, Color{0.25f, 1, 0, 0.5f}), "(0.25, 1, 0, 0.5)"},
        {PrefsValue(std::in_place_type<std::vector<int>>, std::vector<int>{}), "[]"},
        {PrefsValue(std::in_place_type<std::vector<int>>, std::vector<int>{3, -4}), "[3, -4]"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPrefsValue(c.value), c.text);
}

}  // namespace
}  // namespace kx
