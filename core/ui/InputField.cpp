/*
 * Filters text that is typed or set from code and passes each change on to the labels, bindings
 * and listeners. Filter decodes the input as UTF-8 and asks Accepts about each character;
 * ChangeText stores the result, updates the labels and then notifies. Typing notifies as
 * characters are accepted, while SetText notifies at most once. Typing and deleting need CanEdit
 * and take the focus; SetText does neither, so it also works on a read-only field.
 */
#include "core/ui/InputField.h"

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/AuthoredValue.h"
#include "core/ui/Text.h"

namespace kx {

namespace {

// Lies above 0x10FFFF, the last Unicode code point, so no valid character can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

/// Length of the UTF-8 sequence at `i` and its code point; a broken sequence is one byte of
/// kInvalid, so it is dropped without eating the characters after it.
size_t NextCodePoint(std::string_view s, size_t i, char32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t n;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        // `cp` starts with the payload bits of the lead byte; `min` is the smallest code point
        // that needs this many bytes.
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        cp = kInvalid;
        return 1;
    }
    if (i + n > s.size()) {
        cp = kInvalid;
        return 1;
    }
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            cp = kInvalid;
            return 1;
        }
        // Each following byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past the Unicode
    // range and UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = kInvalid;
        return 1;
    }
    return n;
}

size_t CountCodePoints(std::string_view s) {
    size_t count = 0;
    char32_t cp;
    for (size_t i = 0; i < s.size(); i += NextCodePoint(s, i, cp)) ++count;
    return count;
}

bool IsAsciiAlnum(char32_t cp) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
}

}  // namespace

size_t InputField::CharacterCount() const { return CountCodePoints(text); }

bool InputField::Accepts(std::string_view soFar, size_t count, char32_t cp) const {
    // Control characters, line breaks and tabs among them, are refused for every content type.
    if (cp == kInvalid || cp < 0x20 || cp == 0x7F) return false;
    if (characterLimit > 0 && count >= size_t(characterLimit)) return false;
    switch (contentType) {
        case ContentType::Standard:
            return true;
        case ContentType::IntegerNumber:
            // A lone minus sign passes, so the text of an integer field need not be a complete
            // number.
            return (cp >= '0' && cp <= '9') || (cp == '-' && soFar.empty());
        case ContentType::Alphanumeric:
            return IsAsciiAlnum(cp);
    }
    return false;
}

std::string InputField::Filter(std::string start, std::string_view typed, bool notifyEach) {
    size_t count = CountCodePoints(start);
    char32_t cp;
    for (size_t i = 0; i < typed.size();) {
        const size_t n = NextCodePoint(typed, i, cp);
        if (Accepts(start, count, cp)) {
            start.append(typed.substr(i, n));
            ++count;
            // The next character builds on `start`, not on `text`, so a text that a listener sets
            // in between is overwritten by the next accepted character.
            if (notifyEach) ChangeText(start, true);
        }
        i += n;
    }
    return start;
}

void InputField::ChangeText(std::string next, bool notify) {
    // Equal text raises nothing: typing "a" over "a" is no change.
    if (next == text) return;
    text = std::move(next);
    ShowText();
    if (!notify) return;
    const ActionArg arg = ToActionArg(text);
    RunBindings(*this, "onValueChangedActions", onValueChangedActions, &arg);
    const std::string now = text;
    GetGame().Guard(*this, "onValueChanged", [&] { onValueChanged.Raise(now); });
}

bool InputField::TypeText(std::string_view typed) {
    if (!CanEdit()) return false;
    focused_ = true;
    // The first accepted character replaces the selected old text.
    const std::string result = Filter({}, typed, true);
    // With nothing accepted, Filter made no change, so the old text is deleted here.
    if (result.empty()) ChangeText({}, true);
    return true;
}

bool InputField::AppendText(std::string_view typed) {
    if (!CanEdit()) return false;
    focused_ = true;
    Filter(text, typed, true);
    return true;
}

bool InputField::DeleteLastCharacter() {
    if (!CanEdit()) return false;
    focused_ = true;
    if (text.empty()) return true;
    // Step back over one whole character; a broken tail goes one byte at a time.
    size_t start = text.size() - 1;
    // Continuation bytes look like 10xxxxxx, and a character has at most three of them.
    for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80;
         ++k)
        --start;
    char32_t cp;
    // The sequence must be valid and end exactly at the end of the text. For C3 A9 the start moves
    // from 1 to 0 and the length 2 fits, so both bytes go; otherwise only the last byte does.
    if (NextCodePoint(text, start, cp) != text.size() - start || cp == kInvalid)
        start = text.size() - 1;
    ChangeText(text.substr(0, start), true);
    return true;
}

bool InputField::Submit() {
    if (!CanBePressed()) return false;
    // Focus ends before the bindings and listeners run, so one that calls Focus again keeps it.
    focused_ = false;
    const ActionArg arg = ToActionArg(text);
    RunBindings(*this, "onEndEditActions", onEndEditActions, &arg);
    const std::string now = text;
    GetGame().Guard(*this, "onEndEdit", [&] { onEndEdit.Raise(now); });
    return true;
}

void InputField::SetText(const std::string& value, bool notify) {
    ChangeText(Filter({}, value, false), notify);
}

bool InputField::Focus() {
    if (!CanEdit()) return false;
    focused_ = true;
    return true;
}

void InputField::Awake() {
    characterLimit = CheckAuthoredMin(*this, "characterLimit", characterLimit, 0);
    if (Text* t = textComponent.Get()) t->richText = false;
    ShowText();
}

void InputField::ShowText() {
    if (Text* t = textComponent.Get()) t->text = text;
    // The placeholder is switched only when its state differs from what the text asks for.
    if (Text* p = placeholder.Get(); p && p->IsEnabled() != text.empty())
        p->SetEnabled(text.empty());
}

void InputField::Describe(TypeBuilder<InputField>& type) {
    KX_FIELDS(type, text, characterLimit, contentType, readOnly, textComponent, placeholder,
              onValueChangedActions, onEndEditActions);
    type.Property("isFocused", &InputField::IsFocused);
    KX_OPERATIONS(type, SetTextWithoutNotify, Submit);
    KX_EVENTS(type, onValueChanged, onEndEdit);
}

}  // namespace kx
