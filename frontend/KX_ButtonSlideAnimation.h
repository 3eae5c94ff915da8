#pragma once
// Slides an interface element in from off-screen to where it was laid out, with a slide sound;
// a counter under it starts once it has arrived.
#include "core/audio/ClipRef.h"
#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"

namespace kx {

class AudioSource;

class KX_ButtonSlideAnimation final : public Component {
    KX_COMPONENT(KX_ButtonSlideAnimation, Component)
    KX_NESTED_ENUM(SlideFrom, Left = 0, Right = 1, Top = 2, Buttom = 3)
    /// Closer than this to its place, the element snaps there.
    static constexpr float kArriveDistance = 0.05f;

    SlideFrom slideFrom = SlideFrom::Left;
    /// Canvas units per unscaled second.
    float speed = 5000;
    bool actWhenEnabled = false;
    bool playSound = true;
    /// The anchored position it was laid out at.
    Vec2 originalPosition{};
    bool actNow = false;
    bool endedAnimation = false;
    /// Another slide to wait for before this one moves.
    Ref<KX_ButtonSlideAnimation> playWhenThisEnds;
    Ref<AudioSource> slidingAudioSource;
    /// The slide sound; the scenes give it the settings' label-slide clip.
    ClipRef labelSlideAudioClip;

    /// The off-screen start for `from`, keeping the other axis of `original`.
    static Vec2 OffScreen(SlideFrom from, Vec2 original);

    /// Starts sliding in.
    void Animate();

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void Update() override;

private:
    void MoveOffScreen();
};

}  // namespace kx
