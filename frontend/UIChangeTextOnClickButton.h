#pragma once
// A button that cycles through labels (the lobby's room filter). Shown: the first label as
// written; each click: the next one, localised as "LABEL (Text)".
#include <string>
#include <vector>

#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"
#include "core/runtime/Ref.h"

namespace kx {

class Button;
class Text;

class UIChangeTextOnClickButton final : public Component {
    KX_COMPONENT(UIChangeTextOnClickButton, Component)
    std::vector<std::string> texts;
    /// Raised when shown and after each click.
    Event<UIChangeTextOnClickButton> OnClickedButtonEvent;

    /// The current label's index.
    int TypeIndex() const { return typeIndex_; }
    /// Advance to the next label, wrapping after the last.
    void Cycle();

    void Awake() override;
    void Start() override;
    void OnEnable() override;

private:
    Ref<Button> button_;
    Ref<Text> label_;
    int typeIndex_ = 0;
};

}  // namespace kx
