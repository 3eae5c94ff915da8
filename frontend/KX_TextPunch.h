#pragma once
// A label's own short animation: it swells to `punchScale` and settles back over `duration`
// seconds of real time. KX_AnimateTextOnChange plays it when the text changes.
#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Handle.h"
#include "core/runtime/Routine.h"

namespace kx {

class KX_TextPunch final : public Component {
    KX_COMPONENT(KX_TextPunch, Component)
    float duration = 0.3f;    ///< s, unscaled
    float punchScale = 1.3f;  ///< the scale at the animation's middle, times the rest scale

    /// From the first state: a running punch starts again.
    void Play();
    bool IsPlaying() const;

    void OnDisable() override;

private:
    Routine Punch();
    Handle playing_;
    Vec3 restScale_ = Vec3::One();
    bool hasRest_ = false;
};

}  // namespace kx
