#include "core/ui/Text.h"

#include "core/ui/AuthoredValue.h"

namespace kx {

void Text::Awake() { fontSize = CheckAuthoredMin(*this, "fontSize", fontSize, 1); }

std::vector<TextRun> Text::Runs() const {
    if (!richText) {
        if (text.empty()) return {};
        return {TextRun{text, color, false, false, fontSize}};
    }
    return ParseRichText(text, color, fontSize);
}

std::string Text::PlainText() const { return richText ? StripRichText(text) : text; }

}  // namespace kx
