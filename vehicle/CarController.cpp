/*
 * Binds a scene object to the car simulation: it loads the car file, shapes the rigid body,
 * creates the sim on that body and carries values both ways. Awake gathers the wheels and prepares
 * the body; Start and each FixedUpdate make sure a sim matches the current body, then push the
 * live fields and the driver's input into it, and LateUpdate copies wheel poses back to the
 * models. The live fields may be edited at any time: PushValues compares them with the sim and
 * puts back what it refuses. The sim is disposable, dropped with its body and rebuilt from the
 * loaded parameters.
 */
#include "vehicle/CarController.h"

#include <algorithm>
#include <cmath>

#include "core/audio/AudioSource.h"
#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsContacts.h"
#include "core/scenephysics/PhysicsSystem.h"
#include "core/scenephysics/Rigidbody.h"
#include "vehicle/CarSetupStore.h"
#include "vehicle/PlayerCarInput.h"
#include "vehicle/VehicleGame.h"

namespace kx {

namespace {
// An impact at this speed along the contact normal plays the crash at its full volume.
constexpr float kFullCrashSpeed = 12.0f;

}  // namespace

// ------------------------------------------------------------------------------ live values

float CarController::SpeedKmh() const { return sim_ ? sim_->SpeedKmh() : 0.0f; }
bool CarController::IsDrifting() const { return sim_ && sim_->IsDrifting(); }

// While a sim exists it is the source of the motion. Before that, or after it is dropped, the
// rigid body answers, and with neither the result is zero.
Vec3 CarController::Velocity() const {
    if (sim_) return sim_->Velocity();
    return body_ ? body_->Velocity() : Vec3{};
}

Vec3 CarController::AngularVelocity() const {
    if (sim_) return sim_->AngularVelocity();
    return body_ ? body_->AngularVelocity() : Vec3{};
}

// Writes to one side only: the sim when there is one, else the rigid body. With neither, the call
// does nothing.
void CarController::SetVelocity(Vec3 linear, Vec3 angular) {
    if (sim_) {
        sim_->SetVelocity(linear, angular);
    } else if (Rigidbody* rb = body_.Get()) {
        rb->SetVelocity(linear);
        rb->SetAngularVelocity(angular);
    }
}

void CarController::Teleport(Vec3 position, Quat rotation) {
    if (sim_) sim_->Teleport(position, rotation);
    // The object follows too, so the physics sync sees the same pose on both sides.
    Owner().SetPosition(position);
    Owner().SetRotation(rotation);
    // Without a sim this reaches the rigid body branch of SetVelocity, so the car arrives at rest.
    // With a sim, the motion after the jump is left to the sim's own Teleport.
    if (!sim_) SetVelocity({}, {});
}

// Searches by the wheel's own index, since the list may be in any order and hold empty references.
// If two wheels share an index the first in the list wins; an index nobody has gives null.
CarWheel* CarController::Wheel(int index) const {
    for (const auto& w : wheels)
        if (CarWheel* c = w.Get(); c && c->index == index) return c;
    return nullptr;
}

// ------------------------------------------------------------------------------ lifecycle

void CarController::Awake() {
    // The wheels must be known first: PrepareBody copies the front or rear set-up from the car
    // file into each wheel of the list.
    CollectWheels();
    PrepareBody();
}

void CarController::OnEnable() {
    // Runs again only if the body reference is empty. The car file is not read a second time,
    // because the loaded and failed flags outlive the body.
    if (!body_) PrepareBody();
}

// The result is ignored because FixedUpdate tries again on every step, so a body that is not ready
// yet only delays the sim.
void CarController::Start() { EnsureSim(); }

void CarController::CollectWheels() {
    // A list filled in beforehand is kept as it is; the children are searched only when it is
    // empty.
    if (wheels.empty()) {
        std::vector<CarWheel*> found;
        Owner().GetComponentsInChildren<CarWheel>(found, true);
        for (CarWheel* w : found) wheels.emplace_back(w);
    }
    bool seen[VehicleSim::kWheelCount] = {};
    for (const auto& r : wheels) {
        CarWheel* w = r.Get();
        if (!w) continue;
        // The range is tested before seen[] is read, so a bad index never reaches the array. With
        // indices 0, 1, 1, 3 the second 1 is reported. A reported wheel stays in the list, which
        // is why PushWheel and PlaceWheelModels check the range again.
        if (w->index < 0 || w->index >= VehicleSim::kWheelCount || seen[w->index]) {
            GetGame().ReportError("CarController on " + Owner().Path() + ": wheel " +
                                  w->Owner().Path() + " has index " + std::to_string(w->index) +
                                  " (expected a distinct 0..3)");
            continue;
        }
        seen[w->index] = true;
    }
}

void CarController::PrepareBody() {
    Game& game = GetGame();
    const std::string where = "CarController on " + Owner().Path();
    // The two flags make three states: not tried, loaded, failed. A failure is final for this
    // component, so a missing or bad car file is reported once and not on every enable.
    if (!paramsLoaded_ && !paramsFailed_) {
        std::string error;
        if (car.empty()) {
            paramsFailed_ = true;
            game.ReportError(where + ": no car file named (field 'car')");
        } else if (!LoadCarParamsFile(game.DataDir() + "/vehicles/" + car + ".json", params_,
                                      error)) {
            paramsFailed_ = true;
            game.ReportError(where + ": " + error);
        } else {
            paramsLoaded_ = true;
            // The live fields start equal to the loaded parameters, replacing what they held
            // before, so the first PushValues finds no difference unless something changes them in
            // between.
            maxEngineTorque = params_.maxEngineTorque;
            brakeTorque = params_.brakeTorque;
            maxSpeed = params_.maxSpeed;
            steeringAssistAngular = params_.steeringAssistAngular;
            steeringAssistLinear = params_.steeringAssistLinear;
            tractionAssist = params_.tractionAssist;
            for (const auto& r : wheels)
                if (CarWheel* w = r.Get())
                    w->setup = w->IsFront() ? params_.front.wheel : params_.rear.wheel;
        }
    }
    Rigidbody* rb = Owner().GetComponent<Rigidbody>();
    if (!rb) rb = Owner().AddComponent<Rigidbody>();
    if (!rb) return;
    // The body is remembered even when the car file failed, so Velocity and SetVelocity still work
    // on a car that never gets a sim.
    body_ = rb;
    if (!paramsLoaded_) return;
    // The chassis body's origin must sit at the centre of mass, with the chassis box around it.
    rb->mass = params_.mass;
    rb->useCenterOfMass = true;
    rb->centerOfMass = params_.centreOfMass;
    rb->continuousCollision = true;
    // Bullet does not integrate a sleeping body, and applying a force does not wake it, so a
    // parked car that fell asleep could fail to answer the throttle.
    rb->allowSleep = false;
    BoxCollider* box = Owner().GetComponent<BoxCollider>();
    if (!box) box = Owner().AddComponent<BoxCollider>();
    if (box) {
        // The parameters hold half extents and the collider takes full sizes: a half width of 0.9
        // becomes 1.8.
        box->size = params_.chassisHalfExtents * 2.0f;
        box->center = {};
    }
    if (rb->IsActiveAndEnabled()) game.Get<PhysicsSystem>().MarkDirty(*rb);
}

// Returns true only when sim_ runs on the body the Rigidbody has now. It is cheap to call on every
// step: with a matching sim it stops at the RunsOn check.
bool CarController::EnsureSim() {
    if (!paramsLoaded_) return false;
    Rigidbody* rb = body_.Get();
    if (!rb || !rb->IsActiveAndEnabled()) {
        DropSim();
        return false;
    }
    PhysicsSystem& physics = GetGame().Get<PhysicsSystem>();
    if (sim_) {
        // The sim follows its body by handle, also when the world rebuilds it; a body made anew
        // (in another scene's world, or after the Rigidbody came back) needs a new sim.
        const PhysicsWorld* world = physics.WorldOfBody(*rb);
        if (world && sim_->RunsOn(*world, physics.BodyOf(*rb))) return true;
        DropSim();
    }
    // Brings the physics world up to date before asking for the body, as the Rigidbody may have
    // been added or changed since the last sync. If there is still no body, the function returns
    // false without an error and the next step tries again.
    physics.Sync();
    PhysicsWorld* world = physics.WorldOfBody(*rb);
    const BodyId id = physics.BodyOf(*rb);
    if (!world || !world->BulletBody(id)) return false;
    VehicleOptions options;
    options.autoResetOverturned = autoResetOverturned;
    std::string error;
    sim_ = VehicleSim::Create(*world, id, params_, GetGame().Get<VehicleGame>().settings, error,
                              options);
    if (!sim_) {
        // Clearing paramsLoaded_ makes later calls stop at the first line, so a set-up the sim
        // refuses is reported once instead of on every physics step.
        paramsFailed_ = true;
        paramsLoaded_ = false;
        GetGame().ReportError("CarController on " + Owner().Path() + ": " + error);
        return false;
    }
    // The new sim has not been through a physics step, so LateUpdate must not place the wheel
    // models from it yet.
    steppedSim_ = false;
    // The sim was created from params_, the values of the car file. Fields and wheel set-ups
    // changed since then, or while there was no sim, reach it here.
    PushValues();
    return true;
}

void CarController::DropSim() { sim_.reset(); }

void CarController::FixedUpdate() {
    if (!EnsureSim()) return;
    // Pushed on every step, so a field written directly by other code takes effect at the next
    // physics step without a setter.
    PushValues();
    VehicleControls& c = sim_->controls;
    c.throttle = input_.throttle;
    c.steer = input_.steer;
    c.brake = input_.brake;
    c.handbrake = input_.handbrake;
    c.nitrous = input_.nitrous;
    c.controlEnabled = controlEnabled;
    c.engineRunning = engineRunning;
    steppedSim_ = true;
}

void CarController::LateUpdate() {
    if (sim_ && steppedSim_) PlaceWheelModels();
}

// Enabling the car again does not restore this sim: the next FixedUpdate creates a new one, so
// gear, engine speed and other running state start afresh, while the live fields are kept.
void CarController::OnDisable() { DropSim(); }

void CarController::OnDestroy() {
    DropSim();
    VehicleGame& vg = GetGame().Get<VehicleGame>();
    // Clears the player reference only if it is this car; another car may have taken over already.
    if (vg.playerVehicle.Get() == this) vg.playerVehicle.Reset();
}

// ------------------------------------------------------------------------------ values → physics

void CarController::PushValues() {
    // Callers need not check for a sim. Without one the values wait in the fields until EnsureSim
    // pushes them.
    if (!sim_) return;
    const CarParams& s = sim_->Params();
    const std::string where = "CarController on " + Owner().Path() + ": ";
    // Exact comparison is intended: an untouched field is a plain copy of the sim's value. A NaN
    // equals nothing, so it also goes to the setter. After a refusal the field returns to the
    // sim's value, which stops the same error from repeating on the next step.
    auto apply = [&](const char* name, float& field, float current, auto&& set) {
        if (field == current) return;
        std::string error;
        if (!set(field, error)) {
            GetGame().ReportError(where + name + ": " + error);
            field = current;
        }
    };
    apply("maxEngineTorque", maxEngineTorque, s.maxEngineTorque,
          [&](float v, std::string& e) { return sim_->SetMaxEngineTorque(v, &e); });
    apply("brakeTorque", brakeTorque, s.brakeTorque,
          [&](float v, std::string& e) { return sim_->SetBrakeTorque(v, &e); });
    apply("maxSpeed", maxSpeed, s.maxSpeed,
          [&](float v, std::string& e) { return sim_->SetMaxSpeed(v, &e); });
    // The two assistance values go through one setter, so they are compared, accepted and put back
    // as a pair.
    if (steeringAssistAngular != s.steeringAssistAngular ||
        steeringAssistLinear != s.steeringAssistLinear) {
        std::string error;
        if (!sim_->SetSteeringAssist(steeringAssistAngular, steeringAssistLinear, &error)) {
            GetGame().ReportError(where + "steering assistance: " + error);
            steeringAssistAngular = s.steeringAssistAngular;
            steeringAssistLinear = s.steeringAssistLinear;
        }
    }
    apply("tractionAssist", tractionAssist, s.tractionAssist,
          [&](float v, std::string& e) { return sim_->SetTractionAssist(v, &e); });
    sim_->SetNitrousEnabled(nitrousEnabled);
    sim_->Options().autoResetOverturned = autoResetOverturned;
    for (const auto& r : wheels)
        if (CarWheel* w = r.Get()) PushWheel(*w);
}

void CarController::PushWheel(CarWheel& w) {
    if (w.index < 0 || w.index >= VehicleSim::kWheelCount) return;
    const WheelSetup& current = sim_->WheelSetupOf(w.index);
    // The set-up is compared and replaced as a whole. One refused value therefore undoes the other
    // unsaved changes made to the same wheel since the last push.
    if (w.setup == current) return;
    std::string error;
    if (!sim_->SetWheelSetup(w.index, w.setup, &error)) {
        GetGame().ReportError("CarController on " + Owner().Path() + ": " + w.Owner().Path() +
                              ": " + error);
        w.setup = current;
    }
}

void CarController::PlaceWheelModels() {
    for (const auto& r : wheels) {
        CarWheel* w = r.Get();
        if (!w || w->index < 0 || w->index >= VehicleSim::kWheelCount) continue;
        GameObject* model = w->wheelModel.Get();
        if (!model) continue;
        const WheelState& st = sim_->Wheel(w->index);
        model->SetPosition(st.position);
        model->SetRotation(st.rotation);
    }
}

// ------------------------------------------------------------------------------ operations

void CarController::setAsPlayerVehicle(bool controllable, bool running) {
    controlEnabled = controllable;
    engineRunning = running;
    VehicleGame& vg = GetGame().Get<VehicleGame>();
    CarController* previous = vg.playerVehicle.Get();
    // The old car's input is switched off before the new one's is switched on, so one device does
    // not drive both. Calling this again on the current player car skips that step.
    if (previous && previous != this)
        if (auto* in = previous->Owner().GetComponent<PlayerCarInput>()) in->SetEnabled(false);
    vg.playerVehicle = this;
    if (auto* in = Owner().GetComponent<PlayerCarInput>()) in->SetEnabled(true);
}

void CarController::loadStoredStats() {
    CarSetupStore::Load(*this, GetGame().Prefs());
    PushValues();
}

void CarController::SetMissionInteraction(std::string gameMode) {
    VehicleGame& vg = GetGame().Get<VehicleGame>();
    auto it = vg.missionHandlers.find(gameMode);
    // An unknown mode, or one with an empty handler, leaves the present action in place.
    if (it == vg.missionHandlers.end() || !it->second) return;
    VehicleGame::MissionHandler handler = it->second;
    Ref<CarController> self(this);
    // The handler is copied, so later changes to the table do not affect this car, and the car is
    // held through a Ref that is checked at the time of the hit.
    missionInteractionAction = [handler, self](const Collision& c) {
        if (CarController* carNow = self.Get()) handler(*carNow, c);
    };
}

Status CarController::ChangeWheels(std::string modelPrefab, bool applyRadius) {
    Game& game = GetGame();
    if (modelPrefab.empty()) {
        game.ReportError("CarController.ChangeWheels on " + Owner().Path() + ": no wheel prefab");
        return Status::Failure("no wheel prefab named");
    }
    // Works in two passes so that it is all or nothing: every new model is created before any old
    // one is destroyed. If the third fails, the first two are destroyed and the car keeps its old
    // wheels.
    std::vector<GameObject*> made;
    for (const auto& r : wheels) {
        CarWheel* w = r.Get();
        if (!w) continue;
        std::string error;
        GameObject* m = game.Instantiate(modelPrefab, w->Owner().Position(), w->Owner().Rotation(),
                                         &w->Owner(), &error);
        if (!m) {
            game.ReportError("CarController.ChangeWheels on " + Owner().Path() + ": " + error);
            for (GameObject* o : made) game.Destroy(o);
            return Status::Failure(error);
        }
        made.push_back(m);
    }
    size_t i = 0;
    for (const auto& r : wheels) {
        CarWheel* w = r.Get();
        if (!w) continue;
        // Both loops skip the same empty references, so made[i] belongs to the wheel it was
        // created for. Change one skip condition and the other must follow.
        GameObject* m = made[i++];
        if (GameObject* old = w->wheelModel.Get()) game.Destroy(old);
        w->wheelModel = m;
        // A wheel model's local scale on y is its diameter in metres.
        if (applyRadius) w->setup.radius = m->LocalScale().y * 0.5f;
    }
    PushValues();
    return Status::Success();
}

Status CarController::SetWheelSetupValue(std::string item, float value) {
    const auto which = CarSetupStore::ItemOf(item);
    std::string error;
    if (!which) error = "unknown item '" + item.substr(0, 60) + "'";
    if (which && !std::isfinite(value)) error = item + " must be a finite number";
    // Runs only if both earlier checks passed, which also guarantees that `which` holds a value
    // here.
    if (error.empty() && !CarSetupStore::Store(*this, GetGame().Prefs(), *which, value, error)) {
        if (error.empty()) error = "the store refused " + item;
    }
    if (!error.empty()) {
        GetGame().ReportError("CarController.SetWheelSetupValue: " + error);
        return Status::Failure(error);
    }
    PushValues();
    return Status::Success();
}

void CarController::ResetIfOverturned() {
    if (sim_) sim_->ResetIfOverturned();
}

// The preset changes the settings in VehicleGame, the same object EnsureSim hands to each new sim,
// so it is not a choice for one car.
Status CarController::applyBehaviourPreset(Game& game, int index) {
    std::string error;
    if (game.Get<VehicleGame>().settings.ApplyBehaviourPreset(index, &error))
        return Status::Success();
    game.ReportError("CarController.applyBehaviourPreset: " + error);
    return Status::Failure(error);
}

CarController* CarController::PlayerVehicle(Game& game) {
    return game.Get<VehicleGame>().playerVehicle.Get();
}

CarController* CarController::SpawnPlayerVehicle(Game& game, const std::string& name, Vec3 position,
                                                 Quat rotation, std::string* error) {
    std::string why;
    GameObject* o = game.Instantiate("Vehicles/" + name, position, rotation, nullptr, &why);
    CarController* c = o ? o->GetComponent<CarController>() : nullptr;
    // The component is looked for on the prefab's root only. An instance without it is destroyed,
    // so a failed spawn leaves no stray object and the current player car is untouched.
    if (o && !c) {
        why = "prefab Vehicles/" + name + " has no CarController on its root";
        game.Destroy(o);
    }
    if (!c) {
        if (error) *error = why;
        game.ReportError("SpawnPlayerVehicle: " + why);
        return nullptr;
    }
    c->setAsPlayerVehicle(true, true);
    return c;
}

// ------------------------------------------------------------------------------ collisions

void CarController::OnCollisionEnter(const Collision& collision) {
    // A copy: the hook may clear or replace itself while it runs.
    if (auto hook = missionInteractionAction) hook(collision);
    PlayCrash(collision);
}

// With contacts, only the speed along the first contact's normal counts: sliding past a wall at 20
// m/s while closing at 2 m/s is a hit of 2. Without contacts the whole relative speed is used.
void CarController::PlayCrash(const Collision& collision) {
    float speed = collision.relativeVelocity.Length();
    if (!collision.contacts.empty())
        speed = std::fabs(Dot(collision.relativeVelocity, collision.contacts[0].normal));
    // Written as a negated >= so that a NaN speed is also turned away.
    if (!(speed >= crashMinSpeed) || crashClips.empty()) return;
    Game& game = GetGame();
    lastCrashClip = crashClips[game.RandomRange(0, static_cast<int>(crashClips.size()))].name;
    // Volume grows linearly up to kFullCrashSpeed: with crashVolume 0.8, a hit at 6 m/s plays at
    // 0.4, and from 12 m/s upwards at 0.8.
    lastCrashVolume = crashVolume * std::min(1.0f, speed / kFullCrashSpeed);
    ++crashSoundCount;
    // The car's own positioned source, in the car-sound mixer group, made on the first crash.
    AudioSource* source = Owner().GetComponent<AudioSource>();
    if (!source) {
        source = Owner().AddComponent<AudioSource>();
        if (!source) return;
        source->playOnAwake = false;
        source->spatialBlend = 1;
    }
    // Set on each crash, so a changed mixer group applies from the next hit, also to a source that
    // was already on the object.
    source->outputMixerGroup = carSoundMixerGroup;
    source->PlayOneShot(lastCrashClip, lastCrashVolume);
}

namespace {
// Adapts the spawn for the operation table: the pose comes from an object and the returned pointer
// becomes a Status.
Status SpawnPlayerVehicleAt(Game& game, std::string name, GameObject* at) {
    std::string error;
    if (!CarController::SpawnPlayerVehicle(game, name, at->Position(), at->Rotation(), &error))
        return Status::Failure(error);
    return Status::Success();
}
}  // namespace

void CarController::Describe(TypeBuilder<CarController>& type) {
    KX_FIELDS(type, car, controlEnabled, engineRunning, lowBeamOn, highBeamOn, maxEngineTorque,
              brakeTorque, maxSpeed, steeringAssistAngular, steeringAssistLinear, tractionAssist,
              nitrousEnabled, autoResetOverturned, wheels, crashClips, crashVolume, crashMinSpeed,
              hornClips, carSoundMixerGroup, hornON, windowsOpen, doorsOpen, hoodOpen, trunkOpen);
    type.Property("speedKmh", &CarController::SpeedKmh);
    type.Property("isDrifting", &CarController::IsDrifting);
    type.Property("velocity", &CarController::Velocity);
    type.Property("angularVelocity", &CarController::AngularVelocity);
    type.Property("rearSlipAngle", [](const CarController& c) {
        return c.Sim() ? c.Sim()->RearSlipAngleDeg() : 0.0f;
    });
    type.Property("rpm", [](const CarController& c) { return c.Sim() ? c.Sim()->Rpm() : 0.0f; });
    type.Property("gear", [](const CarController& c) { return c.Sim() ? c.Sim()->Gear() : 0; });
    type.Property("lateralAcceleration",
                  [](const CarController& c) { return c.Sim() ? c.Sim()->LateralAccel() : 0.0f; });
    // Per wheel, in the order front left, front right, rear left, rear right.
    auto perWheel = [](auto read) {
        // The element type follows from what `read` returns. Without a sim the list is empty
        // rather than four zeros, so readers must check its length.
        return [read](const CarController& c) {
            std::vector<decltype(read(WheelState{}))> out;
            if (const VehicleSim* sim = c.Sim()) {
                for (int i = 0; i < VehicleSim::kWheelCount; ++i)
                    out.push_back(read(sim->Wheel(i)));
            }
            return out;
        };
    };
    type.Property("wheelSlipRatio", perWheel([](const WheelState& w) { return w.slipRatio; }));
    type.Property("wheelSlipAngle", perWheel([](const WheelState& w) { return w.slipAngleDeg; }));
    type.Property("wheelLoad", perWheel([](const WheelState& w) { return w.load; }));
    // Returns 1 or 0 rather than a bool, which would make the list a std::vector<bool> with its
    // packed elements.
    type.Property("wheelGrounded",
                  perWheel([](const WheelState& w) { return w.grounded ? 1 : 0; }));
    type.Property("isPlayerVehicle", [](const CarController& c) {
        return CarController::PlayerVehicle(c.GetGame()) == &c;
    });
    type.Property("behaviourPreset", [](const CarController& c) {
        return c.GetGame().Get<VehicleGame>().settings.PresetIndex();
    });
    type.Property("crashSoundCount", [](const CarController& c) { return c.crashSoundCount; });
    type.Property("lastCrashClip", [](const CarController& c) { return c.lastCrashClip; });
    type.Property("lastCrashVolume", [](const CarController& c) { return c.lastCrashVolume; });
    KX_OPERATIONS(type, setAsPlayerVehicle, loadStoredStats, SetMissionInteraction, ChangeWheels,
                  ResetIfOverturned, SetWheelSetupValue);
    type.StaticOperation("applyBehaviourPreset", &CarController::applyBehaviourPreset);
    type.StaticOperation("SpawnPlayerVehicle", &SpawnPlayerVehicleAt);
}

}  // namespace kx
