#pragma once
// Makes a label react when its text or colour changes: a colour (red for a lower number), a
// shake, and a fade back to its rest colour.
#include <string>

#include "core/base/Color.h"
#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Handle.h"
#include "core/runtime/Ref.h"
#include "core/runtime/Routine.h"

namespace kx {

class KX_TextPunch;
class Text;

class KX_AnimateTextOnChange final : public Component {
    KX_COMPONENT(KX_AnimateTextOnChange, Component)
    /// For this long after start-up only the rest colour follows the label.
    static constexpr double kSettleSeconds = 1;

    Ref<Text> text;
    /// Optional: played when the text changes; once it has played the colour fades back to
    /// defColor (unless permanent).
    Ref<KX_TextPunch> anim;
    bool changeColorOnChange = false;
    /// Red for a lower number; wins over changeColorOnChange.
    bool changeColorToRedOnLowerValue = false;
    bool permanent = false;
    bool shake = false;
    bool shakeOnEnable = false;
    bool shakeOnColorChange = false;
    /// Seconds a shake lasts.
    float damageTime = 0.1f;
    /// Full width of the random offset, per axis.
    float shakeRange = 20;
    Color color = Color::White();
    Color defColor;
    std::string oldText;
    Color oldColor;
    Vec3 orgPosition{};
    Quat orgRotation{};

    /// Shakes the label once.
    void Shake();

    void Awake() override;
    void Start() override;
    void Update() override;

private:
    Routine Shaking();
    Handle shaking_;
};

}  // namespace kx
