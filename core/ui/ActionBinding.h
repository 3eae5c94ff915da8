#pragma once
// Operations a layout binds to a control's event, and the call of an operation by its name.
//
// In data a binding list is a field of the control (Button "onClickActions"; Toggle, Slider,
// Dropdown and InputField "onValueChangedActions"; InputField "onEndEditActions"):
//   [{"action": "KX_GameplayManager.Pause"},
//    {"action": "KX_UI.ShowPanel", "args": ["garage", true], "target": "Canvas/Panel"},
//    {"action": "KX_Options.SetMusicVolume", "dynamic": true}]
// - action: "Class.Operation" of a registered type, looked up when the event fires.
// - args: the operation's arguments (strings, numbers, bools; an object argument is its path).
// - target: path of the object whose Class component runs the operation; without it, the first
//   active Class component in the loaded scenes. Class-wide operations ignore it.
// - dynamic: pass the event's value (a toggle's bool, a slider's float, a dropdown's index, an
//   input field's text) as one more argument, after the authored ones.
// A binding that does not resolve logs a line naming itself and its object, and does nothing;
// the control's other bindings and code listeners still run.
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/FieldCodec.h"
#include "core/runtime/TypeRegistry.h"

namespace kx {

class Component;
class Game;
class GameObject;

struct ActionBinding {
    std::string action;
    std::vector<ActionArg> args;
    std::string target;
    bool dynamic = false;
};

template <>
struct FieldCodec<ActionBinding> {
    static constexpr const char* kName = "action binding";
    static Json Write(const ActionBinding& b);
    static bool Read(const Json& j, ActionBinding& out, std::string& err);
};

/// Run `qualifiedName` ("Class.Operation") with `args`: a class-wide operation on its own, else on
/// the Class component of `target`, or without a target on the first active one in the scenes.
/// False with `error` saying what did not resolve or which argument was wrong.
bool CallAction(Game& game, std::string_view qualifiedName, const std::vector<ActionArg>& args,
                GameObject* target, std::string& error);

/// Run every binding of `owner`'s event `eventName` in order; `value` is the event's value for
/// dynamic bindings (null for events without one). Failures are logged, never thrown.
void RunBindings(Component& owner, std::string_view eventName,
                 const std::vector<ActionBinding>& bindings, const ActionArg* value = nullptr);

/// An event value as an operation argument.
ActionArg ToActionArg(bool v);
ActionArg ToActionArg(int v);
ActionArg ToActionArg(float v);
ActionArg ToActionArg(const std::string& v);

}  // namespace kx
