#pragma once
// The driving physics of one car: Bullet's raycast vehicle with our own wheel contacts,
// suspension, tyre model, drivetrain and steering assists. The chassis body belongs to the
// caller (its origin must sit at the car's centre of mass); VehicleSim adds itself to the world
// as an action, so every world step also steps the car.
#include <btBulletDynamicsCommon.h>

#include <array>
#include <memory>
#include <string>

#include "core/base/Math.h"
#include "core/physics/PhysicsWorld.h"
#include "vehicle/sim/CarParams.h"
#include "vehicle/sim/Gearbox.h"
#include "vehicle/sim/VehicleSettings.h"
#include "vehicle/sim/WheelRaycaster.h"

namespace kx {

/// What the driver asks for; read at every step. Out-of-range values are clamped.
struct VehicleControls {
    float throttle = 0.0f;   ///< -1..1; negative brakes while rolling forward, then reverses
    float steer = 0.0f;      ///< -1..1, positive steers right
    float brake = 0.0f;      ///< 0..1
    float handbrake = 0.0f;  ///< 0..1, locks the rear wheels
    bool nitrous = false;    ///< burns nitrous when the car has it fitted
    /// false: the driver has no control and the car is held by its brakes.
    bool controlEnabled = true;
    bool engineRunning = true;
};

struct VehicleOptions {
    /// Matched against the filter group of the objects a wheel may stand on.
    int wheelCollisionMask = -1;
    /// Sweeps the tyre's cylinder instead of one ray where a kerb or another edge is near.
    bool sweepTyresNearEdges = true;
    /// Puts an overturned, nearly stopped car back on its wheels after overturnResetDelay s.
    bool autoResetOverturned = true;
    float overturnResetDelay = 3.0f;
};

/// Live state of one wheel after the last step.
struct WheelState {
    Vec3 position;  ///< world centre of the wheel model
    Quat rotation;  ///< world rotation of the wheel model (steer, camber and spin)
    bool grounded = false;
    Vec3 contactPoint;  ///< valid when grounded
    Vec3 contactNormal{0, 1, 0};
    float suspensionLength = 0;  ///< m below the mount; 0 = fully compressed
    float load = 0;              ///< N of suspension force
    float slipAngleDeg = 0;      ///< signed, positive when the contact slides to the right
    /// (wheel surface speed - road speed) / road speed: -1 locked, above 0 spinning.
    float slipRatio = 0;
    float steerAngleDeg = 0;
    bool skidding = false;  ///< the tyre is past its grip (for marks and sounds)
    /// What the wheel stood on at that step, to compare with: it may be gone since, so it is
    /// never to be dereferenced. On a PhysicsWorld, groundBody is its handle.
    const btCollisionObject* ground = nullptr;
    BodyId groundBody;
};

class VehicleSim {
public:
    enum WheelIndex { kFrontLeft = 0, kFrontRight = 1, kRearLeft = 2, kRearRight = 3 };
    static constexpr int kWheelCount = 4;
    /// isDrifting turns on at this rear-axle slip angle and off again below kDriftOffDeg.
    static constexpr float kDriftOnDeg = 12.0f;
    static constexpr float kDriftOffDeg = 8.0f;
    /// ... and only while the car moves at least this fast.
    static constexpr float kDriftMinSpeedKmh = 15.0f;

    /// A car on a body of a PhysicsWorld, found by its handle at every step: a body the world
    /// rebuilds under the same handle (a collider added under the car) is followed at once, and
    /// one that is removed, or whose world goes, is never touched again (the car stands still and
    /// reads zero speed). Validates the car values; returns null with the reason in `error` when
    /// they are unusable or the handle names no dynamic body.
    static std::unique_ptr<VehicleSim> Create(PhysicsWorld& world, BodyId chassis,
                                              const CarParams& params,
                                              const VehicleSettings& settings, std::string& error,
                                              const VehicleOptions& options = {});
    /// A car on a Bullet body that the caller keeps alive and in `world` for as long as the
    /// VehicleSim lives (tests, benchmarks and tools on a SimWorld).
    static std::unique_ptr<VehicleSim> Create(btDiscreteDynamicsWorld& world, btRigidBody& chassis,
                                              const CarParams& params,
                                              const VehicleSettings& settings, std::string& error,
                                              const VehicleOptions& options = {});
    ~VehicleSim();
    VehicleSim(const VehicleSim&) = delete;
    VehicleSim& operator=(const VehicleSim&) = delete;

    VehicleControls controls;

    // --- Outputs, valid after a world step ---
    /// Signed speed along the car's heading, km/h; negative when reversing.
    float SpeedKmh() const { return speedKmh_; }
    bool IsDrifting() const { return drifting_; }
    /// Slip angle at the middle of the rear axle, degrees, signed.
    float RearSlipAngleDeg() const { return rearSlipDeg_; }
    float Rpm() const { return rpm_; }
    /// The body's lateral acceleration over the last step, m/s², positive to the right.
    float LateralAccel() const { return lateralAccel_; }
    int Gear() const { return gearbox_.Gear(); }
    const WheelState& Wheel(int index) const { return wheels_[Clamp(index)].state; }
    int GroundedWheels() const;

    /// Pose of the car frame (the chassis box centre). Once the chassis is gone, the pose and
    /// velocity read zero and identity, and setting them does nothing.
    Vec3 Position() const;
    Quat Rotation() const;
    /// The velocity the car moves with over the next step. The wheels act after Bullet has
    /// integrated the step, so the body's own velocity still holds the push against the coming
    /// step's gravity (a resting car's body reads g·dt upwards); this adds that step's gravity.
    Vec3 Velocity() const;
    Vec3 AngularVelocity() const;
    /// Sets the body's velocities as Bullet sees them (gravity is added on the next step).
    void SetVelocity(Vec3 linear, Vec3 angular);
    /// Moves the car frame to a pose and stops it.
    void Teleport(Vec3 position, Quat rotation);

    // --- Car values (upgrades and the garage change them while the car runs) ---
    const CarParams& Params() const { return params_; }
    /// Replaces every value at once; on a bad value nothing changes.
    bool ApplyParams(const CarParams& params, std::string& error);
    bool SetMaxEngineTorque(float newtonMetres, std::string* error = nullptr);
    bool SetBrakeTorque(float newtonMetres, std::string* error = nullptr);
    bool SetMaxSpeed(float kmh, std::string* error = nullptr);
    bool SetSteeringAssist(float angular, float linear, std::string* error = nullptr);
    bool SetTractionAssist(float strength, std::string* error = nullptr);
    /// Whether nitrous is fitted; only then does controls.nitrous add torque.
    void SetNitrousEnabled(bool enabled) { nitrousEnabled_ = enabled; }
    bool NitrousEnabled() const { return nitrousEnabled_; }

    // --- Wheels; a change takes effect on the next step ---
    const WheelSetup& WheelSetupOf(int index) const { return wheels_[Clamp(index)].setup; }
    bool SetWheelSetup(int index, const WheelSetup& setup, std::string* error = nullptr);
    bool SetWheelRadius(int index, float radius, std::string* error = nullptr);
    bool SetCamber(int index, float degrees, std::string* error = nullptr);
    bool SetWheelOffset(int index, float metres, std::string* error = nullptr);
    bool SetSuspensionDistance(int index, float metres, std::string* error = nullptr);
    /// Spring and damper together, keeping the target position.
    bool SetSuspensionSpring(int index, float spring, float damper, std::string* error = nullptr);
    bool SetTargetPosition(int index, float target, std::string* error = nullptr);
    bool SetForceAppPointDistance(int index, float metres, std::string* error = nullptr);

    // --- Overturned cars ---
    bool IsOverturned() const;
    /// Puts the car back on its wheels now if it is overturned; true when it did.
    bool ResetIfOverturned();
    VehicleOptions& Options() { return options_; }
    const VehicleOptions& Options() const { return options_; }

    /// The chassis body as its world has it now; null once it is gone.
    btRigidBody* Chassis() const;
    /// Whether the car runs on this live body of this world (never for a bare Bullet body).
    bool RunsOn(const PhysicsWorld& world, BodyId chassis) const;
    WheelRaycaster& Raycaster() { return raycaster_; }

private:
    struct WheelData {
        WheelSetup setup;
        const AxleParams* axle = nullptr;
        bool front = false, left = false, steered = false, driven = false;
        float staticLoad = 0;  // N this wheel carries at rest
        float spin = 0;        // rad, for the wheel model
        float spinRate = 0;    // rad/s
        WheelState state;
        // Per-step tyre solve data.
        btVector3 appPoint, longDir, latDir;
        float mLong = 0, mLat = 0, latCap = 0, circle = 0, longCap = 0, drive = 0;
        float request = 0;      // drive the engine sends before the differential
        float spinCap = 0;      // longitudinal impulse a spinning wheel can give
        float tractionCut = 0;  // drive the traction control held back this step
        bool spinning = false;  // past the peak slip ratio under drive
        float jLong = 0, jLat = 0;
        bool locked = false;
        float lockLat = 1;    // 0 while the handbrake, not the brake, holds it locked
        float wheelspin = 0;  // rad/s the wheel turns faster than the road under it
        btRigidBody* groundBody = nullptr;
        btVector3 suspensionImpulse{0, 0, 0};
        std::unique_ptr<btConvexShape> sweepShape;  // the tyre, for sweeps near edges
        float sweepRadius = 0, sweepWidth = 0;
    };
    class Action;

    VehicleSim(btDiscreteDynamicsWorld& world, PhysicsWorld* physics, BodyId chassisId,
               btRigidBody& chassis, const CarParams& params, const VehicleSettings& settings,
               const VehicleOptions& options);
    static int Clamp(int index) { return index < 0 ? 0 : (index >= kWheelCount ? 3 : index); }
    bool ChangeWheel(int index, WheelSetup setup, std::string* error);
    bool ChangeWheelField(int index, float WheelSetup::*field, float value, std::string* error);
    void ConfigureFromParams();
    void MountWheel(int index);
    /// The chassis for this step, with the Bullet vehicle moved onto it if the world rebuilt it.
    btRigidBody* Bind();

    // The step works on the body Bind() found for it; nothing keeps it past the step.
    void FixedStep(float dt);
    void UpdateSteering(btRigidBody& body, float dt, const btVector3& fwd, const btVector3& right);
    void CastWheel(btRigidBody& body, int index, float dt);
    void ApplySuspension(btRigidBody& body, int index, float dt);
    void SolveTyres(btRigidBody& body, float dt, float driveForce, float brakeInput,
                    float handbrake);
    void ApplyAssists(btRigidBody& body, float dt, const btVector3& up, const btVector3& fwd,
                      const btVector3& right);
    void UpdateWheelPose(btRigidBody& body, int index, float dt);
    void UpdateDrift(btRigidBody& body, const btVector3& fwd, const btVector3& right);
    void UpdateOverturn(btRigidBody& body, float dt);
    void PutBackOnWheels(btRigidBody& body);
    void EndStep();
    static bool IsOverturned(const btRigidBody& body);
    btVector3 PointVelocity(const btRigidBody& body, const btVector3& point,
                            const btRigidBody* ground) const;

    // Null world: a bare Bullet body (fixedChassis_) the caller keeps alive.
    PhysicsWorldRef physics_;
    BodyId chassisId_;
    btRigidBody* fixedChassis_ = nullptr;
    // The Bullet world of the action: for a PhysicsWorld, valid while physics_ reads non-null.
    btDiscreteDynamicsWorld& world_;
    // The body the Bullet vehicle was built on, compared with the live one and never followed.
    const btRigidBody* bound_ = nullptr;
    float gravity_ = 9.81f;  // m/s², the chassis' own gravity when last bound
    const VehicleSettings& settings_;
    VehicleOptions options_;
    CarParams params_;
    WheelRaycaster raycaster_;
    btRaycastVehicle::btVehicleTuning tuning_;
    std::unique_ptr<btRaycastVehicle> vehicle_;
    std::unique_ptr<Action> action_;
    Gearbox gearbox_;
    std::array<WheelData, kWheelCount> wheels_;
    bool nitrousEnabled_ = false;

    float steerAngle_ = 0;  // rad, front wheels
    float speedKmh_ = 0;
    float rearSlipDeg_ = 0;
    float rpm_ = 0;
    bool drifting_ = false;
    float overturnedTime_ = 0;
    float lateralAccel_ = 0;
    btVector3 lastVelocity_{0, 0, 0};
    float lastDt_ = 0;
};

}  // namespace kx
