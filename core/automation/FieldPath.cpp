/*
 * Resolves a dotted script path to a field of a game object, reads that field as JSON and walks
 * the remaining steps down the JSON and its description side by side. The read result keeps the
 * whole field as well as a pointer to the part reached. A write copies that whole, replaces the
 * part and passes the result through the field's setter, so it needs a successful read first and
 * an object that is still alive. Script words are turned into JSON between the two, guided by the
 * shape the read found.
 */
#include "core/automation/FieldPath.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <functional>
#include <typeindex>

#include "core/automation/AutomationDriver.h"
#include "core/automation/ObjectPath.h"
#include "core/runtime/Game.h"

namespace kx {

namespace {

/// A step or a name as messages show it: whole unless it is absurdly long.
std::string Shown(const std::string& s) { return s.size() <= 60 ? s : s.substr(0, 60) + "..."; }

std::string Entries(size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

std::string Article(const std::string& word) {
    return !word.empty() && std::string("aeiouAEIOU").find(word[0]) != std::string::npos ? "an "
                                                                                         : "a ";
}

// Digits only, so signs and spaces are refused; "02" is read as 2. A number too large for size_t
// also returns false instead of wrapping to a valid index.
bool ParseIndex(const std::string& step, size_t& out) {
    if (step.empty() || step.find_first_not_of("0123456789") != std::string::npos) return false;
    const char* e = step.data() + step.size();
    auto [p, ec] = std::from_chars(step.data(), e, out);
    return ec == std::errc() && p == e;
}

// Lists at most ten keys to keep the message short; an eleventh is replaced by ", ...".
std::string Keys(const Json& object) {
    if (object.empty()) return "it is empty";
    std::string s = "keys: ";
    size_t shown = 0;
    for (auto it = object.begin(); it != object.end(); ++it, ++shown) {
        if (shown == 10) return s + ", ...";
        s += (shown ? ", " : "") + Shown(it.key());
    }
    return s;
}

std::string MemberNames(const ValueDesc& d) {
    std::string s;
    for (const auto& [n, m] : d.members) s += (s.empty() ? "" : ", ") + n;
    return s;
}

/// One step into a list (by its JSON, or its description when `element` is known).
bool StepIntoList(const std::string& here, const std::string& step, const Json& v, Json& next,
                  Json::json_pointer& at, std::string& error) {
    // A word and a bad index get different messages. For three entries, "x" is reported as not an
    // index with the range 0..2, while "5" is reported as missing. The empty test below keeps
    // size() - 1 from wrapping round on an empty list.
    if (step.find_first_not_of("0123456789") != std::string::npos) {
        error = here + " is a list (" + Entries(v.size()) + "): '" + Shown(step) +
                "' is not an index" +
                (v.empty() ? "" : " (0.." + std::to_string(v.size() - 1) + ")");
        return false;
    }
    size_t i = 0;
    // An index too large to parse is treated like one past the end: there is no such entry.
    if (!ParseIndex(step, i) || i >= v.size()) {
        error = here + " has " + Entries(v.size()) + ", no " + Shown(step);
        return false;
    }
    // The value and the pointer advance together. Writing relies on the pointer leading to this
    // very value inside the whole field.
    next = v[i];
    at /= i;
    return true;
}

bool StepIntoObject(const std::string& here, const std::string& step, const Json& v, Json& next,
                    Json::json_pointer& at, std::string& error) {
    // The lookup below is on a const value, where asking for an absent key is not allowed, so
    // presence is tested first.
    if (!v.contains(step)) {
        error = here + " has no key '" + Shown(step) + "' (" + Keys(v) + ")";
        return false;
    }
    next = v[step];
    // The key is appended as one pointer token, so a slash inside it does not become a further
    // step.
    at /= step;
    return true;
}

/// One step below `here`, whose value is `v` and shape `desc` (null: its own JSON form).
bool Step(const std::string& here, const std::string& step, Json& v, const ValueDesc*& desc,
          Json::json_pointer& at, std::string& error) {
    // The child is gathered here and moved into v only at the end, because v is still its parent
    // while it is being read. A failed step thus leaves v as it was for the message.
    Json next;
    if (!desc) {
        // A value with its own JSON form (an action binding): only its JSON says what is inside.
        if (v.is_array()) {
            if (!StepIntoList(here, step, v, next, at, error)) return false;
        } else if (v.is_object()) {
            if (!StepIntoObject(here, step, v, next, at, error)) return false;
        } else {
            error = here + " is " + JsonKind(v) + " (" + v.dump() + "); it has no member '" +
                    Shown(step) + "'";
            return false;
        }
        v = std::move(next);
        return true;
    }
    using K = ValueDesc::Kind;
    switch (desc->kind) {
        case K::Record: {
            const ValueDesc* member = desc->Member(step);
            if (!member) {
                error = here + ": " + desc->name + " has no member '" + Shown(step) +
                        "' (members: " + MemberNames(*desc) + ")";
                return false;
            }
            // The description promises the member but the JSON may not carry it, for example when
            // the field reads as null. Checking avoids a lookup on a value that is not an object.
            if (!v.is_object() || !v.contains(step)) {
                error = here + " reads " + v.dump().substr(0, 80) + ", without its member '" +
                        Shown(step) + "'";
                return false;
            }
            next = v[step];
            at /= step;
            desc = member;
            break;
        }
        case K::List:
            if (!v.is_array()) {
                error = here + " reads " + v.dump().substr(0, 80) + ", not a list";
                return false;
            }
            if (!StepIntoList(here, step, v, next, at, error)) return false;
            // From here the entry is described by the list's element shape; the index itself plays
            // no part in it.
            desc = desc->element;
            break;
        case K::Map:
            if (!v.is_object()) {
                error = here + " reads " + v.dump().substr(0, 80) + ", not a map";
                return false;
            }
            if (!StepIntoObject(here, step, v, next, at, error)) return false;
            desc = desc->element;
            break;
        case K::Other:
            // Clearing the shape sends the call into the JSON-only branch at the top, so this
            // recursion goes one level deep.
            desc = nullptr;
            return Step(here, step, v, desc, at, error);  // by its JSON
        case K::Object:
            // A path never crosses from one object into another. The value is only the other
            // object's path or null, and the message shows how to start a new path from that
            // object.
            error = here + " is a reference to " +
                    (v.is_string() ? "the object '" + v.get<std::string>() + "'"
                                   : std::string("no object (null)")) +
                    " and has no member '" + Shown(step) + "'" +
                    (v.is_string()
                         ? ": read that object's fields as " + v.get<std::string>() + "#CLASS.FIELD"
                         : "");
            return false;
        default:
            error = here + " is " + DescribeShape(*desc) + " (" + v.dump().substr(0, 80) +
                    "); it has no member '" + Shown(step) + "'";
            return false;
    }
    // Self-described values are always passed on as null, so later steps and the callers have one
    // case to test for.
    if (desc && desc->kind == K::Other) desc = nullptr;
    v = std::move(next);
    return true;
}

/// How many objects `path` may name as Game::FindObject reads it (its first name anywhere, then
/// children by name), inactive ones included.
size_t CountObjectsAt(const Game& game, const std::string& path) {
    // For "Car/Wheel" the head is "Car" and the rest "Wheel". Two cars with one such wheel each
    // give 2, and one car with two wheels of that name gives 2 as well.
    const auto slash = path.find('/');
    const std::string head = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
    size_t n = 0;
    // A std::function because the lambda calls itself. The views it passes down point into rest,
    // which lives until the count is done.
    std::function<void(const GameObject&, std::string_view)> below = [&](const GameObject& o,
                                                                         std::string_view p) {
        // No names are left, so this object is a full match. A path of a single name arrives here
        // at once for every object bearing it.
        if (p.empty()) {
            ++n;
            return;
        }
        const auto s = p.find('/');
        const std::string_view part = p.substr(0, s);
        const std::string_view next = s == std::string_view::npos ? "" : p.substr(s + 1);
        for (const auto& c : o.Children())
            if (c->Name() == part && !c->IsDestroying()) below(*c, next);
    };
    game.ForEachObject(
        [&](GameObject& o) {
            if (o.Name() == head) below(o, rest);
        },
        true);
    return n;
}

/// A reader's error below a field ("/laps/1/mode: 7 is not a Mode") as a script path would name
/// the place ("Gauge.season.laps.1.mode: 7 is not a Mode").
std::string AtLabel(const std::string& label, const std::string& error,
                    const std::string& replaceWhat = "") {
    std::string where = label, what = error;
    // Only an error that starts with a slash carries a place. Its slashes become dots and are
    // joined to the label; any other error follows the label unchanged. A replacement text takes
    // over the reason but keeps the place.
    if (!error.empty() && error.front() == '/') {
        const auto colon = error.find(": ");
        std::string sub = error.substr(0, colon);
        for (char& c : sub)
            if (c == '/') c = '.';
        where += sub;
        what = colon == std::string::npos ? "" : error.substr(colon + 2);
    }
    return where + ": " + (replaceWhat.empty() ? what : replaceWhat);
}

// Tries signed, then unsigned, then floating point, so that integers stay exact where a double
// would round them. "-3" stops at the first, 18446744073709551615 overflows it and fits the
// second, "2.5" reaches the third. On false, out is untouched.
bool IsNumberWord(const ScriptWord& w, Json& out) {
    if (w.quoted || w.text.empty()) return false;
    const char* b = w.text.data();
    const char* e = b + w.text.size();
    long long ll = 0;
    if (auto [p, ec] = std::from_chars(b, e, ll); ec == std::errc() && p == e) {
        out = ll;
        return true;
    }
    unsigned long long ull = 0;
    if (auto [p, ec] = std::from_chars(b, e, ull); ec == std::errc() && p == e) {
        out = ull;
        return true;
    }
    // Whole doubles below 9.2e18 in size are stored as integers, so "2.0" becomes 2; the limit
    // keeps the cast inside long long. Larger ones stay floating point, which InRange depends on.
    double d = 0;
    if (!ParseNumber(w.text, d)) return false;
    // "1e3" for an integer field reads as the integer it is.
    if (d == std::floor(d) && std::fabs(d) < 9.2e18)
        out = (long long)d;
    else
        out = d;
    return true;
}

/// Numbers the codecs would convert out of range are refused here, naming the word.
bool InRange(const ScriptWord& w, const Json& n, const ValueDesc* leaf, std::string& error) {
    // Numbers stored as integers pass at once: they already fit 64 bits and lie far below the
    // largest float. With no known shape there is no limit to apply.
    if (!leaf || !n.is_number_float()) return true;
    const double d = n.get<double>();
    using K = ValueDesc::Kind;
    // IsNumberWord has made integers of the smaller whole numbers, so a whole number still
    // floating here is too big, such as 1e20. A fraction like 2.5 passes this test and is left to
    // the field's setter.
    if ((leaf->kind == K::Int || leaf->kind == K::Enum) && d == std::floor(d)) {
        error = w.text + " is out of range for an integer";
        return false;
    }
    if (leaf->kind == K::Float && std::fabs(d) > FLT_MAX) {
        error = w.text + " is out of range for a float";
        return false;
    }
    return true;
}

}  // namespace

std::string DescribeShape(const ValueDesc& d) {
    using K = ValueDesc::Kind;
    switch (d.kind) {
        case K::Record:
            return Article(d.name) + d.name + " {" + MemberNames(d) + "}";
        case K::Enum:
            return Article(d.name) + d.name +
                   (d.enumTable ? " (" + d.enumTable->Listing() + ")" : "");
        case K::Object:
            return "an object reference";
        case K::Reference:
            return Article(d.name) + d.name + " name";
        default:
            return Article(d.name) + d.name;
    }
}

// Each failure returns early with error filled and ok still false; ok is set only after the last
// step. For "Car#Gauge.laps.2" the object is "Car", the class "Gauge", the field "laps", and "2"
// is walked into the value.
FieldRead ReadFieldPath(Game& game, const std::string& path) {
    FieldRead r;
    r.path = path;
    std::string objectPart, rest = path;
    // The object part is cut off before the dots are split, so dots in an object's name do not
    // count as steps.
    const auto hash = path.find('#');
    if (hash != std::string::npos) {
        objectPart = path.substr(0, hash);
        rest = path.substr(hash + 1);
        if (objectPart.empty()) {
            r.error = "no object before '#' in '" + Shown(path) + "'";
            return r;
        }
    }
    std::vector<std::string> parts;
    // Two dots in a row produce an empty part. It is kept, so that the checks below can refuse it
    // instead of silently skipping it.
    for (size_t from = 0;;) {
        const auto dot = rest.find('.', from);
        parts.push_back(rest.substr(from, dot == std::string::npos ? dot : dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) {
        r.error = "expected CLASS.FIELD or OBJECT#CLASS.FIELD, found '" + Shown(path) + "'";
        return r;
    }
    const std::string& cls = parts[0];
    const TypeInfo* type = game.Types().Find(cls);
    if (!type) {
        r.error = "unknown component class '" + Shown(cls) + "'";
        return r;
    }
    // Transform fields are registered on the GameObject type itself, which is not a component, so
    // this case is let through the component test below.
    const bool transform = type->type == std::type_index(typeid(GameObject));
    if (type->classWide) {
        if (!objectPart.empty()) {
            r.error = "'" + cls + "' is class-wide, not on an object: read it as " + rest;
            return r;
        }
        // A class-wide type supplies its own instance, so no object is searched for and its label
        // has no object part.
        r.self = type->classWide(game);
    } else if (!type->isComponent && !transform) {
        r.error = "'" + cls + "' is not a component class; fields are read on components, " +
                  "on class-wide services and on an object's Transform";
        return r;
    }
    if (transform && objectPart.empty()) {
        r.error = "Transform is an object's own: name the object, as in OBJECT#" + rest;
        return r;
    }
    if (type->classWide) {
        // Its one instance, taken above.
    } else if (!objectPart.empty()) {
        std::string notFound;
        GameObject* o = FindScriptObject(game, objectPart, notFound);
        if (!o) {
            r.error = notFound;
            return r;
        }
        if (transform) {
            // self is untyped, so it must be exactly what the accessors expect: the object itself
            // for a transform, the result of AccessorSelf for a component.
            r.self = static_cast<void*>(o);
        } else if (Component* c = o->GetComponentByTypeName(cls)) {
            r.self = AccessorSelf(c);
        } else {
            r.error = "object " + objectPart + " has no " + cls;
            return r;
        }
        r.fieldLabel = objectPart + "#";
    } else if (Component* c = game.FindComponentByTypeName(cls, true)) {
        r.self = AccessorSelf(c);
    } else {
        r.error = "no " + cls + " in the loaded scenes";
        return r;
    }
    const std::string& fieldName = parts[1];
    r.field = type->FindField(fieldName);
    if (!r.field) {
        std::string names;
        for (const FieldInfo& f : type->fields) names += (names.empty() ? "" : ", ") + f.name;
        r.error = cls + " has no field '" + Shown(fieldName) + "' (fields: " + names + ")";
        return r;
    }
    r.fieldLabel += cls + "." + fieldName;
    // A getter that throws becomes an ordinary read error, so it cannot unwind through the script
    // command.
    try {
        r.whole = r.field->get(r.self);
    } catch (const std::exception& e) {
        r.error = r.fieldLabel + " could not be read: " + e.what();
        return r;
    }
    // The walk starts with the whole field and an empty pointer. With no further steps, value and
    // whole are equal and a write replaces the entire field.
    r.value = r.whole;
    r.desc =
        r.field->desc && r.field->desc->kind != ValueDesc::Kind::Other ? r.field->desc : nullptr;
    std::string here = fieldName;
    // Parts 0 and 1 were the class and the field. Step moves value, desc and at together, so after
    // a failure they may describe a place part of the way down; callers must look at ok first.
    for (size_t i = 2; i < parts.size(); ++i) {
        if (parts[i].empty()) {
            r.error = "empty step after '" + here + "' in '" + Shown(path) + "'";
            return r;
        }
        if (!Step(here, parts[i], r.value, r.desc, r.at, r.error)) return r;
        here += "." + parts[i];
    }
    r.ok = true;
    return r;
}

bool WriteFieldPath(Game& game, const FieldRead& target, const Json& part, std::string& error) {
    const std::string& label = target.path;
    // Repeats the test for a setter, so the function also holds for callers that did not make it.
    if (!target.field || !target.field->set) {
        error = target.fieldLabel + " is a read-only property";
        return false;
    }
    // The resolver can only answer with an object or null, so the fuller reason is kept here and
    // replaces the reader's own text in the final message.
    std::string ambiguous;
    FieldReader reader;
    reader.game = &game;
    reader.resolve = [&game, &ambiguous](const std::string& p) -> GameObject* {
        // The whole field is written back, so every object path in it is found again: a path
        // that names several objects could quietly point the field at another one.
        if (const size_t n = CountObjectsAt(game, p); n > 1) {
            ambiguous = "the path '" + Shown(p) + "' names " + std::to_string(n) +
                        " objects, so a reference cannot be set or kept by it";
            return nullptr;
        }
        return game.FindObject(p, true);
    };
    try {
        // This is the field as it was when read, so a change made to it between the read and this
        // write is overwritten. An empty pointer puts part in place of the whole value.
        Json whole = target.whole;
        whole[target.at] = part;
        if (target.field->set(target.self, whole, reader)) return true;
    } catch (const std::exception& e) {
        error = label + ": " + e.what();
        return false;
    }
    // Reached when the setter refuses without throwing; ambiguous is empty unless a path named
    // several objects.
    error = AtLabel(target.fieldLabel, reader.error, ambiguous);
    return false;
}

bool FieldValueFromWords(const std::vector<ScriptWord>& words, const ValueDesc* desc, Json& out,
                         std::string& error) {
    if (words.empty()) {
        error = "missing value";
        return false;
    }
    // One word keeps its own type, and quoting forces a string: 3 is a number, "3" is text. An
    // unknown bare word is passed on as text, and whether it names anything is decided when the
    // field is written or compared.
    if (words.size() == 1) {
        const ScriptWord& w = words[0];
        if (w.quoted)
            out = w.text;
        else if (w.text == "true" || w.text == "false")
            out = w.text == "true";
        else if (w.text == "null")
            out = nullptr;
        else if (IsNumberWord(w, out))
            return InRange(w, out, desc, error);
        else
            out = w.text;  // an enum or a reference by name
        return true;
    }
    out = Json::array();
    for (size_t i = 0; i < words.size(); ++i) {
        Json n;
        if (!IsNumberWord(words[i], n)) {
            error = "several values are numbers (x y z, r g b a); '" + Shown(words[i].text) +
                    "' is not a number";
            return false;
        }
        // Finds the shape each number is checked against: the shared element of a list, or the
        // member at the same position in a record. For "1 2 3" into a vector, the 2 is checked as
        // its second member. Numbers beyond the last member have no shape here and are left to the
        // setter.
        const ValueDesc* leaf = nullptr;
        if (desc && desc->kind == ValueDesc::Kind::List) leaf = desc->element;
        if (desc && desc->kind == ValueDesc::Kind::Record && i < desc->members.size())
            leaf = desc->members[i].second;
        if (!InRange(words[i], n, leaf, error)) return false;
        out.push_back(std::move(n));
    }
    // Three numbers for a rotation are Euler degrees, as in data; four are its quaternion.
    if (desc == &FieldCodec<Quat>::Desc() && out.size() == 4)
        out = Json{{"x", out[0]}, {"y", out[1]}, {"z", out[2]}, {"w", out[3]}};
    return true;
}

}  // namespace kx
