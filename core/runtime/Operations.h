#pragma once
// Calling a described operation by its qualified name ("KX_GameplayManager.Pause"), as a
// layout's binding, a script's `call` and a test do.
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/TypeRegistry.h"

namespace kx {

class Game;
class GameObject;

/// "Class.Operation" split in two; false when `qualified` is not of that form.
bool SplitQualifiedName(std::string_view qualified, std::string& className, std::string& opName);

/// The operation `qualified` names, or null with `error` saying what did not resolve.
const OperationInfo* FindOperation(const Game& game, std::string_view qualified,
                                   std::string& error);

/// Run `qualifiedName` with `args`: a class-wide operation on its own, else on the Class
/// component of `target`, or without a target on the first active one in the scenes. False with
/// `error` saying what did not resolve or which argument was wrong; `result` receives what the
/// operation returned, when it returns something the description can show.
bool CallAction(Game& game, std::string_view qualifiedName, const std::vector<ActionArg>& args,
                GameObject* target, std::string& error, Json* result = nullptr);

}  // namespace kx
