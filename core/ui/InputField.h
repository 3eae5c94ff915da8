#pragma once
// A one-line text entry. Typing goes through a filter (character limit, content type), and every
// change of the text raises onValueChanged; finishing the edit raises onEndEdit.
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"
#include "core/runtime/Ref.h"
#include "core/ui/ActionBinding.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/Selectable.h"

namespace kx {

class Text;

class InputField : public Selectable, public PointerHandler {
    KX_COMPONENT(InputField, Selectable)
    /// Standard: any printable character; IntegerNumber: digits, with a minus sign first;
    /// Alphanumeric: ASCII letters and digits.
    KX_NESTED_ENUM(ContentType, Standard = 0, IntegerNumber = 1, Alphanumeric = 2)

    std::string text;
    /// Most characters (not bytes) the text may hold; 0 for no limit.
    int characterLimit = 0;
    ContentType contentType = ContentType::Standard;
    bool readOnly = false;
    /// The label that shows the text (as typed: its style tags are switched off).
    Ref<Text> textComponent;
    /// The hint shown while the text is empty.
    Ref<Text> placeholder;
    /// Raised with the text after each change; code listeners run after authored bindings.
    Event<InputField, std::string> onValueChanged;
    /// Raised with the text when editing ends.
    Event<InputField, std::string> onEndEdit;
    /// Authored bindings (fields "onValueChangedActions", "onEndEditActions"); dynamic ones get
    /// the text.
    std::vector<ActionBinding> onValueChangedActions;
    std::vector<ActionBinding> onEndEditActions;

    /// Replace the text as typing would: select all, then type `typed` one character at a time.
    /// Characters the filter refuses are dropped; each accepted one raises onValueChanged. When
    /// none is accepted the old text is deleted (one change to ""). False, changing nothing, when
    /// the field cannot be edited (inactive, not interactable or read-only).
    bool TypeText(std::string_view typed);
    /// Type `typed` after the current text (keyboard input).
    bool AppendText(std::string_view typed);
    /// Delete the last character (backspace).
    bool DeleteLastCharacter();
    /// Finish editing (the keyboard's done key): onEndEdit with the text. False when the field
    /// cannot be pressed.
    bool Submit();
    /// Set from code: the same filter as typing applies; one onValueChanged when it changed.
    void SetText(const std::string& value, bool notify = true);
    void SetTextWithoutNotify(const std::string& value) { SetText(value, false); }
    /// Start editing, as a click into the field does.
    bool Focus();
    /// Stop editing without finishing (the pointer went elsewhere): no onEndEdit.
    void Blur() { focused_ = false; }
    bool IsFocused() const { return focused_; }
    /// Characters (UTF-8 code points) in the text.
    size_t CharacterCount() const;

    void Awake() override;
    void OnDisable() override { focused_ = false; }
    void OnPointerClick() override { Focus(); }

private:
    bool CanEdit() const { return CanBePressed() && !readOnly; }
    bool Accepts(std::string_view soFar, size_t count, char32_t cp) const;
    /// `typed` filtered as if typed after `start`.
    std::string Filter(std::string start, std::string_view typed, bool notifyEach);
    void ChangeText(std::string next, bool notify);
    void ShowText();

    bool focused_ = false;
};

}  // namespace kx
