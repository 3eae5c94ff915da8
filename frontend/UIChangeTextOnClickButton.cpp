/*
 * Steps a button's label through a list of texts and raises an event at each change. Start
 * connects the click to Cycle; OnEnable goes back to the first entry, so a choice does not outlast
 * hiding the button. Listeners read TypeIndex, which is updated before the event is raised.
 */
#include "frontend/UIChangeTextOnClickButton.h"

#include "core/locale/Localization.h"
#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Button.h"
#include "core/ui/Text.h"

namespace kx {

namespace {
// Each label is the start of a text phrase key: "All" is "All (Text)".
constexpr const char* kTextSuffix =
    " ("
    "Text)";
}  // namespace

void UIChangeTextOnClickButton::Describe(TypeBuilder<UIChangeTextOnClickButton>& type) {
    KX_FIELDS(type, texts);
    type.Property("typeIndex", &UIChangeTextOnClickButton::TypeIndex);
    KX_OPERATIONS(type, Cycle);
    KX_EVENTS(type, OnClickedButtonEvent);
}

void UIChangeTextOnClickButton::Awake() {
    button_ = Owner().GetComponent<Button>();
    label_ = Owner().GetComponentInChildren<Text>(true);
}

void UIChangeTextOnClickButton::Start() {
    if (Button* b = button_.Get()) b->onClick.Connect(this, &UIChangeTextOnClickButton::Cycle);
}

void UIChangeTextOnClickButton::OnEnable() {
    typeIndex_ = 0;
    if (Text* t = label_.Get(); t && !texts.empty()) t->SetText(texts[0]);
    OnClickedButtonEvent.Raise();
}

void UIChangeTextOnClickButton::Cycle() {
    if (texts.empty()) return;
    // With three labels the index runs 0, 1, 2, 0; the empty check above keeps the modulus from
    // being zero.
    typeIndex_ = (typeIndex_ + 1) % int(texts.size());
    if (Text* t = label_.Get()) {
        const std::string key = texts[size_t(typeIndex_)] + kTextSuffix;
        LocalizationService& locale = GetGame().Get<LocalizationService>();
        // A label without a phrase shows as blank, not as its raw key.
        t->SetText(locale.HasPhrase(key) ? locale.GetText(key) : std::string());
    }
    OnClickedButtonEvent.Raise();
}

}  // namespace kx
