/*
 * Finds and runs an operation from a text name of the form Class.Operation. CallAction resolves
 * the name through FindOperation, picks the object to run on and invokes the operation with the
 * given arguments. A name that does not resolve comes back as false or null with a message in
 * error.
 */
#include "core/runtime/Operations.h"

#include <exception>

#include "core/runtime/Game.h"

namespace kx {

bool SplitQualifiedName(std::string_view s, std::string& className, std::string& opName) {
    // Exactly one dot with text on both sides: "A.B" passes, while "A", ".B", "A." and "A.B.C"
    // fail and leave the outputs untouched.
    const auto dot = s.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= s.size() ||
        s.find('.', dot + 1) != std::string_view::npos)
        return false;
    className = std::string(s.substr(0, dot));
    opName = std::string(s.substr(dot + 1));
    return true;
}

const OperationInfo* FindOperation(const Game& game, std::string_view qualified,
                                   std::string& error) {
    std::string className, opName;
    if (!SplitQualifiedName(qualified, className, opName)) {
        error = "expected CLASS.OPERATION, found '" + std::string(qualified.substr(0, 80)) + "'";
        return nullptr;
    }
    const TypeInfo* type = game.Types().Find(className);
    if (!type) {
        error = "unknown class '" + className + "'";
        return nullptr;
    }
    const OperationInfo* op = type->FindOperation(opName);
    if (!op) {
        std::string known;
        for (const auto& o : type->operations) known += (known.empty() ? "" : ", ") + o.name;
        error = className + " has no operation '" + opName + "'" +
                (known.empty() ? std::string(" (it has none)") : " (it has " + known + ")");
        return nullptr;
    }
    return op;
}

bool CallAction(Game& game, std::string_view qualifiedName, const std::vector<ActionArg>& args,
                GameObject* target, std::string& error, Json* result) {
    const OperationInfo* op = FindOperation(game, qualifiedName, error);
    if (!op) return false;
    const std::string name(qualifiedName);
    const std::string className = name.substr(0, name.find('.'));
    // Stays null for a static operation, which runs without an object.
    void* self = nullptr;
    const TypeInfo* type = game.Types().Find(className);
    // A class-wide type supplies its own object, so a target is refused rather than ignored.
    if (!op->isStatic && type && type->classWide) {
        if (target) {
            error = className + " is class-wide: " + name + " takes no target object";
            return false;
        }
        self = type->classWide(game);
    } else if (!op->isStatic) {
        Component* c = nullptr;
        if (target) {
            // A given target may be inactive; without one, the search below accepts active
            // components only.
            c = target->GetComponentByTypeName(className);
            if (!c) {
                error = "object '" + target->Path() + "' has no " + className;
                return false;
            }
        } else {
            c = game.FindComponentByTypeName(className, false);
            if (!c) {
                error = "no active " + className + " in the loaded scenes";
                return false;
            }
        }
        self = AccessorSelf(c);
    }
    // Kept apart from error so that the operation's name can be put in front.
    std::string err;
    // Exceptions derived from std::exception become an error message; others pass through to the
    // caller.
    try {
        if (!op->invoke(game, self, args, err, result)) {
            error = name + ": " + err;
            return false;
        }
    } catch (const std::exception& e) {
        error = name + " failed: " + e.what();
        return false;
    }
    return true;
}

}  // namespace kx
