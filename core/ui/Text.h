#pragma once
// A label. Its text may carry inline style tags (see RichText.h) unless richText is off.
#include <string>
#include <vector>

#include "core/base/Color.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/ui/RichText.h"

namespace kx {

class Text : public Component {
    KX_COMPONENT(Text, Component)
    KX_NESTED_ENUM(Alignment, UpperLeft = 0, UpperCenter = 1, UpperRight = 2, MiddleLeft = 3,
                   MiddleCenter = 4, MiddleRight = 5, LowerLeft = 6, LowerCenter = 7,
                   LowerRight = 8)

    std::string text;
    Color color = Color::Black();
    int fontSize = 14;
    Alignment alignment = Alignment::UpperLeft;
    bool richText = true;
    bool raycastTarget = true;

    void Awake() override;
    void SetText(std::string value) { text = std::move(value); }

    /// The text as styled runs (one run in the label's style when richText is off).
    std::vector<TextRun> Runs() const;
    /// What a reader sees, tags stripped.
    std::string PlainText() const;
};

}  // namespace kx
