#pragma once
// Low- and high-pass filters on a sound source. The null backend only keeps their values; a
// sound backend applies them to the source on the same object.
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class AudioLowPassFilter final : public Component {
    KX_COMPONENT(AudioLowPassFilter, Component)
    float cutoffFrequency = 5000;  ///< Hz, 10..22000
    float lowpassResonanceQ = 1;   ///< 1..10

    /// Authored values outside their ranges are reported and clamped.
    void Awake() override;
};

class AudioHighPassFilter final : public Component {
    KX_COMPONENT(AudioHighPassFilter, Component)
    float cutoffFrequency = 5000;  ///< Hz, 10..22000
    float highpassResonanceQ = 1;  ///< 1..10

    void Awake() override;
};

}  // namespace kx
