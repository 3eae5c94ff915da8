#pragma once
// One random clip of a list at a random pitch, for effects the interface or animations trigger.
#include <vector>

#include "core/audio/ClipRef.h"
#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"

namespace kx {

class AudioSource;

class KX_PlaySound final : public Component {
    KX_COMPONENT(KX_PlaySound, Component)
    /// Its own source (taken, or added, when it wakes).
    Ref<AudioSource> source;
    std::vector<ClipRef> sounds;
    /// Lowest and highest pitch, before the time scale.
    Vec2 pitchRange{0.9f, 1.1f};
    float volume = 1;

    /// Play a uniformly random entry once over what plays; an empty entry or list plays nothing.
    void PlayCurrentSound();

    void Awake() override;
};

}  // namespace kx
