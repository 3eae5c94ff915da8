#include "core/ui/ActionBinding.h"

#include <charconv>
#include <exception>

#include "core/runtime/Game.h"
#include "core/ui/AuthoredValue.h"

namespace kx {

namespace {

bool IsQualifiedName(std::string_view s) {
    const auto dot = s.find('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < s.size() &&
           s.find('.', dot + 1) == std::string_view::npos;
}

std::string FormatDouble(double v) {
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
    if (!b.target.empty()) j["target"] = b.target;
    if (b.dynamic) j["dynamic"] = true;
    return j;
}

bool FieldCodec<ActionBinding>::Read(const Json& j, ActionBinding& out, std::string& err) {
    if (!j.is_object())
        return err = "expected an action binding {\"action\": \"Class.Operation\", ...}, found " +
                     JsonKind(j),
               false;
    ActionBinding b;
    bool hasAction = false;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        if (k == "action") {
            if (!it->is_string() || !IsQualifiedName(it->get<std::string>()))
                return err =
                           "action: expected \"Class.Operation\", found " +
                           (it->is_string() ? "\"" + it->get<std::string>() + "\"" : JsonKind(*it)),
                       false;
            b.action = it->get<std::string>();
            hasAction = true;
        } else if (k == "args") {
            if (!it->is_array())
                return err = "args: expected a list, found " + JsonKind(*it), false;
            for (size_t i = 0; i < it->size(); ++i) {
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
                    return err = "args[" + std::to_string(i) +
                                 "]: expected a string, number or bool, found " + JsonKind(a),
                           false;
            }
        } else if (k == "target") {
            if (!it->is_string())
                return err = "target: expected an object path string, found " + JsonKind(*it),
                       false;
            b.target = it->get<std::string>();
        } else if (k == "dynamic") {
            if (!it->is_boolean())
                return err = "dynamic: expected a bool, found " + JsonKind(*it), false;
            b.dynamic = it->get<bool>();
        } else {
            return err = "unknown key '" + k + "' of an action binding (expected action, args, " +
                         "target, dynamic)",
                   false;
        }
    }
    if (!hasAction) return err = "an action binding needs \"action\": \"Class.Operation\"", false;
    out = std::move(b);
    return true;
}

bool CallAction(Game& game, std::string_view qualifiedName, const std::vector<ActionArg>& args,
                GameObject* target, std::string& error) {
    const std::string name(qualifiedName);
    if (!IsQualifiedName(qualifiedName)) {
        error = "expected CLASS.OPERATION, found '" + name + "'";
        return false;
    }
    const auto dot = qualifiedName.find('.');
    const std::string className(qualifiedName.substr(0, dot));
    const std::string opName(qualifiedName.substr(dot + 1));
    const TypeInfo* type = game.Types().Find(className);
    if (!type) {
        error = "unknown class '" + className + "'";
        return false;
    }
    const ActionInfo* action = type->FindAction(opName);
    if (!action) {
        error = className + " has no operation '" + opName + "'";
        return false;
    }
    void* self = nullptr;
    if (!action->isStatic) {
        Component* c = nullptr;
        if (target) {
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
    std::string err;
    try {
        if (!action->invoke(game, self, args, err)) {
            error = name + ": " + err;
            return false;
        }
    } catch (const std::exception& e) {
        error = name + " failed: " + e.what();
        return false;
    }
    return true;
}

void RunBindings(Component& owner, std::string_view eventName,
                 const std::vector<ActionBinding>& bindings, const ActionArg* value) {
    if (bindings.empty()) return;
    Game& game = owner.GetGame();
    const Ref<Component> self(&owner);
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
        GameObject* target = nullptr;
        if (!b.target.empty()) {
            target = game.FindObject(b.target, true);
            if (!target) {
                fail("no object at path '" + b.target + "'");
                continue;
            }
        }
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

ActionArg ToActionArg(bool v) { return {v ? "true" : "false", false}; }
ActionArg ToActionArg(int v) { return {std::to_string(v), false}; }
ActionArg ToActionArg(float v) { return {FormatFloat(v), false}; }
ActionArg ToActionArg(const std::string& v) { return {v, true}; }

}  // namespace kx
