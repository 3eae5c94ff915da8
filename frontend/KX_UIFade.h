#pragma once
// Fades a group in whenever its object is shown: from transparent toward opaque over a second.
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"

namespace kx {

class CanvasGroup;

class KX_UIFade final : public Component {
    KX_COMPONENT(KX_UIFade, Component)
    static constexpr float kFadeSeconds = 1;
    Ref<CanvasGroup> canvasGroup;

    void OnEnable() override;

private:
    Routine FadeIn();
};

}  // namespace kx
