/*
 * Implements small, mostly independent components that act on trigger contacts or once a frame.
 * MainCamera() and WorldToScreenPoint() are the shared helpers: the name tag uses both to place
 * itself on the screen, and the camera-facing text uses the first. Components look up their
 * references again on each call and do nothing for that frame when a needed one is gone. The
 * out-of-bounds reset depends on the gameplay manager's first spawn point.
 */
#include "gameplay/InPlayUtilities.h"

#include <algorithm>
#include <cmath>

#include "core/graphics/Camera.h"
#include "core/graphics/MeshRenderer.h"
#include "core/network/NetworkView.h"
#include "core/runtime/TypeBuilder.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsContacts.h"
#include "core/scenephysics/Rigidbody.h"
#include "core/ui/Canvas.h"
#include "core/ui/CanvasGroup.h"
#include "core/ui/Text.h"
#include "gameplay/KX_GameplayManager.h"
#include "gameplay/KX_PlayerManager.h"
#include "gameplay/NicknameText.h"
#include "vehicle/CarController.h"
#include "vehicle/CarWheel.h"

namespace kx {

namespace {

// Headless runs and cameras without a window use the layouts' reference screen.
constexpr Vec2 kReferenceScreen{1920, 1080};
}  // namespace

// The first camera found with the tag wins at once, whatever its depth. Among untagged cameras the
// strict comparison keeps the first one found on equal depth.
Camera* MainCamera(Game& game) {
    Camera* best = nullptr;
    for (Camera* c : game.FindObjectsOfType<Camera>()) {
        if (c->Owner().CompareTag("MainCamera")) return c;
        if (!best || c->depth > best->depth) best = c;
    }
    return best;
}

Vec3 WorldToScreenPoint(const Camera& camera, Vec2 screen, Vec3 world) {
    const GameObject& eye = camera.Owner();
    // Undoing the camera's position and rotation gives coordinates along its own axes, with z
    // pointing forward.
    const Vec3 local = eye.Rotation().Inverse() * (world - eye.Position());
    const float depth = local.z;
    // Half the view's height at depth 1. With a 60 degree field of view it is about 0.577, so a
    // point 10 ahead and 5.77 up gets ny = 1 and lands on the top edge, y = 1080 on a 1080 high
    // screen.
    const float halfHeight = std::tan(camera.fieldOfView * 0.5f * 3.14159265f / 180.0f);
    const float aspect = screen.y > 0 ? screen.x / screen.y : 1.0f;
    // Behind the camera the projection flips; the callers only use the depth's sign there.
    const float d = std::fabs(depth) > 1e-6f ? depth : 1e-6f;
    const float nx = local.x / (d * halfHeight * aspect);
    const float ny = local.y / (d * halfHeight);
    return {(nx * 0.5f + 0.5f) * screen.x, (ny * 0.5f + 0.5f) * screen.y, depth};
}

// ------------------------------------------------------------------------------ out of bounds

void KX_CheckOutOfBounds::Describe(TypeBuilder<KX_CheckOutOfBounds>& type) {
    KX_FIELDS(type, reposition);
}

void KX_CheckOutOfBounds::OnTriggerEnter(const TriggerContact& contact) {
    if (!contact.otherObject || !reposition) return;
    // The contact may come from any collider of the car, so the tag is tested on the root object,
    // which is also the one that gets moved.
    GameObject& root = contact.otherObject->Root();
    if (!root.CompareTag("Player")) return;
    KX_GameplayManager* gm = KX_GameplayManager::Instance(GetGame());
    GameObject* spawn = gm && !gm->spawnPoints.empty() ? gm->spawnPoints[0].Get() : nullptr;
    if (!spawn) {
        GetGame().ReportError("KX_CheckOutOfBounds on " + Owner().Path() +
                              ": no gameplay manager with a spawn point 0 to put " + root.Name() +
                              " back at");
        return;
    }
    // A car is moved through its controller, and its speed is cleared after the move so that it
    // does not drive on from the spawn point. Players without a CarController take the plain path
    // below.
    if (auto* car = root.GetComponent<CarController>()) {
        car->Teleport(spawn->Position(), spawn->Rotation());
        car->SetVelocity({}, {});
        return;
    }
    if (auto* body = root.GetComponent<Rigidbody>()) {
        body->SetVelocity({});
        body->SetAngularVelocity({});
    }
    root.SetPosition(spawn->Position());
    root.SetRotation(spawn->Rotation());
}

void KX_NoDriftZone::Describe(TypeBuilder<KX_NoDriftZone>& type) { KX_FIELDS(type, speedLimit); }

// ------------------------------------------------------------------------------ name tag

void KX_PlayerNameTag::Describe(TypeBuilder<KX_PlayerNameTag>& type) {
    KX_FIELDS(type, player, offset, cGroup, playerName);
}

void KX_PlayerNameTag::Initialize(KX_PlayerManager* _player) { player = _player; }

void KX_PlayerNameTag::LateUpdate() {
    KX_PlayerManager* p = player.Get();
    if (!p) return;
    auto* view = p->Owner().GetComponent<NetworkView>();
    if (Text* label = playerName.Get(); label && view)
        SetNicknameLabel(*label, view->OwnerNickname());
    Camera* cam = MainCamera(GetGame());
    if (!cam) return;
    Canvas* canvas = Canvas::RootOf(Owner());
    const Vec2 screen = canvas ? canvas->ScreenSize() : kReferenceScreen;
    const Vec3 s = WorldToScreenPoint(*cam, screen, p->Owner().Position() + offset);
    // Behind the camera the projected point is mirrored, so the tag is parked far below the
    // screen. The object stays active, which lets this method bring it back later.
    Owner().SetPosition(s.z > 0 ? s : Vec3{0, -5000, 0});
    // Full strength up to 40 units, then a linear fade to nothing at 50: depth 25 gives 2.5,
    // clamped to 1; depth 45 gives 5 - 4.5 = 0.5.
    const float alpha = s.z / 50 < 0 ? 5.0f : 5.0f - 5.0f * std::min(s.z / 50, 1.0f);
    if (CanvasGroup* g = cGroup.Get()) g->SetAlpha(std::clamp(alpha, 0.0f, 1.0f));
}

// ------------------------------------------------------------------------------ props, shadow

void KX_Prop::Describe(TypeBuilder<KX_Prop>& type) { KX_FIELDS(type, rigid); }

void KX_Prop::Start() {
    if (!rigid.Get()) rigid = Owner().GetComponent<Rigidbody>();
    if (Rigidbody* body = rigid.Get()) body->Sleep();
}

void KX_VehicleShadow::Describe(TypeBuilder<KX_VehicleShadow>& type) {
    KX_FIELDS(type, carControllerV3, meshRenderer);
}

// A controller assigned in the data is kept; otherwise the nearest one among the parents is taken.
void KX_VehicleShadow::Start() {
    for (GameObject* o = Owner().Parent(); o && !carControllerV3.Get(); o = o->Parent())
        carControllerV3 = o->GetComponent<CarController>();
    if (!meshRenderer.Get()) meshRenderer = Owner().GetComponent<MeshRenderer>();
}

void KX_VehicleShadow::Update() {
    CarController* car = carControllerV3.Get();
    if (!car) return;
    const Quat q = car->Owner().Rotation();
    // These are raw quaternion parts, not angles. For a pure roll, 0.35 is the sine of half the
    // angle, so the shadow goes at about 41 degrees; for a pure pitch, 0.4 means about 47.
    const bool tilted = std::fabs(q.z) > 0.35f || std::fabs(q.x) > 0.4f;
    if (MeshRenderer* r = meshRenderer.Get()) r->SetEnabled(!tilted);
    CarWheel* rearLeft = car->Wheel(2);
    if (!rearLeft) return;
    // The height is taken afresh from the wheel each frame, so the 0.9 subtracted below does not
    // add up over time.
    Owner().SetPosition(rearLeft->Owner().Position() -
                        Vec3{0, 2 * rearLeft->setup.suspensionDistance, 0});
    // Pitched 90 degrees to lie flat; of the car's rotation only the heading is followed.
    Owner().SetRotation(Quat::Euler(90, car->Owner().Rotation().EulerAngles().y, 0));
    // Has to follow the world placement above: it keeps the local height that resulted and centres
    // the shadow on its parent, dropping the wheel's sideways and lengthwise offset.
    Owner().SetLocalPosition({0, Owner().LocalPosition().y - 0.9f, 0});
}

// ------------------------------------------------------------------------------ cameras

void KX_SetFOVFromAnim::Describe(TypeBuilder<KX_SetFOVFromAnim>& type) {
    KX_FIELDS(type, animCamera, targetCamera);
}

// Replaces whatever animCamera held with the camera on this object, on every enable.
void KX_SetFOVFromAnim::OnEnable() { animCamera = Owner().GetComponent<Camera>(); }

void KX_SetFOVFromAnim::Update() {
    Camera* from = animCamera.Get();
    Camera* to = targetCamera.Get();
    if (!from || !to) return;
    // The value is copied only while the target camera sits somewhere below this object, so a rig
    // the camera is not attached to leaves its field of view alone.
    for (GameObject* o = to->Owner().Parent(); o; o = o->Parent()) {
        if (o == &Owner()) {
            to->fieldOfView = from->fieldOfView;
            return;
        }
    }
}

void KX_TextToCameraRotation::Describe(TypeBuilder<KX_TextToCameraRotation>&) {}

// Copies the rotation instead of aiming at the camera's position, which keeps the text parallel to
// the screen even near its edges.
void KX_TextToCameraRotation::Update() {
    if (Camera* cam = MainCamera(GetGame())) Owner().SetRotation(cam->Owner().Rotation());
}

// ------------------------------------------------------------------------------ stand-ins

void GetLocalPlayer::Describe(TypeBuilder<GetLocalPlayer>& type) {
    KX_FIELDS(type, _networkView, playerNickname);
    KX_OPERATIONS(type, SetPlayerNickname);
}

void GetLocalPlayer::SetPlayerNickname() {}

void PlayerNickname::Describe(TypeBuilder<PlayerNickname>& type) { KX_FIELDS(type, view); }

}  // namespace kx
