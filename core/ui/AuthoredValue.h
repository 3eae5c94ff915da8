#pragma once
// Checks of values a layout sets, made when a control wakes: a value out of its range is reported
// with the object and the field, and replaced by the nearest sound one.
#include <string>
#include <string_view>

namespace kx {

class Component;

/// `value` limited to lo..hi; NaN becomes lo. Logs a line when it had to change it.
float CheckAuthoredRange(const Component& c, std::string_view field, float value, float lo,
                         float hi);
/// `value` raised to at least `lo`. Logs a line when it had to change it.
int CheckAuthoredMin(const Component& c, std::string_view field, int value, int lo);

/// Shortest text that reads back as the same float ("0.5", "3", "-1e-07").
std::string FormatFloat(float v);

}  // namespace kx
