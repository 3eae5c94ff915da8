#pragma once
// What reading a field from data may need beyond the JSON: the game (to check prefab, scene and
// asset names), a way to find the objects that paths name, and where an error happened.
#include <functional>
#include <string>
#include <string_view>

namespace kx {

class Game;
class GameObject;

struct FieldReader {
    /// Null: names cannot be checked (a value read outside any game).
    Game* game = nullptr;
    /// Finds the object a path in data names; null where object references cannot be resolved.
    std::function<GameObject*(const std::string& path)> resolve;
    /// What was wrong, starting with the JSON path below the field when the fault is nested
    /// ("/2/camber: expected a number, found a string").
    std::string error;

    bool Fail(std::string what) {
        error = std::move(what);
        return false;
    }
    /// Puts `step` (a member name or a list index) in front of the error's path.
    bool Nest(std::string_view step) {
        const std::string s = "/" + std::string(step);
        error = !error.empty() && error.front() == '/' ? s + error : s + ": " + error;
        return false;
    }
    /// The error under a JSON path: "/objects/0/components/1/fields/wheels/2/camber: ...".
    std::string At(const std::string& jsonPath) const {
        if (!error.empty() && error.front() == '/') return jsonPath + error;
        return (jsonPath.empty() ? "/" : jsonPath) + ": " + error;
    }
};

}  // namespace kx
