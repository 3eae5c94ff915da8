#pragma once
// The JSON value type of every data file, and how errors name a value's kind.
#include <nlohmann/json.hpp>
#include <string>

namespace kx {

using Json = nlohmann::json;

/// Names the JSON type of `j` for error messages.
inline std::string JsonKind(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a bool";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::object:
            return "an object";
        default:
            return "a value";
    }
}

/// A short view of `j` for an error message: a scalar's text (cut at `max` characters), a list or
/// an object by kind and size, never the whole of a large or deeply nested value.
inline std::string JsonPreview(const Json& j, size_t max = 40) {
    if (j.is_array()) return "a list of " + std::to_string(j.size());
    if (j.is_object()) return "an object of " + std::to_string(j.size()) + " members";
    std::string text =
        j.is_string() ? "\"" + j.get_ref<const std::string&>().substr(0, max) + "\"" : j.dump();
    if (text.size() > max) text = text.substr(0, max > 3 ? max - 3 : 0) + "...";
    return text;
}

}  // namespace kx
