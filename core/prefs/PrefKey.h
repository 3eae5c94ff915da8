#pragma once
// A profile key declared once with its type and default, next to the code that uses it:
//   inline constexpr PrefKey<int> Currency{"Currency", 0};
//   prefs.Set(Currency, prefs.Get(Currency) + 50);
#include <string>
#include <string_view>
#include <type_traits>

#include "core/prefs/PrefsValue.h"

namespace kx {

template <PrefsValueType T>
struct PrefKey {
    /// A string key keeps its default as a view so that the key itself can be constexpr; an int
    /// array key cannot be constexpr and is declared `inline const` instead.
    using Default = std::conditional_t<std::is_same_v<T, std::string>, std::string_view, T>;

    /// The stored key name; it must outlive every use of the key (a string literal does).
    std::string_view name;
    Default defaultValue{};
};

}  // namespace kx
