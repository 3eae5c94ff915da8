#pragma once
// Objects as scripts name them, in every command that takes an object and in the OBJECT part of
// a field path: a name or a path "A/B/C" (A anywhere, then its children), or "view:ID", the
// object of that network view here, with "view:ID/B/C" below it. Another player's car has the
// same name as this player's own, but its own view id.
#include <string>

namespace kx {

class Game;
class GameObject;

/// The object `path` names in `game`, active ones first, inactive ones included. Null with
/// `error` saying why: "object not found: NAME", "'view:x': a view id is a whole number
/// 1..2147483647", "no network view 9 in this instance", "view:9 has no child B".
GameObject* FindScriptObject(Game& game, const std::string& path, std::string& error);

}  // namespace kx
