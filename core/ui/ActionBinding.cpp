/*
 * Converts action bindings between JSON and memory, checks them against the registered operations,
 * and runs them when a control raises an event. Read first checks the JSON shape and then, if the
 * reader has a game, lets CheckBinding compare the binding with the operation and the scene.
 * RunBindings looks up each target afresh and hands the text arguments to CallAction. Two sets
 * fetched from the game hold state between runs: one stops a control from re-entering its own
 * bindings, the other keeps missing targets from being logged repeatedly.
 */
#include "core/ui/ActionBinding.h"

#include <charconv>
#include <exception>
#include <set>

#include "core/runtime/Game.h"
#include "core/runtime/RefCodec.h"
#include "core/ui/AuthoredValue.h"

namespace kx {

namespace {

// Keys have the form "id|event|index", so two bindings of one event that miss their targets are
// each reported once.
struct MissingTargetReports {
    std::set<std::string> seen;
};

// Controls whose bindings are running now, and the re-entries already reported: a binding that
// presses its own control (or two controls that press each other) would otherwise recurse until
// the stack runs out.
struct RunningBindings {
    // Packed ids of the controls; an id is present just while a RunBindings call for that control
    // is on the stack.
    std::set<uint64_t> running;
    std::set<std::string> reported;
};

std::string FormatDouble(double v) {
    // The shortest text that reads back as the same double takes at most 24 characters, so 40
    // leave room.
    char buf[40];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("nan");
}

}  // namespace

Json FieldCodec<ActionBinding>::Write(const ActionBinding& b) {
    Json j = {{"action", b.action}};
    if (!b.args.empty()) {
        Json args = Json::array();
        for (const ActionArg& a : b.args) {
            // Quoted text stays a string even when it looks like something else: "5" or "true"
            // must not come back as a number or a bool.
            if (a.quoted) {
                args.push_back(a.text);
                continue;
            }
            if (a.text == "true" || a.text == "false") {
                args.push_back(a.text == "true");
                continue;
            }
            double d = 0;
            const char* e = a.text.data() + a.text.size();
            auto [p, ec] = std::from_chars(a.text.data(), e, d);
            // The number must use up the whole text. "12px" stops at the p and is written as a
            // string, "3" also parses as an integer and is written as 3, and "1.5" fails the
            // integer parse at the point and is written as a double.
            if (!a.text.empty() && ec == std::errc() && p == e) {
                long long i = 0;
                auto [pi, eci] = std::from_chars(a.text.data(), e, i);
                if (eci == std::errc() && pi == e)
                    args.push_back(i);
                else
                    args.push_back(d);
            } else {
                args.push_back(a.text);
            }
        }
        j["args"] = std::move(args);
    }
    // Members at their defaults are left out; Read starts from the same defaults, so they come
    // back unchanged.
    if (!b.target.empty()) j["target"] = b.target;
    if (b.dynamic) j["dynamic"] = true;
    if (b.runtimeTarget) j["runtimeTarget"] = true;
    return j;
}

const ValueDesc& FieldCodec<ActionBinding>::Desc() {
    static const ValueDesc d = [] {
        ValueDesc made = detail::MakeDesc(ValueDesc::Kind::Other, "action binding");
        made.late = true;  // targets are looked up once the whole file is built
        return made;
    }();
    return d;
}

namespace {

// What a game can tell about a binding once its file is built.
bool CheckBinding(const ActionBinding& b, FieldReader& r) {
    std::string err;
    const OperationInfo* op = FindOperation(*r.game, b.action, err);
    if (!op) return r.Fail("/action: " + err);
    // The event's value fills one parameter: an operation with two parameters fits one authored
    // argument plus dynamic.
    const size_t given = b.args.size() + (b.dynamic ? 1 : 0);
    if (given != op->params.size())
        return r.Fail("/args: " + b.action + " takes " + std::to_string(op->params.size()) +
                      " argument(s), the binding gives " + std::to_string(given) +
                      (b.dynamic ? " (the last one from the event)" : ""));
    // Covers the authored arguments alone; a dynamic value does not exist until the event fires,
    // so its type is not tested here.
    for (size_t i = 0; i < b.args.size(); ++i) {
        const ParamInfo& p = op->params[i];
        if (p.isObject) {
            // An object argument may be made at run time just like the target, so the flag skips
            // its lookup too; plain arguments are still checked.
            if (b.runtimeTarget) continue;
            if (!detail::ResolvePath(r, b.args[i].text))
                return r.Nest(std::to_string(i)), r.Nest("args");
        } else if (p.check && !p.check(b.args[i], err)) {
            // The error path is built from the inside out, the index first and then "args".
            r.Fail(p.type + " expected: " + err);
            return r.Nest(std::to_string(i)), r.Nest("args");
        }
    }
    if (b.target.empty()) return true;
    // Tested before runtimeTarget, so a class-wide operation with a target is refused even when
    // the target is marked as made later.
    if (op->isStatic) return r.Fail("/target: " + b.action + " is class-wide and takes no target");
    if (b.runtimeTarget) return true;
    GameObject* t = detail::ResolvePath(r, b.target);
    if (!t) {
        r.error += " (say \"runtimeTarget\": true if it is made at run time)";
        return r.Nest("target");
    }
    // For "KX_UI.ShowPanel" this is "KX_UI", the component type the target object must carry.
    const std::string className = b.action.substr(0, b.action.find('.'));
    if (!t->GetComponentByTypeName(className))
        return r.Fail("/target: object '" + t->Path() + "' has no " + className);
    return true;
}

}  // namespace

// Fills a local binding and moves it to out at the very end, so a failed read leaves out as it
// was.
bool FieldCodec<ActionBinding>::Read(const Json& j, ActionBinding& out, FieldReader& r) {
    if (!j.is_object())
        return r.Fail("expected an action binding {\"action\": \"Class.Operation\", ...}, found " +
                      JsonKind(j));
    ActionBinding b;
    bool hasAction = false;
    std::string cls, op;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        if (k == "action") {
            if (!it->is_string() || !SplitQualifiedName(it->get<std::string>(), cls, op))
                return r.Fail("/action: expected \"Class.Operation\", found " +
                              (it->is_string() ? "\"" + it->get<std::string>().substr(0, 60) + "\""
                                               : JsonKind(*it)));
            b.action = it->get<std::string>();
            hasAction = true;
        } else if (k == "args") {
            if (!it->is_array()) return r.Fail("/args: expected a list, found " + JsonKind(*it));
            for (size_t i = 0; i < it->size(); ++i) {
                // Each argument is kept as text plus a quoted flag. The flag lets Write tell the
                // string "5" from the number 5.
                const Json& a = (*it)[i];
                if (a.is_string())
                    b.args.push_back({a.get<std::string>(), true});
                else if (a.is_boolean())
                    b.args.push_back({a.get<bool>() ? "true" : "false", false});
                else if (a.is_number_integer())
                    b.args.push_back({std::to_string(a.get<long long>()), false});
                else if (a.is_number_unsigned())
                    b.args.push_back({std::to_string(a.get<unsigned long long>()), false});
                else if (a.is_number_float())
                    b.args.push_back({FormatDouble(a.get<double>()), false});
                else
                    return r.Fail("/args/" + std::to_string(i) +
                                  ": expected a string, number or bool, found " + JsonKind(a));
            }
        } else if (k == "target") {
            if (!it->is_string())
                return r.Fail("/target: expected an object path string, found " + JsonKind(*it));
            b.target = it->get<std::string>();
        } else if (k == "dynamic" || k == "runtimeTarget") {
            if (!it->is_boolean())
                return r.Fail("/" + k + ": expected a bool, found " + JsonKind(*it));
            (k == "dynamic" ? b.dynamic : b.runtimeTarget) = it->get<bool>();
        } else {
            return r.Fail("/" + k.substr(0, 40) +
                          ": unknown key of an action binding (expected action, args, target, "
                          "dynamic, runtimeTarget)");
        }
    }
    if (!hasAction) return r.Fail("an action binding needs \"action\": \"Class.Operation\"");
    // Has to wait until the loop is done, because keys come in any order and the check needs args,
    // target and both flags together. Without a game, only the shape has been checked.
    if (r.game && !CheckBinding(b, r)) return false;
    out = std::move(b);
    return true;
}

void RunBindings(Component& owner, std::string_view eventName,
                 const std::vector<ActionBinding>& bindings, const ActionArg* value) {
    if (bindings.empty()) return;
    Game& game = owner.GetGame();
    // An operation may destroy the control that triggered it. The fail lambda tests this reference
    // before it reads the owner's type or path.
    const Ref<Component> self(&owner);
    auto& guard = game.Get<RunningBindings>();
    const uint64_t id = owner.Id().Packed();
    // The guard is keyed by control, not by event, so while one event's bindings run, a different
    // event of the same control is refused as well.
    if (!guard.running.insert(id).second) {
        // The event name is part of this key, so each event of a control gets its own single
        // report.
        const std::string key = std::to_string(id) + "|" + std::string(eventName);
        if (guard.reported.insert(key).second)
            game.ReportError("UI binding " + std::string(owner.TypeName()) + "." +
                             std::string(eventName) + " on " + owner.Owner().Path() +
                             ": refused to run again while it is running (a binding that "
                             "triggers its own control)");
        return;
    }
    // Clears the id on every way out, exceptions included; an id left behind would block the
    // control's bindings for good. It holds a copy of the id and so does not need the owner.
    struct Leave {
        std::set<uint64_t>& running;
        uint64_t id;
        ~Leave() { running.erase(id); }
    } leave{guard.running, id};
    // An operation may change the list it was called from; run the list as it was.
    const std::vector<ActionBinding> list = bindings;
    for (size_t i = 0; i < list.size(); ++i) {
        const ActionBinding& b = list[i];
        auto fail = [&](const std::string& what) {
            const std::string where = self ? " on " + owner.Owner().Path() : std::string();
            game.ReportError("UI binding " + std::string(self ? owner.TypeName() : "?") + "." +
                             std::string(eventName) + "[" + std::to_string(i) + "] '" + b.action +
                             "'" + where + ": " + what);
        };
        // Stays null for a binding without a target, which leaves the choice of component to
        // CallAction.
        GameObject* target = nullptr;
        if (!b.target.empty()) {
            // Looked up on every run, so a target made later is found as soon as it exists.
            target = game.FindObject(b.target, true);
            if (!target) {
                // A target made at run time may come later: say so once, not at every press.
                auto& reported = game.Get<MissingTargetReports>().seen;
                const std::string key = std::to_string(owner.Id().Packed()) + "|" +
                                        std::string(eventName) + "|" + std::to_string(i);
                if (reported.insert(key).second)
                    fail("no object at path '" + b.target + "' (reported once)");
                // Skips this binding alone; the ones after it still run.
                continue;
            }
        }
        // A copy, since the event's value is appended. Authored "garage" with a toggle's true
        // becomes "garage", "true".
        std::vector<ActionArg> args = b.args;
        if (b.dynamic) {
            if (!value) {
                fail("this event has no value to pass to a dynamic binding");
                continue;
            }
            args.push_back(*value);
        }
        std::string err;
        if (!CallAction(game, b.action, args, target, err)) fail(err);
    }
}

// The flag is false for bools and numbers and true for strings, matching what Read stores. Pass
// text as a std::string: a string literal would convert to bool and pick this overload.
ActionArg ToActionArg(bool v) { return {v ? "true" : "false", false}; }
ActionArg ToActionArg(int v) { return {std::to_string(v), false}; }
ActionArg ToActionArg(float v) { return {FormatFloat(v), false}; }
ActionArg ToActionArg(const std::string& v) { return {v, true}; }

}  // namespace kx
