#pragma once
// Small scene and car components used during play: the out-of-bounds reset, a speed-limit zone
// marker, a screen-space name tag, sleeping props, a blob shadow under each car, a camera field
// of view follower, a text that faces the camera, and two do-nothing components the car
// templates and the main menu refer to.
#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"

namespace kx {

class Camera;
class CanvasGroup;
class CarController;
class KX_PlayerManager;
class MeshRenderer;
class NetworkView;
class Rigidbody;
class Text;
struct TriggerContact;

/// The camera the game draws from: the active one tagged "MainCamera", else the active camera of
/// the highest depth; null when the scene has none.
Camera* MainCamera(Game& game);

/// Where `world` lands on a screen of `screen` pixels seen from `camera` (origin bottom left);
/// z is the depth in front of the camera, negative behind it.
Vec3 WorldToScreenPoint(const Camera& camera, Vec2 screen, Vec3 world);

/// A trigger volume around the outside of the playable area: a car that enters it is put back at
/// spawn point 0, standing still.
class KX_CheckOutOfBounds : public Component {
    KX_COMPONENT(KX_CheckOutOfBounds, Component)
    bool reposition = true;
    void OnTriggerEnter(const TriggerContact& contact) override;
};

/// Marks a zone with a speed limit (km/h); nothing reads it yet.
class KX_NoDriftZone : public Component {
    KX_COMPONENT(KX_NoDriftZone, Component)
    float speedLimit = 70;
};

/// A player's name over the player's car, drawn in screen space and faded with distance.
class KX_PlayerNameTag : public Component {
    KX_COMPONENT(KX_PlayerNameTag, Component)
    Ref<KX_PlayerManager> player;
    Vec3 offset;  ///< world units above the car's origin
    Ref<CanvasGroup> cGroup;
    Ref<Text> playerName;

    void Initialize(KX_PlayerManager* _player);
    void LateUpdate() override;
};

/// A physics prop that stays still until something hits it.
class KX_Prop : public Component {
    KX_COMPONENT(KX_Prop, Component)
    Ref<Rigidbody> rigid;
    void Start() override;
};

/// A flat shadow mesh under a car, hidden while the car is tilted.
class KX_VehicleShadow : public Component {
    KX_COMPONENT(KX_VehicleShadow, Component)
    Ref<CarController> carControllerV3;
    Ref<MeshRenderer> meshRenderer;
    void Start() override;
    void Update() override;
};

/// Lets an animated camera rig drive the field of view of the camera that follows it.
class KX_SetFOVFromAnim : public Component {
    KX_COMPONENT(KX_SetFOVFromAnim, Component)
    Ref<Camera> animCamera;
    Ref<Camera> targetCamera;
    void OnEnable() override;
    void Update() override;
};

/// Turns its object to the main camera's rotation every frame.
class KX_TextToCameraRotation : public Component {
    KX_COMPONENT(KX_TextToCameraRotation, Component)
    void Update() override;
};

/// Referred to by the main menu and the car templates; it sets and streams nothing.
class GetLocalPlayer : public Component {
    KX_COMPONENT(GetLocalPlayer, Component)
    Ref<NetworkView> _networkView;
    Ref<Text> playerNickname;
    void SetPlayerNickname();
};

/// Referred to by the car templates; it does nothing.
class PlayerNickname : public Component {
    KX_COMPONENT(PlayerNickname, Component)
    Ref<NetworkView> view;
};

}  // namespace kx
