/*
 * Keeps an image's fill fraction and alpha within 0..1, checking authored values on Awake and
 * clamping those set later through SetFillAmount and SetAlpha.
 */
#include "core/ui/Image.h"

#include <cmath>

#include "core/base/Math.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/AuthoredValue.h"

namespace kx {

void Image::Awake() {
    fillAmount = CheckAuthoredRange(*this, "fillAmount", fillAmount, 0, 1);
    color.a = CheckAuthoredRange(*this, "color.a", color.a, 0, 1);
}

void Image::SetFillAmount(float amount) {
    if (!std::isnan(amount)) fillAmount = Clamp01(amount);
}

void Image::SetAlpha(float a) {
    // NaN leaves the old alpha in place, as SetFillAmount does for the fraction.
    if (!std::isnan(a)) color.a = Clamp01(a);
}

void Image::Describe(TypeBuilder<Image>& type) {
    KX_FIELDS(type, color, sprite, type, fillAmount, fillMethod, fillOrigin, fillClockwise,
              raycastTarget);
    KX_OPERATIONS(type, SetFillAmount, SetAlpha);
}

}  // namespace kx
