/*
 * Switches the interface language and shows the marker that belongs to it. Start shows the marker
 * for the current language, and ChangeLanguage updates the markers before passing the new language
 * to the localization service.
 */
#include "frontend/LanguageToggle.h"

#include "core/locale/Localization.h"
#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Image.h"

namespace kx {

void LanguageMarker::Describe(RecordBuilder<LanguageMarker>& record) {
    KX_FIELDS(record, language, marker);
}

void LanguageToggle::Describe(TypeBuilder<LanguageToggle>& type) {
    KX_FIELDS(type, markers);
    KX_OPERATIONS(type, ChangeLanguage);
}

void LanguageToggle::Start() {
    ShowMarkers(GetGame().Get<LocalizationService>().CurrentLanguage());
}

void LanguageToggle::ShowMarkers(const std::string& language) {
    // A first pass looks for a match before anything is changed, so an unmatched language cannot
    // hide every marker.
    bool known = false;
    for (const LanguageMarker& m : markers) known = known || m.language == language;
    // A language the menu has no marker for leaves the markers as they are.
    if (!known) return;
    for (const LanguageMarker& m : markers)
        if (Image* image = m.marker.Get()) image->Owner().SetActive(m.language == language);
}

void LanguageToggle::ChangeLanguage(std::string language) {
    LocalizationService& locale = GetGame().Get<LocalizationService>();
    if (language == locale.CurrentLanguage() || !locale.IsSupported(language)) return;
    // A supported language without a marker is still switched to; only the markers stay as they
    // were.
    ShowMarkers(language);
    locale.SetCurrentLanguage(language);
}

}  // namespace kx
