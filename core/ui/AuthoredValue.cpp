/*
 * Limits authored numbers to what a control can use and logs each correction with the component,
 * object path and field. The checks return the value to use and change nothing themselves, so the
 * caller must store the result.
 */
#include "core/ui/AuthoredValue.h"

#include <charconv>
#include <cmath>

#include "core/runtime/Game.h"

namespace kx {

namespace {
void Report(const Component& c, std::string_view field, const std::string& found,
            const std::string& what, const std::string& used) {
    c.GetGame().ReportError(std::string(c.TypeName()) + " on " + c.Owner().Path() + ": " +
                            std::string(field) + " " + found + " " + what + "; using " + used);
}
}  // namespace

std::string FormatFloat(float v) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("nan");
}

float CheckAuthoredRange(const Component& c, std::string_view field, float value, float lo,
                         float hi) {
    // Must come first: NaN fails every comparison, so the code below would treat it as too large
    // and return hi.
    if (std::isnan(value)) {
        Report(c, field, "nan", "is not a number", FormatFloat(lo));
        return lo;
    }
    if (value >= lo && value <= hi) return value;
    // With limits 0..1, 1.5 becomes 1 and -0.2 becomes 0; both limits themselves pass unreported.
    const float used = value < lo ? lo : hi;
    Report(c, field, FormatFloat(value), "is outside " + FormatFloat(lo) + ".." + FormatFloat(hi),
           FormatFloat(used));
    return used;
}

int CheckAuthoredMin(const Component& c, std::string_view field, int value, int lo) {
    if (value >= lo) return value;
    Report(c, field, std::to_string(value), "is below " + std::to_string(lo), std::to_string(lo));
    return lo;
}

}  // namespace kx
