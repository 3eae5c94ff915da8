// Commands and checks on the profile and component counts.
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "core/automation/AutomationDriver.h"
#include "core/prefs/PrefsValue.h"

namespace kx {

namespace {
using Result = AutomationDriver::Result;
using Words = AutomationDriver::Words;

/// A whole number that fits an int, or why not.
std::optional<std::string> ParseInt(const std::string& text, int& out) {
    // Going through a double loses nothing, as it holds each 32-bit int exactly. 2.5 fails the
    // floor test.
    double n = 0;
    if (!ParseNumber(text, n) || n != std::floor(n))
        return "expected an integer, found '" + text + "'";
    // The range test must come before the cast, because converting a double outside the int range
    // is undefined. 2147483648 is refused here.
    if (n < double(std::numeric_limits<int>::min()) || n > double(std::numeric_limits<int>::max()))
        return "expected an integer in " + std::to_string(std::numeric_limits<int>::min()) + ".." +
               std::to_string(std::numeric_limits<int>::max()) + ", found '" + text + "'";
    out = int(n);
    return std::nullopt;
}

/// A finite number a float holds (up to rounding), or why not: 1e39 would become infinity and
/// 1e-50 zero.
std::optional<std::string> ParsePrefFloat(const std::string& text, float& out) {
    // The output is written only on success, so a caller's value survives a refused text.
    double n = 0;
    if (!ParseNumber(text, n)) return "expected a finite number, found '" + text + "'";
    // Range first: converting a double beyond the float range is undefined.
    const bool tooBig = std::fabs(n) > double(std::numeric_limits<float>::max());
    // The zero used for a value that is too big is never stored, since the next test refuses it.
    // 1e-50 rounds to zero while n is not zero, so it is refused too, but a written 0 passes.
    const float f = tooBig ? 0.0f : float(n);
    if (tooBig || (f == 0 && n != 0))
        return "'" + text + "' is out of the float range (magnitudes " +
               FormatPrefsValue(std::numeric_limits<float>::denorm_min()) + " to " +
               FormatPrefsValue(std::numeric_limits<float>::max()) + ")";
    out = f;
    return std::nullopt;
}

}  // namespace

// The handlers hold a reference to the driver, so none may run after it is gone. They ask it for
// the current game on each call instead of keeping one from registration.
void RegisterStateCommands(AutomationDriver& d) {
    d.AddCommand("pref", [&d](const Words& a) {
        PrefsStore& p = d.Cur().Prefs();
        // A write the profile did not take ends the script: later steps would test a fiction.
        const auto done = [](const Status& s) { return s ? Result::Ok() : Result::Error(s.error); };
        // The word count and the first word pick the form: two words for del, four for set. A lone
        // "pref del" matches neither and gets the usage text.
        if (a.size() == 2 && a[0].text == "del") return done(p.DeleteKey(a[1].text));
        if (a.size() != 4 || a[0].text != "set")
            return Result::Error("usage: pref set int|float|string|bool KEY VALUE | pref del KEY");
        const std::string& type = a[1].text;
        const std::string& key = a[2].text;
        const std::string& value = a[3].text;
        // Strings are stored as given, with no parsing, so "pref set string K 12" stores the text
        // 12.
        if (type == "string") return done(p.Set<std::string>(key, value));
        if (type == "bool") {
            bool b = false;
            if (!ParseBool(value, b))
                return Result::Error("expected true or false, found '" + value + "'");
            return done(p.Set<bool>(key, b));
        }
        if (type == "int") {
            int n = 0;
            // The parser returns a message when it fails and nothing when it succeeds, so a filled
            // optional means a bad value.
            if (const auto bad = ParseInt(value, n)) return Result::Error(*bad);
            return done(p.Set<int>(key, n));
        }
        if (type == "float") {
            float f = 0;
            if (const auto bad = ParsePrefFloat(value, f)) return Result::Error(*bad);
            return done(p.Set<float>(key, f));
        }
        return Result::Error("unknown pref type '" + type + "'");
    });

    // Error marks a check that is written wrongly, Fail one that could be carried out but does not
    // hold. The expected value is parsed before the profile is read, so a bad value is reported
    // even if the key is missing too.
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
        // The name lookup may know a type this check cannot compare, so the result is narrowed to
        // the four handled below.
        const std::optional<PrefsType> want = PrefsTypeFromName(type);
        if (!want || (*want != PrefsType::String && *want != PrefsType::Bool &&
                      *want != PrefsType::Int && *want != PrefsType::Float))
            return Result::Error("unknown pref type '" + type + "'");
        bool b = false;
        int i = 0;
        float f = 0;
        if (*want == PrefsType::Bool && !ParseBool(value, b))
            return Result::Error("expected true or false, found '" + value + "'");
        if (*want == PrefsType::Int)
            if (const auto bad = ParseInt(value, i)) return Result::Error(*bad);
        if (*want == PrefsType::Float)
            if (const auto bad = ParsePrefFloat(value, f)) return Result::Error(*bad);
        // Read untyped: a check looks at the stored type, it does not misread the key.
        const std::optional<PrefsValue> stored = p.Read(key);
        // An empty read has two causes, an absent key or a value that does not decode. Asking for
        // the key separately tells them apart.
        if (!stored && p.HasKey(key))
            return Result::Fail(key + " is stored but its value cannot be decoded");
        if (!stored) return Result::Fail("the profile has no " + key);
        // Quotes around a string make an empty one, or one with outer spaces, visible in the
        // message.
        const std::string shown = TypeOf(*stored) == PrefsType::String
                                      ? "\"" + FormatPrefsValue(*stored) + "\""
                                      : FormatPrefsValue(*stored);
        // This must come before the comparisons: std::get throws when the variant holds another
        // type. It also makes the check strict, so a stored int 1 does not satisfy "pref float K
        // 1".
        if (TypeOf(*stored) != *want)
            return Result::Fail(key + " is stored as " +
                                std::string(PrefsTypeName(TypeOf(*stored))) + " (" + shown +
                                "), not as " + type);
        bool holds = false;
        if (*want == PrefsType::String) holds = std::get<std::string>(*stored) == value;
        if (*want == PrefsType::Bool) holds = std::get<bool>(*stored) == b;
        if (*want == PrefsType::Int) holds = std::get<int>(*stored) == i;
        // Floats written in a script rarely match bit for bit: equal within 1e-4.
        if (*want == PrefsType::Float) holds = std::fabs(std::get<float>(*stored) - f) <= 1e-4;
        if (holds) return Result::Ok();
        return Result::Fail(key + " is " + shown);
    });

    d.AddCheck("count", [&d](const Words& a) {
        double n = 0;
        // N stays a double throughout, so a huge number needs no cast. -1 and 2.5 get the usage
        // text.
        if (a.size() != 2 || !ParseNumber(a[1].text, n) || n < 0 || n != std::floor(n))
            return Result::Error("usage: count CLASS N (a whole number 0 or more)");
        const TypeInfo* t = d.Cur().Types().Find(a[0].text);
        // A misspelt class is an error rather than a count of zero, otherwise "count Typo 0" would
        // hold.
        if (!t || !t->isComponent)
            return Result::Error("unknown component class '" + a[0].text + "'");
        const size_t have = d.Cur().FindComponentsByTypeName(a[0].text, true).size();
        if (double(have) == n) return Result::Ok();
        return Result::Fail("the scenes hold " + std::to_string(have));
    });
}

}  // namespace kx
