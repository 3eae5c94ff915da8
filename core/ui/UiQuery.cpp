/*
 * Reads UI state from components without changing it. The small queries look at one object, while
 * DumpUi walks the loaded scenes from their roots and appends to one string. For each UI object
 * Dump writes the name and Describe adds its parts, with Quote keeping text on one line. Objects
 * that are switched off are listed too, so the dump covers more than what is on screen.
 */
#include "core/ui/UiQuery.h"

#include <cstdio>

#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/ui/AuthoredValue.h"
#include "core/ui/Button.h"
#include "core/ui/Canvas.h"
#include "core/ui/CanvasGroup.h"
#include "core/ui/Dropdown.h"
#include "core/ui/Image.h"
#include "core/ui/InputField.h"
#include "core/ui/RectTransform.h"
#include "core/ui/ScrollRect.h"
#include "core/ui/Slider.h"
#include "core/ui/Text.h"
#include "core/ui/Toggle.h"
#include "core/ui/ToggleGroup.h"

namespace kx {

bool IsInteractable(const GameObject& object, bool* hasControl) {
    const auto* s = object.GetComponent<Selectable>();
    // Written before the result is worked out, so a caller can tell a control that is blocked from
    // an object that has none.
    if (hasControl) *hasControl = s != nullptr;
    return s && s->IsInteractable();
}

bool GetText(const GameObject& object, std::string& out) {
    // The input field is tried first, so an object carrying both components reports what was
    // typed. When neither is found, `out` keeps its old content.
    if (const auto* f = object.GetComponent<InputField>()) {
        out = f->text;
        return true;
    }
    if (const auto* t = object.GetComponent<Text>()) {
        out = t->text;
        return true;
    }
    return false;
}

std::optional<std::string> GetText(const GameObject& object) {
    std::string s;
    if (!GetText(object, s)) return std::nullopt;
    return s;
}

namespace {

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the
        // control-character test below. As unsigned values they are copied unchanged, which keeps
        // UTF-8 text readable.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            // Byte 0x1B becomes the four characters \x1B, which fit the buffer with their
            // terminating zero.
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string Interactable(const Selectable& s) {
    return s.IsInteractable() ? " interactable" : " not interactable";
}

/// The parts of `o` worth showing, most telling first.
std::string Describe(const GameObject& o) {
    std::vector<std::string> parts;
    // Set once a component has been described, which need not be a control: a Canvas or a Text
    // counts as well.
    bool control = false;
    for (const auto& c : o.Components()) {
        const Component* p = c.get();
        if (p->IsDestroying()) continue;
        std::string d;
        // The specific controls are tested before Selectable, their base. Were Selectable first, a
        // slider would match it and lose its value and range.
        if (const auto* cv = dynamic_cast<const Canvas*>(p)) {
            d = "Canvas order=" + std::to_string(cv->sortingOrder);
        } else if (const auto* g = dynamic_cast<const CanvasGroup*>(p)) {
            d = "CanvasGroup alpha=" + FormatFloat(g->alpha) +
                (g->interactable ? "" : " not interactable");
        } else if (const auto* b = dynamic_cast<const Button*>(p)) {
            d = "Button" + Interactable(*b);
        } else if (const auto* t = dynamic_cast<const Toggle*>(p)) {
            d = "Toggle" + Interactable(*t) + (t->isOn ? " on" : " off");
        } else if (const auto* s = dynamic_cast<const Slider*>(p)) {
            d = "Slider" + Interactable(*s) + " value=" + FormatFloat(s->value) +
                " range=" + FormatFloat(s->minValue) + ".." + FormatFloat(s->maxValue);
        } else if (const auto* dd = dynamic_cast<const Dropdown*>(p)) {
            d = "Dropdown" + Interactable(*dd) + " value=" + std::to_string(dd->value) + " " +
                Quote(dd->SelectedText());
        } else if (const auto* f = dynamic_cast<const InputField*>(p)) {
            d = "InputField" + Interactable(*f) + " " + Quote(f->text);
        } else if (const auto* sel = dynamic_cast<const Selectable*>(p)) {
            // Other kinds of control land here and are shown by type name, so they appear without
            // a branch of their own.
            d = std::string(sel->TypeName()) + Interactable(*sel);
        } else if (const auto* sr = dynamic_cast<const ScrollRect*>(p)) {
            d = "ScrollRect position=" + FormatFloat(sr->normalizedPosition.x) + "," +
                FormatFloat(sr->normalizedPosition.y);
        } else if (const auto* tx = dynamic_cast<const Text*>(p)) {
            d = "Text " + Quote(tx->text);
        } else if (dynamic_cast<const ToggleGroup*>(p)) {
            d = "ToggleGroup";
        }
        // A component without a branch above, such as an Image, adds nothing and leaves `control`
        // as it was.
        if (d.empty()) continue;
        // This is the component's own switch; an inactive object is marked by Dump instead.
        if (!p->IsEnabled()) d += " (disabled)";
        control = true;
        parts.push_back(std::move(d));
    }
    // An image is worth a mention only when nothing else says what the object is.
    if (!control) {
        if (const auto* img = o.GetComponent<Image>()) {
            std::string d = "Image";
            if (!img->sprite.empty()) d += " " + Quote(img->sprite);
            if (img->type == Image::Type::Filled) d += " fill=" + FormatFloat(img->fillAmount);
            if (!img->IsEnabled()) d += " (disabled)";
            parts.push_back(std::move(d));
        }
    }
    std::string out;
    // A colon leads the first part and commas the rest, as in "Play: Button interactable, Text
    // "Go"". An object with no parts gets no colon.
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : ": ") + parts[i];
    return out;
}

bool IsUiObject(const GameObject& o) {
    return o.GetComponent<RectTransform>() || o.GetComponent<Canvas>();
}

void Dump(const GameObject& o, int depth, std::string& out) {
    if (o.IsDestroying()) return;
    // An object that is not UI prints no line and adds no indent, so its UI children line up where
    // it would have stood.
    int childDepth = depth;
    if (IsUiObject(o)) {
        out.append(size_t(depth) * 2, ' ');
        out += o.Name();
        if (!o.ActiveSelf()) out += " (inactive)";
        out += Describe(o);
        out += '\n';
        childDepth = depth + 1;
    }
    // Children of inactive objects are visited as well; "(inactive)" marks just the object that is
    // itself switched off.
    for (size_t i = 0; i < o.ChildCount(); ++i) Dump(*o.Child(i), childDepth, out);
}

}  // namespace

std::string DumpUi(Game& game) {
    std::string out;
    for (Scene* s : game.Scenes().LoadedScenes())
        for (const auto& root : s->Roots()) Dump(*root, 0, out);
    return out;
}

}  // namespace kx
