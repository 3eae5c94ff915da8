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

}  // namespace kx
