// Commands and checks on described fields: `expect field`, `expect size`, `print field` and
// `set field`, all through one path resolver (FieldPath.h).
#include <cmath>

#include "core/automation/AutomationDriver.h"
#include "core/automation/FieldPath.h"

namespace kx {

namespace {
using Result = AutomationDriver::Result;
using Words = AutomationDriver::Words;
using Kind = ValueDesc::Kind;

// Strings are shown in quotes so that messages tell the text "7" from the number 7; other values
// appear as their JSON.
std::string Show(const Json& v) {
    return v.is_string() ? "\"" + v.get<std::string>() + "\"" : v.dump();
}

bool KnownOp(const std::string& op) {
    for (const char* o : {"==", "!=", "<", "<=", ">", ">="})
        if (op == o) return true;
    return false;
}

// cmp is the sign of found against wanted. An operator outside the six leaves holds false and
// would read as a mismatch, so Compare checks it with KnownOp first. `<=` with cmp 0 holds, `<`
// does not.
Result Holds(int cmp, const std::string& op, const std::string& found) {
    bool holds = false;
    if (op == "==") holds = cmp == 0;
    if (op == "!=") holds = cmp != 0;
    if (op == "<") holds = cmp < 0;
    if (op == "<=") holds = cmp <= 0;
    if (op == ">") holds = cmp > 0;
    if (op == ">=") holds = cmp >= 0;
    if (holds) return Result::Ok();
    return Result::Fail("the field is " + found);
}

/// An enum compares by its value: the script may name it or give its number.
Result CompareEnum(const FieldRead& r, const std::string& op, const ScriptWord& want) {
    // Relies on the description being an enum with its table set; the pointer is not checked here.
    const EnumTable& t = *r.desc->enumTable;
    long long have = 0;
    // The field's JSON may carry the enumerator's name or its number. Both are brought to the
    // number here, so the ordering operators follow enum values and not the alphabet.
    if (r.value.is_string()) {
        const auto v = t.ValueOf(r.value.get<std::string>());
        if (!v) return Result::Fail("the field is " + Show(r.value) + ", not a " + t.Name());
        have = *v;
    } else if (r.value.is_number_integer()) {
        have = r.value.get<long long>();
    } else {
        return Result::Fail("the field is " + Show(r.value) + ", not a " + t.Name());
    }
    long long wanted = 0;
    double n = 0;
    // Only an unquoted word is tried as a number; a quoted "2" is looked up as a name. A number
    // must be whole, small enough for the cast to long long, and a value the table has. The range
    // test has to come before the cast, since converting an oversized double is undefined.
    if (!want.quoted && ParseNumber(want.text, n)) {
        if (n != std::floor(n) || std::fabs(n) > 9e18 || !t.Has((long long)n))
            return Result::Error(want.text + " is not a " + t.Name() + " (" + t.Listing() + ")");
        wanted = (long long)n;
    } else if (const auto v = t.ValueOf(want.text)) {
        wanted = *v;
    } else {
        return Result::Error("'" + want.text + "' is not a " + t.Name() + " (" + t.Listing() + ")");
    }
    // The field's own number may have no name in the table. A value 2 named Sport is reported as
    // "Sport" (2), an unnamed 7 as 7 (7).
    const std::string name(t.NameOf(have));
    return Holds(have < wanted ? -1 : (have == wanted ? 0 : 1), op,
                 (name.empty() ? std::to_string(have) : "\"" + name + "\"") + " (" +
                     std::to_string(have) + ")");
}

/// Compare the value a path reads with a script value under OP. The value's description says
/// what it may be compared with; inside a value with its own JSON form the JSON decides.
Result Compare(const FieldRead& r, const std::string& op, const ScriptWord& want) {
    // Error is returned when the check itself cannot be made as written, Fail when it was made and
    // the field's value does not satisfy it.
    if (!KnownOp(op)) return Result::Error("unknown comparison '" + op + "'");
    const Json& actual = r.value;
    bool b = false;
    double n = 0;
    // The three unquoted forms are recognised once, ahead of the switch, so the shape checks and
    // the comparison below agree on what the word is. Quoting turns each of them into plain text.
    const bool isBool = !want.quoted && (want.text == "true" || want.text == "false");
    const bool isNumber = !want.quoted && ParseNumber(want.text, n);
    const bool isNull = !want.quoted && want.text == "null";
    // The description is consulted before the value, so a wrongly typed check gives the same error
    // whatever the field holds at that moment. Without a description the JSON tests further down
    // decide alone.
    if (r.desc) {
        const std::string shape = r.path + " is " + DescribeShape(*r.desc);
        switch (r.desc->kind) {
            case Kind::Record:
                return Result::Error(
                    shape + ": compare one member (" + r.path + "." +
                    (r.desc->members.empty() ? "NAME" : r.desc->members.front().first) + ")");
            case Kind::List:
            case Kind::Map:
                return Result::Error(shape + ": compare one entry or check its size with " +
                                     "expect size");
            case Kind::Enum:
                return CompareEnum(r, op, want);
            case Kind::Bool:
                if (!isBool) return Result::Error(shape + ": compare it with true or false");
                break;
            case Kind::Int:
            case Kind::Float:
                if (!isNumber) return Result::Error(shape + ": compare it with a number");
                break;
            case Kind::String:
            case Kind::Reference:
                if (!want.quoted) return Result::Error(shape + ": compare it with a quoted string");
                break;
            // An object reference reads as a path string or as null, so both a quoted path and a
            // bare null are accepted.
            case Kind::Object:
                if (!want.quoted && !isNull)
                    return Result::Error(shape + ": compare it with a quoted path or null");
                break;
            case Kind::Other:
                break;
        }
    }
    int cmp = 0;  // actual vs wanted: -1, 0, 1
    if (want.quoted) {
        // The kind is tested before the operator is applied. A null reference checked against a
        // quoted path therefore fails even under `!=`; use `!= null` or `== null` to test for
        // presence.
        if (!actual.is_string())
            return Result::Fail("the field is " + Show(actual) + ", not a string");
        const std::string s = actual.get<std::string>();
        cmp = s < want.text ? -1 : (s == want.text ? 0 : 1);
    } else if (isBool) {
        ParseBool(want.text, b);
        if (!actual.is_boolean())
            return Result::Fail("the field is " + Show(actual) + ", not a bool");
        if (op != "==" && op != "!=") return Result::Error("bools compare only with == and !=");
        cmp = actual.get<bool>() == b ? 0 : 1;
    } else if (isNumber) {
        if (!actual.is_number())
            return Result::Fail("the field is " + Show(actual) + ", not a number");
        // The tolerance grows with the wanted number but never drops below 1e-4: wanting 250
        // allows 0.025, so 250.02 counts as equal, while wanting 0.5 allows 0.0001. Values inside
        // it give cmp 0, so `<` and `>` are false for them and `<=` and `>=` true.
        const double a = actual.get<double>();
        // Floats written in a script rarely match bit for bit: equal within 1e-4.
        cmp = std::fabs(a - n) <= 1e-4 * std::max(1.0, std::fabs(n)) ? 0 : (a < n ? -1 : 1);
    } else if (isNull) {
        if (op != "==" && op != "!=") return Result::Error("null compares only with == and !=");
        // There is no order here, only equal or not, which is why the other operators were refused
        // just above.
        cmp = actual.is_null() ? 0 : 1;
    } else {
        return Result::Error("expected a bool, a number or a quoted string, found '" + want.text +
                             "'");
    }
    return Holds(cmp, op, Show(actual));
}

}  // namespace

// The lambdas keep a reference to the driver, so it must outlive its registered commands. They ask
// for the current game on each run instead of holding on to one.
void RegisterFieldCommands(AutomationDriver& d) {
    d.AddCheck("field", [&d](const Words& a) {
        if (a.size() != 3) return Result::Error("usage: field CLASS.FIELD OP VALUE");
        const FieldRead r = ReadFieldPath(d.Cur(), a[0].text);
        if (!r.ok) return Result::Error(r.error);
        return Compare(r, a[1].text, a[2]);
    });

    d.AddCheck("size", [&d](const Words& a) {
        double n = 0;
        if (a.size() != 2 || !ParseNumber(a[1].text, n) || n < 0 || n != std::floor(n))
            return Result::Error("usage: size CLASS.FIELD N");
        const FieldRead r = ReadFieldPath(d.Cur(), a[0].text);
        if (!r.ok) return Result::Error(r.error);
        // The description wins where there is one, because a record also reads as a JSON object
        // and would otherwise pass as a map with its members counted as entries.
        const bool sized = r.desc ? r.desc->kind == Kind::List || r.desc->kind == Kind::Map
                                  : r.value.is_array() || r.value.is_object();
        if (!sized)
            return Result::Error(a[0].text + " is " +
                                 (r.desc ? DescribeShape(*r.desc) : JsonKind(r.value)) +
                                 ", not a list or a map");
        // Compared as doubles, so a very large N merely fails to match and never has to be
        // converted to a size.
        if (double(r.value.size()) == n) return Result::Ok();
        return Result::Fail("it holds " + std::to_string(r.value.size()) + " entries");
    });

    d.AddPrinter("field", [&d](const Words& a) {
        const FieldRead r = ReadFieldPath(d.Cur(), a[0].text);
        if (!r.ok) return Result::Error(r.error);
        // A string is printed bare here, unlike in failure messages, where Show quotes it.
        d.Out() << (r.value.is_string() ? r.value.get<std::string>() : r.value.dump()) << "\n";
        return Result::Ok();
    });

    d.AddCommand("set", [&d](const Words& a) {
        if (a.size() < 3 || a[0].text != "field" || a[0].quoted)
            return Result::Error("usage: set field CLASS.FIELD VALUE...");
        const FieldRead r = ReadFieldPath(d.Cur(), a[1].text);
        if (!r.ok) return Result::Error(r.error);
        // Tested before the value is parsed, so a read-only property is reported as such even when
        // the value is malformed too.
        if (!r.field->set) return Result::Error(r.fieldLabel + " is a read-only property");
        Json value;
        std::string error;
        // The words from the third on form the value, read against the shape of the part the path
        // reached: for a vector's "y" that is one number, for the whole vector several.
        if (!FieldValueFromWords(Words(a.begin() + 2, a.end()), r.desc, value, error))
            return Result::Error(a[1].text + ": " + error);
        if (!WriteFieldPath(d.Cur(), r, value, error)) return Result::Error(error);
        return Result::Ok();
    });
}

}  // namespace kx
