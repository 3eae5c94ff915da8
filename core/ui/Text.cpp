/*
 * Delivers a label's text as styled runs or plain characters, going through the tag parser when
 * richText is on and bypassing it otherwise.
 */
#include "core/ui/Text.h"

#include "core/runtime/TypeBuilder.h"
#include "core/ui/AuthoredValue.h"

namespace kx {

void Text::Awake() { fontSize = CheckAuthoredMin(*this, "fontSize", fontSize, 1); }

std::vector<TextRun> Text::Runs() const {
    if (!richText) {
        // Empty text yields no runs, rather than one run with nothing in it.
        if (text.empty()) return {};
        return {TextRun{text, color, false, false, fontSize}};
    }
    return ParseRichText(text, color, fontSize);
}

std::string Text::PlainText() const { return richText ? StripRichText(text) : text; }

void Text::Describe(TypeBuilder<Text>& type) {
    KX_FIELDS(type, text, color, fontSize, alignment, richText, raycastTarget);
    type.Property("plainText", &Text::PlainText);
    KX_OPERATIONS(type, SetText);
}

}  // namespace kx
