/*
 * Measures NetValues for the size limits and renders them as short text for logs. Both jobs visit
 * the variant and pick a branch by the held type at compile time; the sizes of lists and tables
 * are sums built on ValueSize. Nothing here keeps state between calls.
 */
#include "net/NetValue.h"

#include <array>
#include <charconv>

namespace kx::net {

namespace {

// Looked up by the variant's index, so the order must match the alternatives of NetValue.
constexpr std::array<const char*, std::variant_size_v<NetValue>> kNames = {
    "bool",   "byte",   "int32",   "float",   "double",   "string",
    "bool[]", "byte[]", "int32[]", "float[]", "double[]", "string[]"};

template <class T>
std::string One(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return v ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "\"" + v.substr(0, 40) + (v.size() > 40 ? "...\"" : "\"");
    } else if constexpr (std::is_floating_point_v<T>) {
        char buf[32];
        // Gives the shortest text that reads back as the same value, 0.1f as 0.1. to_chars writes
        // no terminating zero, so the string is built from the range it filled.
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, p);
    } else {
        return std::to_string(static_cast<long long>(v));
    }
}

}  // namespace

const char* ValueTypeName(size_t index) {
    return index < kNames.size() ? kNames[index] : "unknown";
}

const char* ValueTypeName(const NetValue& v) { return ValueTypeName(v.index()); }

size_t ValueSize(const NetValue& v) {
    return std::visit(
        [](const auto& x) -> size_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return 4 + x.size();
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                size_t n = 4;
                for (const auto& s : x) n += 4 + s.size();
                return n;
            } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
                return 4 + x.size();
            } else if constexpr (requires { x.size(); }) {
                return 4 + x.size() * sizeof(typename T::value_type);
            } else {
                return sizeof(T);
            }
        },
        v);
}

size_t ValuesSize(const std::vector<NetValue>& values) {
    size_t n = 0;
    for (const auto& v : values) n += ValueSize(v);
    return n;
}

size_t TableSize(const PropertyTable& t) {
    size_t n = 0;
    // The key "hp" holding an int32 counts 4 + 2 + 1 + 4 = 11 bytes.
    for (const auto& [k, v] : t) n += 4 + k.size() + 1 + ValueSize(v);
    return n;
}

std::string ValueText(const NetValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (requires { x.size(); } && !std::is_same_v<T, std::string>) {
                std::string s = "[";
                size_t i = 0;
                for (const auto& e : x) {
                    if (i) s += ", ";
                    // Eight elements are printed; a ninth becomes "..." after its separator and
                    // ends the loop, which keeps a long array to one short log line.
                    if (++i > 8) {
                        s += "...";
                        break;
                    }
                    s += One(static_cast<typename T::value_type>(e));
                }
                return s + "]";
            } else {
                return One(x);
            }
        },
        v);
}

}  // namespace kx::net
