#pragma once
// One drivable car: the component on the car's root object that runs the car's driving physics on
// its chassis Rigidbody, takes the driver's input, shows the wheels and carries the car's lights,
// console flags, sounds and collision hook.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/audio/ClipRef.h"
#include "core/base/Math.h"
#include "core/base/Status.h"
#include "core/input/CarInput.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"
#include "vehicle/CarWheel.h"
#include "vehicle/sim/CarParams.h"
#include "vehicle/sim/VehicleSim.h"

namespace kx {

class Game;
class Rigidbody;
struct Collision;

class CarController : public Component {
    KX_COMPONENT(CarController, Component)
    // --- authored ---
    /// The car's values: data/vehicles/<car>.json.
    std::string car;
    bool controlEnabled = true;
    bool engineRunning = true;
    bool lowBeamOn = false;
    bool highBeamOn = false;
    // The car file's values once the car runs; changing one changes the running physics.
    float maxEngineTorque = 0;        ///< N·m
    float brakeTorque = 0;            ///< N·m per wheel
    float maxSpeed = 0;               ///< km/h
    float steeringAssistAngular = 0;  ///< 0..1, angular-velocity steering assistance
    float steeringAssistLinear = 0;   ///< 0..1, linear-velocity steering assistance
    float tractionAssist = 0;         ///< 0..1
    bool nitrousEnabled = false;
    bool autoResetOverturned = true;
    std::vector<Ref<CarWheel>> wheels;
    std::vector<ClipRef> crashClips;
    float crashVolume = 1.0f;
    /// Impacts slower than this (m/s along the contact normal) make no crash sound.
    float crashMinSpeed = 2.0f;
    std::vector<ClipRef> hornClips;
    std::string carSoundMixerGroup = "Car Sounds";
    // The in-car console; they travel in the car's network state.
    bool hornON = false;
    bool windowsOpen = false;
    bool doorsOpen = false;
    bool hoodOpen = false;
    bool trunkOpen = false;

    /// Called first on every collision the car takes, before its own handling. May replace or
    /// clear itself while it runs.
    std::function<void(const Collision&)> missionInteractionAction;

    // --- live values ---
    /// Signed speed along the heading, km/h; 0 before the car runs.
    float SpeedKmh() const;
    bool IsDrifting() const;
    Vec3 Velocity() const;
    Vec3 AngularVelocity() const;
    void SetVelocity(Vec3 linear, Vec3 angular);
    /// Moves the car to a pose and stops it.
    void Teleport(Vec3 position, Quat rotation);
    /// The running physics; null until the chassis body exists or when the car file is unusable.
    VehicleSim* Sim() { return sim_.get(); }
    const VehicleSim* Sim() const { return sim_.get(); }
    /// The wheel component of `index` (0..3), or null.
    CarWheel* Wheel(int index) const;

    /// The driver's input for the coming steps; kept until replaced.
    void SetInput(const CarInput& in) { input_ = in; }
    const CarInput& Input() const { return input_; }

    // --- operations ---
    /// Makes this car the game's player vehicle (its player input on, the previous one's off).
    void setAsPlayerVehicle(bool controllable, bool engineRunning);
    /// Applies the wheel set-up stored for this car; values never stored stay as they are.
    void loadStoredStats();
    /// Installs the collision handler of a game mode; modes without one install nothing.
    void SetMissionInteraction(std::string gameMode);
    /// Puts new wheel models (data/prefabs/<modelPrefab>.json) on every wheel; with
    /// `applyRadius` the wheels take the model's radius (half its local scale on y).
    Status ChangeWheels(std::string modelPrefab, bool applyRadius);
    void ResetIfOverturned();
    /// The garage's wheel set-up sliders: applies one value ("FrontCamber", "WheelRadius", ...)
    /// and writes it to the store under this car's key.
    Status SetWheelSetupValue(std::string item, float value);

    /// Switches the handling of every car of `game` (0..6; 2 drift, 6 standard).
    static Status applyBehaviourPreset(Game& game, int index);
    /// The game's player vehicle, or null.
    static CarController* PlayerVehicle(Game& game);
    /// Builds the bare car "Vehicles/<name>" at a pose and makes it the player vehicle.
    static CarController* SpawnPlayerVehicle(Game& game, const std::string& name, Vec3 position,
                                             Quat rotation, std::string* error = nullptr);

    /// Crash sounds the car has made (clip and volume of the last), for the sound layer and tests.
    int crashSoundCount = 0;
    std::string lastCrashClip;
    float lastCrashVolume = 0;

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnCollisionEnter(const Collision& collision) override;

private:
    void PrepareBody();
    bool EnsureSim();
    void DropSim();
    void PushValues();
    void PushWheel(CarWheel& w);
    void CopyValuesFromSim();
    void PlaceWheelModels();
    void CollectWheels();
    void PlayCrash(const Collision& collision);

    CarParams params_;
    bool paramsLoaded_ = false;
    bool paramsFailed_ = false;
    std::unique_ptr<VehicleSim> sim_;
    Ref<Rigidbody> body_;
    CarInput input_;
    bool steppedSim_ = false;
};

}  // namespace kx
