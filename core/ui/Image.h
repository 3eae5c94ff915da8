#pragma once
// A sprite drawn in a colour (with alpha), optionally filled only in part (bars, radial timers).
#include <string>

#include "core/base/Color.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class Image : public Component {
    KX_COMPONENT(Image, Component)
    KX_NESTED_ENUM(Type, Simple = 0, Sliced = 1, Tiled = 2, Filled = 3)
    KX_NESTED_ENUM(FillMethod, Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3,
                   Radial360 = 4)

    Color color = Color::White();
    /// Sprite name; empty draws a plain rectangle in `color`.
    std::string sprite;
    Type type = Type::Simple;
    /// Fraction shown when type is Filled, 0..1.
    float fillAmount = 1;
    FillMethod fillMethod = FillMethod::Radial360;
    /// Where the fill starts: 0 left/bottom/first corner, counting round for the radial methods.
    int fillOrigin = 0;
    bool fillClockwise = true;
    bool raycastTarget = true;

    void Awake() override;
    /// Limited to 0..1; NaN is ignored.
    void SetFillAmount(float amount);
    void SetAlpha(float a);
    void SetColor(Color c) { color = c; }
};

}  // namespace kx
