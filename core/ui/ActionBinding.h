#pragma once
// Operations a layout binds to a control's event, and the call of an operation by its name.
//
// In data a binding list is a field of the control (Button "onClickActions"; Toggle, Slider,
// Dropdown and InputField "onValueChangedActions"; InputField "onEndEditActions"):
//   [{"action": "KX_GameplayManager.Pause"},
//    {"action": "KX_UI.ShowPanel", "args": ["garage", true], "target": "Canvas/Panel"},
//    {"action": "KX_Options.SetMusicVolume", "dynamic": true}]
// - action: "Class.Operation" of a registered type, checked when the file loads.
// - args: the operation's arguments (strings, numbers, bools; an object argument is its path).
// - target: path of the object whose Class component runs the operation; without it, the first
//   active Class component in the loaded scenes. Class-wide operations take none.
// - runtimeTarget: the target is made at run time, so it is not looked up when the file loads.
// - dynamic: pass the event's value (a toggle's bool, a slider's float, a dropdown's index, an
//   input field's text) as one more argument, after the authored ones.
// A wrong binding (an unknown operation, arguments that do not fit, a missing target) is a load
// error with the file and JSON path. At run time a binding that does not resolve logs a line
// naming itself and its object (a missing run-time target once), and does nothing; the control's
// other bindings and code listeners still run.
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/FieldCodec.h"
#include "core/runtime/Operations.h"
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
    /// The target (and object arguments) are made at run time, so they are not looked up when
    /// the file loads; a missing one is reported once when the binding runs.
    bool runtimeTarget = false;
};

/// Reading a binding checks, when a game is at hand, that the operation exists, that the
/// arguments fit it in number and type, and that the target exists and has the class.
template <>
struct FieldCodec<ActionBinding> {
    static const ValueDesc& Desc();
    static Json Write(const ActionBinding& b);
    static bool Read(const Json& j, ActionBinding& out, FieldReader& r);
};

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
