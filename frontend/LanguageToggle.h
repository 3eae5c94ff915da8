#pragma once
// The menu's language switch: the two language buttons call ChangeLanguage, and a marker picture
// per language shows which one is current. The languages are data (data/locale/languages.json),
// so each marker names its language in the scene rather than in code.
#include <string>
#include <vector>

#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"

namespace kx {

class Image;

struct LanguageMarker {
    KX_RECORD(LanguageMarker)
    std::string language;
    /// Shown while `language` is current.
    Ref<Image> marker;
};

class LanguageToggle final : public Component {
    KX_COMPONENT(LanguageToggle, Component)
    /// One entry per language the menu offers ("englishOn", "turkishOn" in the menu scene).
    std::vector<LanguageMarker> markers;

    /// Switch the interface language. The current language, or a name that is not one of the
    /// game's languages, changes nothing.
    void ChangeLanguage(std::string language);

    void Start() override;

private:
    void ShowMarkers(const std::string& language);
};

}  // namespace kx
