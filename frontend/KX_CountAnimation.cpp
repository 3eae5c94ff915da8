/*
 * Counts a label up from 0 to the number it showed. GetNumber reads the goal from the label and
 * shows 0, Count or an arriving slide sets actNow, and Update then raises the shown value frame by
 * frame. At the goal it marks itself and a slide above it as ended. Note the names: originalValue
 * is the goal and targetValue is the running value.
 */
#include "frontend/KX_CountAnimation.h"

#include <cmath>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Text.h"
#include "frontend/KX_ButtonSlideAnimation.h"

namespace kx {

void KX_CountAnimation::Describe(TypeBuilder<KX_CountAnimation>& type) {
    KX_FIELDS(type, text, originalText, originalValue, targetValue, actNow, endedAnimation);
    KX_OPERATIONS(type, GetNumber, Count);
}

// Accepts the whole text or nothing: "1,250.5" gives 1250.5 and "5." gives 5, while "12a", ",5"
// and an empty string give no value. Commas need a digit on both sides, but groups of three are
// not enforced.
std::optional<float> KX_CountAnimation::ParseNumber(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    double whole = 0, fraction = 0, scale = 1;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            // scale shrinks tenfold per digit, so "25" after the point adds 0.2 and then 0.05.
            if (point)
                fraction += (c - '0') * (scale /= 10);
            else
                whole = whole * 10 + (c - '0');
        } else if (c == ',' && !point && digits && i + 1 < s.size() && s[i + 1] >= '0' &&
                   s[i + 1] <= '9') {
            // a thousands separator sits between digits of the whole part
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    const double v = whole + fraction;
    return float(negative ? -v : v);
}

// Rounds halves away from zero, so 12.5 becomes "13" and -12.5 becomes "-13". Separators and
// decimals in the original text are not restored.
std::string KX_CountAnimation::Format(float value) {
    return std::to_string(std::llround(double(value)));
}

void KX_CountAnimation::Awake() {
    if (!text) text = Owner().GetComponent<Text>();
    if (Text* t = text.Get()) originalText = t->text;
}

// Overwrites the label it reads, so a second call without new text finds "0" and makes that the
// goal.
void KX_CountAnimation::GetNumber() {
    Text* t = text.Get();
    if (!t) return;
    const std::optional<float> n = ParseNumber(t->text);
    if (!n)
        Log("KX_CountAnimation -> '" + t->text + "' on " + Owner().Name() +
            " is no number, counting to 0");
    originalValue = n.value_or(0);
    targetValue = 0;
    t->SetText("0");
}

void KX_CountAnimation::Count() { actNow = true; }

void KX_CountAnimation::Update() {
    if (!actNow || endedAnimation) return;
    // With a goal of 100, a shown 95 and a step of 10, the remaining 5 fits in the step and the
    // value becomes exactly 100. A goal of -5 is reached in the first step.
    const float step = kCountSpeed * GetGame().Time().unscaledDeltaTime;
    // Toward the target without overshooting; a target below the shown value ends below.
    targetValue = originalValue - targetValue <= step ? originalValue : targetValue + step;
    Text* t = text.Get();
    if (t) t->SetText(Format(targetValue));
    if (originalValue - targetValue > 0.05f) return;
    if (t) t->SetText(Format(originalValue));
    // Setting the flag here releases any slide that waits for this one through playWhenThisEnds.
    if (auto* slide = Owner().GetComponentInParent<KX_ButtonSlideAnimation>())
        slide->endedAnimation = true;
    endedAnimation = true;
    SetEnabled(false);
}

}  // namespace kx
