// Commands that press, type into and read the interface, and `call`.
#include <cmath>

#include "core/automation/AutomationDriver.h"
#include "core/ui/ActionBinding.h"
#include "core/ui/Button.h"
#include "core/ui/Dropdown.h"
#include "core/ui/InputField.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/Slider.h"
#include "core/ui/Text.h"
#include "core/ui/Toggle.h"
#include "core/ui/UiQuery.h"

namespace kx {

namespace {
using Result = AutomationDriver::Result;
using Words = AutomationDriver::Words;

/// The object named by a script, which must exist (inactive ones included).
Result Need(AutomationDriver& d, const std::string& name, GameObject*& out) {
    std::string error;
    // An inactive object is accepted here, so commands that need an active one test for that
    // themselves. Callers return at once when the status is set, and may use the pointer only
    // after that.
    out = d.FindObject(name, error);
    if (!out) return Result::Error(error);
    return Result::Ok();
}

/// A control is usable as a press would find it: active in its hierarchy and interactable.
template <class C>
Result Usable(GameObject& o, const std::string& name, const char* what, C*& out) {
    // The order matters: the null test guards the interactable call below. A missing component is
    // an Error, as the script names the wrong object, while a control that exists but cannot be
    // used now is a Fail.
    out = o.GetComponent<C>();
    if (!out) return Result::Error(name + " has no " + what);
    if (!o.ActiveInHierarchy()) return Result::Fail(name + " is not active in its hierarchy");
    if (!out->IsInteractable()) return Result::Fail(name + " is not interactable");
    return Result::Ok();
}

}  // namespace

// The commands that work on an object share one order: check the words, find the object, check
// that it can be used, then act. A malformed line is therefore reported as such before any object
// is looked up, and nothing is changed by a command that stops early. The words exclude the
// command's own name, so a[0] is its first argument.
void RegisterUiCommands(AutomationDriver& d) {
    d.AddCommand("click", [&d](const Words& a) {
        if (a.size() != 1) return Result::Error("usage: click OBJECT");
        // Both pointers start unset. Need fills the first and Usable the second, and each failure
        // returns before the pointer is used.
        GameObject* o;
        Button* b;
        if (Result r = Need(d, a[0].text, o); r.status) return r;
        if (Result r = Usable(*o, a[0].text, "Button", b); r.status) return r;
        // A button that passed the checks can still refuse the press, and that is reported as a
        // failure rather than passed over.
        if (!b->Press()) return Result::Fail(a[0].text + " did not take the press");
        return Result::Ok();
    });
    d.AddCommand("toggle", [&d](const Words& a) {
        bool on = false;
        // The parse sits behind the size test, so a[1] is read only when it exists.
        if (a.size() != 2 || !ParseBool(a[1].text, on))
            return Result::Error("usage: toggle OBJECT on|off");
        GameObject* o;
        Toggle* t;
        if (Result r = Need(d, a[0].text, o); r.status) return r;
        if (Result r = Usable(*o, a[0].text, "Toggle", t); r.status) return r;
        t->PressAs(on);
        return Result::Ok();
    });
    d.AddCommand("slide", [&d](const Words& a) {
        float v = 0;
        if (a.size() != 2 || !ParseFloat(a[1].text, v))
            return Result::Error("usage: slide OBJECT VALUE (a number that fits a float)");
        GameObject* o;
        Slider* s;
        if (Result r = Need(d, a[0].text, o); r.status) return r;
        if (Result r = Usable(*o, a[0].text, "Slider", s); r.status) return r;
        // The value is handed over as parsed, with no comparison against the slider's limits here.
        s->SetValue(v);
        return Result::Ok();
    });
    d.AddCommand("type", [&d](const Words& a) {
        // The text must be a single word, so text with spaces has to be quoted in the script. The
        // lexer has already removed the quotes and resolved the escapes.
        if (a.size() != 2) return Result::Error("usage: type OBJECT \"TEXT\"");
        GameObject* o;
        InputField* f;
        if (Result r = Need(d, a[0].text, o); r.status) return r;
        if (Result r = Usable(*o, a[0].text, "InputField", f); r.status) return r;
        f->TypeText(a[1].text);
        return Result::Ok();
    });
    // Typing and submitting are separate commands, so a script that wants both writes the type
    // line first and then this one.
    d.AddCommand("submit", [&d](const Words& a) {
        if (a.size() != 1) return Result::Error("usage: submit OBJECT");
        GameObject* o;
        InputField* f;
        if (Result r = Need(d, a[0].text, o); r.status) return r;
        if (Result r = Usable(*o, a[0].text, "InputField", f); r.status) return r;
        f->Submit();
        return Result::Ok();
    });
    d.AddCommand("choose", [&d](const Words& a) {
        double i = 0;
        // -1 and 1.5 are refused here with the usage text, before the object is known.
        if (a.size() != 2 || !ParseNumber(a[1].text, i) || i < 0 || i != std::floor(i))
            return Result::Error("usage: choose OBJECT INDEX");
        GameObject* o;
        Dropdown* dd;
        if (Result r = Need(d, a[0].text, o); r.status) return r;
        if (Result r = Usable(*o, a[0].text, "Dropdown", dd); r.status) return r;
        // Compared as a double: the index may be far beyond any integer type.
        if (i >= double(dd->options.size()))
            return Result::Error(a[0].text + " has " + std::to_string(dd->options.size()) +
                                 " options");
        dd->SetValue(int(i));
        return Result::Ok();
    });
    d.AddCommand("drag", [&d](const Words& a) {
        float dx = 0, dy = 0;
        if (a.size() != 3 || !ParseFloat(a[1].text, dx) || !ParseFloat(a[2].text, dy))
            return Result::Error("usage: drag OBJECT DX DY (numbers that fit a float)");
        GameObject* o;
        if (Result r = Need(d, a[0].text, o); r.status) return r;
        // A drag is not tied to one control class, so Usable does not apply. Only activity is
        // tested here, not whether the object is interactable.
        if (!o->ActiveInHierarchy())
            return Result::Fail(a[0].text + " is not active in its hierarchy");
        if (!DispatchDrag(*o, Vec2{dx, dy})) return Result::Error(a[0].text + " is not draggable");
        return Result::Ok();
    });
    d.AddCommand("pointer", [&d](const Words& a) {
        // The direction comes first, so the object is a[1] here, unlike in the other commands.
        if (a.size() != 2 || (a[0].text != "down" && a[0].text != "up"))
            return Result::Error("usage: pointer down|up OBJECT");
        GameObject* o;
        if (Result r = Need(d, a[1].text, o); r.status) return r;
        if (!o->ActiveInHierarchy())
            return Result::Fail(a[1].text + " is not active in its hierarchy");
        // Each call sends one half of a press. Nothing here pairs them, so a script can run other
        // commands between down and up and must send the up itself.
        const bool took = a[0].text == "down" ? DispatchPointerDown(*o) : DispatchPointerUp(*o);
        if (!took) return Result::Error(a[1].text + " takes no pointer presses");
        return Result::Ok();
    });
    d.AddCommand("call", [&d](const Words& a) {
        if (a.empty()) return Result::Error("usage: call CLASS.OPERATION [ARG...]");
        std::vector<ActionArg> args;
        // Word 0 is the operation, so the arguments start at 1. The quoted flag travels with each
        // word, which keeps "5" and 5 distinguishable after the quotes are gone.
        for (size_t i = 1; i < a.size(); ++i) args.push_back({a[i].text, a[i].quoted});
        std::string err;
        if (!CallAction(d.Cur(), a[0].text, args, nullptr, err)) return Result::Error(err);
        return Result::Ok();
    });

    d.AddCheck("text", [&d](const Words& a) {
        if (a.size() != 2) return Result::Error("usage: text OBJECT \"TEXT\"");
        GameObject* o;
        if (Result r = Need(d, a[0].text, o); r.status) return r;
        std::string shown;
        // A missing Text is an error, not a failed comparison. Activity is not tested, so the text
        // of an inactive object can be checked too.
        if (!GetText(*o, shown)) return Result::Error(a[0].text + " has no Text");
        // The match is exact, including case and spaces.
        if (shown == a[1].text) return Result::Ok();
        return Result::Fail("it reads \"" + shown + "\"");
    });
    d.AddCheck("active", [&d](const Words& a) {
        bool want = false;
        if (a.size() != 2 || !ParseBool(a[1].text, want))
            return Result::Error("usage: active OBJECT true|false");
        GameObject* o;
        if (Result r = Need(d, a[0].text, o); r.status) return r;
        // Since inactive objects are found, "active X false" holds for one that is switched off or
        // sits under an inactive parent. An object that does not exist is an error even when false
        // is expected.
        if (o->ActiveInHierarchy() == want) return Result::Ok();
        return Result::Fail(a[0].text + (want ? " is not active" : " is active"));
    });
    d.AddCheck("interactable", [&d](const Words& a) {
        bool want = false;
        if (a.size() != 2 || !ParseBool(a[1].text, want))
            return Result::Error("usage: interactable OBJECT true|false");
        GameObject* o;
        if (Result r = Need(d, a[0].text, o); r.status) return r;
        bool has = false;
        // A plain false could mean a disabled control or no control at all. The second output
        // separates the two and is tested first, so "interactable X false" does not hold for an
        // object without a control.
        const bool is = IsInteractable(*o, &has);
        if (!has) return Result::Error(a[0].text + " has no control");
        if (is == want) return Result::Ok();
        return Result::Fail(a[0].text + (want ? " is not interactable" : " is interactable"));
    });
    d.AddPrinter("text", [&d](const Words& a) {
        GameObject* o;
        if (Result r = Need(d, a[0].text, o); r.status) return r;
        std::string shown;
        if (!GetText(*o, shown)) return Result::Error(a[0].text + " has no Text");
        // Only the text and a newline are written, without the object's name.
        d.Out() << shown << "\n";
        return Result::Ok();
    });
    d.AddDumper("ui", [&d](const Words&) {
        d.Out() << DumpUi(d.Cur());
        return Result::Ok();
    });
}

}  // namespace kx
