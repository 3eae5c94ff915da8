// Commands and checks on the profile and component counts.
#include <cmath>

#include "core/automation/AutomationDriver.h"

namespace kx {

namespace {
using Result = AutomationDriver::Result;
using Words = AutomationDriver::Words;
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
            p.SetString(key, value);
        } else if (type == "bool") {
            if (!ParseBool(value, b))
                return Result::Error("expected true or false, found '" + value + "'");
            p.SetBool(key, b);
        } else if (type == "int") {
            if (!ParseNumber(value, n) || n != std::floor(n) || std::fabs(n) > 2147483647.0)
                return Result::Error("expected an integer, found '" + value + "'");
            p.SetInt(key, int(n));
        } else if (type == "float") {
            if (!ParseNumber(value, n))
                return Result::Error("expected a number, found '" + value + "'");
            p.SetFloat(key, float(n));
        } else {
            return Result::Error("unknown pref type '" + type + "'");
        }
        return Result::Ok();
    });

    d.AddCheck("pref", [&d](const Words& a) {
        PrefsStore& p = d.Cur().Prefs();
        if (a.size() == 2 && a[0].text == "missing") {
            if (!p.HasKey(a[1].text)) return Result::Ok();
            return Result::Fail("the profile has " + a[1].text);
        }
        if (a.size() != 3)
            return Result::Error("usage: pref int|float|string|bool KEY VALUE | pref missing KEY");
        const std::string& type = a[0].text;
        const std::string& key = a[1].text;
        const std::string& value = a[2].text;
        if (!p.HasKey(key)) return Result::Fail("the profile has no " + key);
        double n = 0;
        bool b = false;
        if (type == "string") {
            const std::string v = p.GetString(key, "\x01");
            if (v == value) return Result::Ok();
            return Result::Fail(v == "\x01" ? key + " is not a string" : key + " is \"" + v + "\"");
        }
        if (type == "bool") {
            if (!ParseBool(value, b))
                return Result::Error("expected true or false, found '" + value + "'");
            if (p.GetBool(key, !b) == b && p.GetBool(key, b) == b) return Result::Ok();
            return Result::Fail(key + " is not " + value);
        }
        if (type == "int") {
            if (!ParseNumber(value, n))
                return Result::Error("expected an integer, found '" + value + "'");
            const int v = p.GetInt(key, int(n) + 1);
            if (v == int(n) && p.GetInt(key, int(n) - 1) == int(n)) return Result::Ok();
            return Result::Fail(key + " is " + std::to_string(p.GetInt(key, 0)));
        }
        if (type == "float") {
            if (!ParseNumber(value, n))
                return Result::Error("expected a number, found '" + value + "'");
            const float v = p.GetFloat(key, float(n) + 1);
            if (std::fabs(v - n) <= 1e-4) return Result::Ok();
            return Result::Fail(key + " is " + std::to_string(v));
        }
        return Result::Error("unknown pref type '" + type + "'");
    });

    d.AddCheck("count", [&d](const Words& a) {
        double n = 0;
        if (a.size() != 2 || !ParseNumber(a[1].text, n))
            return Result::Error("usage: count CLASS N");
        const TypeInfo* t = d.Cur().Types().Find(a[0].text);
        if (!t || !t->isComponent)
            return Result::Error("unknown component class '" + a[0].text + "'");
        const size_t have = d.Cur().FindComponentsByTypeName(a[0].text, true).size();
        if (double(have) == n) return Result::Ok();
        return Result::Fail("the scenes hold " + std::to_string(have));
    });
}

}  // namespace kx
