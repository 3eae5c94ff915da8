#pragma once
// Named enums. Declare an enum with its names once and data may give the name or the number:
//   KX_ENUM(GameMode, FreeRide, Drift, Race = 5)            // at namespace scope
//   class Image { public: KX_NESTED_ENUM(Type, Simple, Filled); ... };   // inside a class
// Anything out of range is refused when the file loads.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx {

class EnumTable {
public:
    /// `list` is the enumerator list as written ("A, B = 3, C"); values are integer literals.
    EnumTable(std::string_view name, std::string_view list);

    const std::string& Name() const { return name_; }
    const std::vector<std::pair<std::string, long long>>& Values() const { return values_; }
    std::optional<long long> ValueOf(std::string_view name) const;
    /// Empty when `value` is not one of the enum's.
    std::string_view NameOf(long long value) const;
    bool Has(long long value) const { return !NameOf(value).empty(); }
    /// "FreeRide (0), Drift (1), Race (5)" for error messages.
    std::string Listing() const;

private:
    std::string name_;
    std::vector<std::pair<std::string, long long>> values_;
};

}  // namespace kx

#define KX_ENUM(Name, ...)                                       \
    enum class Name { __VA_ARGS__ };                             \
    inline const ::kx::EnumTable& DescribeEnum(Name*) {          \
        static const ::kx::EnumTable table(#Name, #__VA_ARGS__); \
        return table;                                            \
    }

#define KX_NESTED_ENUM(Name, ...)                                \
    enum class Name { __VA_ARGS__ };                             \
    friend const ::kx::EnumTable& DescribeEnum(Name*) {          \
        static const ::kx::EnumTable table(#Name, #__VA_ARGS__); \
        return table;                                            \
    }
