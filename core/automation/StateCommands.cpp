// Commands and checks on the profile and component counts.
#include <cmath>
#include <optional>
#include <variant>

#include "core/automation/AutomationDriver.h"
#include "core/prefs/PrefsValue.h"

namespace kx {

namespace {
using Result = AutomationDriver::Result;
using Words = AutomationDriver::Words;

/// A whole number that fits an int.
bool ParseInt(const std::string& text, double& n) {
    return ParseNumber(text, n) && n == std::floor(n) && std::fabs(n) <= 2147483647.0;
}

}  // namespace

void RegisterStateCommands(AutomationDriver& d) {
    d.AddCommand("pref", [&d](const Words& a) {
        PrefsStore& p = d.Cur().Prefs();
        if (a.size() == 2 && a[0].text == "del") {
            p.DeleteKey(a[1].text);
            return Result::Ok();
        }
        if (a.size() != 4 || a[0].text != "set")
            return Result::Error("usage: pref set int|float|string|bool KEY VALUE | pref del KEY");
        const std::string& type = a[1].text;
        const std::string& key = a[2].text;
        const std::string& value = a[3].text;
        double n = 0;
        bool b = false;
        if (type == "string") {
            p.Set<std::string>(key, value);
        } else if (type == "bool") {
            if (!ParseBool(value, b))
                return Result::Error("expected true or false, found '" + value + "'");
            p.Set<bool>(key, b);
        } else if (type == "int") {
            if (!ParseInt(value, n))
                return Result::Error("expected an integer, found '" + value + "'");
            p.Set<int>(key, int(n));
        } else if (type == "float") {
            if (!ParseNumber(value, n))
                return Result::Error("expected a number, found '" + value + "'");
            p.Set<float>(key, float(n));
        } else {
            return Result::Error("unknown pref type '" + type + "'");
        }
        return Result::Ok();
    });

    d.AddCheck("pref", [&d](const Words& a) {
        const PrefsStore& p = d.Cur().Prefs();
        if (a.size() == 2 && a[0].text == "missing") {
            if (!p.HasKey(a[1].text)) return Result::Ok();
            return Result::Fail("the profile has " + a[1].text);
        }
        if (a.size() != 3)
            return Result::Error("usage: pref int|float|string|bool KEY VALUE | pref missing KEY");
        const std::string& type = a[0].text;
        const std::string& key = a[1].text;
        const std::string& value = a[2].text;
        const std::optional<PrefsType> want = PrefsTypeFromName(type);
        if (!want || (*want != PrefsType::String && *want != PrefsType::Bool &&
                      *want != PrefsType::Int && *want != PrefsType::Float))
            return Result::Error("unknown pref type '" + type + "'");
        double n = 0;
        bool b = false;
        if (*want == PrefsType::Bool && !ParseBool(value, b))
            return Result::Error("expected true or false, found '" + value + "'");
        if (*want == PrefsType::Int && !ParseInt(value, n))
            return Result::Error("expected an integer, found '" + value + "'");
        if (*want == PrefsType::Float && !ParseNumber(value, n))
            return Result::Error("expected a number, found '" + value + "'");
        // Read untyped: a check looks at the stored type, it does not misread the key.
        const std::optional<PrefsValue> stored = p.Read(key);
        if (!stored) return Result::Fail("the profile has no " + key);
        const std::string shown = TypeOf(*stored) == PrefsType::String
                                      ? "\"" + FormatPrefsValue(*stored) + "\""
                                      : FormatPrefsValue(*stored);
        if (TypeOf(*stored) != *want)
            return Result::Fail(key + " is stored as " +
                                std::string(PrefsTypeName(TypeOf(*stored))) + " (" + shown +
                                "), not as " + type);
        bool holds = false;
        if (*want == PrefsType::String) holds = std::get<std::string>(*stored) == value;
        if (*want == PrefsType::Bool) holds = std::get<bool>(*stored) == b;
        if (*want == PrefsType::Int) holds = std::get<int>(*stored) == int(n);
        // Floats written in a script rarely match bit for bit: equal within 1e-4.
        if (*want == PrefsType::Float) holds = std::fabs(std::get<float>(*stored) - n) <= 1e-4;
        if (holds) return Result::Ok();
        return Result::Fail(key + " is " + shown);
    });

    d.AddCheck("count", [&d](const Words& a) {
        double n = 0;
        if (a.size() != 2 || !ParseNumber(a[1].text, n) || n < 0 || n != std::floor(n))
            return Result::Error("usage: count CLASS N (a whole number 0 or more)");
        const TypeInfo* t = d.Cur().Types().Find(a[0].text);
        if (!t || !t->isComponent)
            return Result::Error("unknown component class '" + a[0].text + "'");
        const size_t have = d.Cur().FindComponentsByTypeName(a[0].text, true).size();
        if (double(have) == n) return Result::Ok();
        return Result::Fail("the scenes hold " + std::to_string(have));
    });
}

}  // namespace kx
