#pragma once
// Counts a label up from 0 to the number it showed, so a result panel's figures roll in once the
// panel has slid into place.
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"

namespace kx {

class Text;

class KX_CountAnimation final : public Component {
    KX_COMPONENT(KX_CountAnimation, Component)
    /// Units the shown number moves per unscaled second.
    static constexpr float kCountSpeed = 15000;

    Ref<Text> text;
    std::string originalText;
    /// The number to reach.
    float originalValue = 0;
    /// The number shown.
    float targetValue = 0;
    bool actNow = false;
    bool endedAnimation = false;

    /// A label's number: optional sign, digits with thousands separators (","), an optional
    /// decimal point; spaces around it are allowed. Nothing for any other text.
    static std::optional<float> ParseNumber(std::string_view s);
    /// A number as the counter shows it: rounded, without decimals.
    static std::string Format(float value);

    /// Takes the label's number as the target and shows "0".
    void GetNumber();
    /// Starts counting.
    void Count();

    void Awake() override;
    void Update() override;
};

}  // namespace kx
