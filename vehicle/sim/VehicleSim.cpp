#include "vehicle/sim/VehicleSim.h"

#include <algorithm>
#include <cmath>

#include "core/physics/BulletConvert.h"
#include "vehicle/sim/TyreModel.h"

namespace kx {
namespace {

constexpr int kSolverIterations = 6;
constexpr float kRollingResistance = 0.015f;  // of the load, on every free-rolling wheel
constexpr float kEngineBraking = 0.02f;       // of the load, on driven wheels off throttle
constexpr float kSlidingFriction = 0.85f;     // of the grip, once a wheel locks or spins
constexpr float kAirDensity = 1.2f;
constexpr float kLimiterBandKmh = 3.0f;        // the drive fades out over this band below vmax
constexpr float kSteerRate = 3.5f;             // rad/s the front wheels turn towards the input
constexpr float kSteerReferenceSpeed = 20.0f;  // m/s where the steering lock has halved
constexpr float kAlignSteerShare = 2.0f;       // slip-angle share steered per unit of alignment
constexpr float kAbsShare = 0.97f;             // ABS holds the brake this far inside the grip
constexpr float kWheelInertia = 1.5f;      // kg·m², wheel and drivetrain as the road sees them
constexpr float kSpinSettle = 0.8f;        // share of the wheelspin left after a step
constexpr float kLoadSensitivity = 0.15f;  // grip per newton lost per nominal load added
constexpr float kLongitudinalGrip = 1.1f;  // the friction ellipse's long axis, of the grip
constexpr float kLaunchRpmShare = 0.4f;    // of the red line: the clutch's launch revs
constexpr float kCounterSteerThrottleCut = 0.8f;  // of the counter-steer help at full throttle
// Where a preset leaves power slides to the player: the throttle at which the counter-steer help
// is gone, and the share of the yaw damping full throttle on a driven rear axle takes away.
constexpr float kHelpGoneThrottle = 0.8f;
constexpr float kPowerYawDampingCut = 0.55f;
constexpr float kLsdBias = 2.5f;       // a limited-slip axle's most uneven drive split
constexpr float kAwdRearShare = 0.6f;  // the centre differential's split with both axles gripping
constexpr float kAwdMostFrontShare = 0.75f;  // ... and its front share with the rear sliding

float Sanitize(float v, float lo, float hi) {
    if (!std::isfinite(v)) return 0.0f;
    return std::clamp(v, lo, hi);
}

float SafeAtanDeg(float lateral, float longitudinal) {
    return std::atan2(lateral, std::max(std::fabs(longitudinal), 0.5f)) * kRad2Deg;
}

// The share of the drive the rear axle gets before any axle slips.
float RearDriveShare(DriveType drive) {
    return drive == DriveType::RWD ? 1.0f : (drive == DriveType::AWD ? kAwdRearShare : 0.0f);
}

btQuaternion AxisAngleBt(const btVector3& axis, float angle) { return btQuaternion(axis, angle); }

}  // namespace

// The world action: each world step steps the car. Bullet's raycast vehicle only holds the
// wheels; its own updateVehicle/updateFriction never run: the stock friction update lets a
// standing start push with an unclamped forward impulse (the friction-circle scaling only runs
// for wheels that already have a side impulse) and it has no slip-angle curve, so a slide cannot
// happen.
class VehicleSim::Action final : public btActionInterface {
public:
    explicit Action(VehicleSim& owner) : owner_(owner) {}
    void updateAction(btCollisionWorld*, btScalar step) override { owner_.FixedStep(step); }
    void debugDraw(btIDebugDraw*) override {}

private:
    VehicleSim& owner_;
};

namespace {
bool UsableChassis(const CarParams& params, const btRigidBody* chassis, std::string& error) {
    if (!ValidateCarParams(params, error)) return false;
    if (!chassis) {
        error = "chassis: the handle names no body of this world";
        return false;
    }
    if (chassis->getInvMass() <= 0.0f) {
        error = "chassis: the body must be dynamic (mass > 0)";
        return false;
    }
    return true;
}
}  // namespace

std::unique_ptr<VehicleSim> VehicleSim::Create(PhysicsWorld& world, BodyId chassis,
                                               const CarParams& params,
                                               const VehicleSettings& settings, std::string& error,
                                               const VehicleOptions& options) {
    btRigidBody* body = world.BulletBody(chassis);
    if (!UsableChassis(params, body, error)) return nullptr;
    return std::unique_ptr<VehicleSim>(
        new VehicleSim(world.Bullet(), &world, chassis, *body, params, settings, options));
}

std::unique_ptr<VehicleSim> VehicleSim::Create(btDiscreteDynamicsWorld& world, btRigidBody& chassis,
                                               const CarParams& params,
                                               const VehicleSettings& settings, std::string& error,
                                               const VehicleOptions& options) {
    if (!UsableChassis(params, &chassis, error)) return nullptr;
    return std::unique_ptr<VehicleSim>(
        new VehicleSim(world, nullptr, BodyId{}, chassis, params, settings, options));
}

VehicleSim::VehicleSim(btDiscreteDynamicsWorld& world, PhysicsWorld* physics, BodyId chassisId,
                       btRigidBody& chassis, const CarParams& params,
                       const VehicleSettings& settings, const VehicleOptions& options)
    : physics_(physics ? physics->Ref() : PhysicsWorldRef()),
      chassisId_(chassisId),
      fixedChassis_(physics ? nullptr : &chassis),
      world_(world),
      settings_(settings),
      options_(options),
      params_(params),
      raycaster_(world, &chassis, options.wheelCollisionMask) {
    action_ = std::make_unique<Action>(*this);
    vehicle_ = std::make_unique<btRaycastVehicle>(tuning_, &chassis, &raycaster_);
    vehicle_->setCoordinateSystem(0, 1, 2);
    for (int i = 0; i < kWheelCount; ++i) {
        const bool front = i < 2;
        WheelData& w = wheels_[i];
        w.front = front;
        w.left = i % 2 == 0;
        w.axle = front ? &params_.front : &params_.rear;
        w.setup = w.axle->wheel;
        vehicle_->addWheel(btVector3(0, 0, 0), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                           w.setup.suspensionDistance, w.setup.radius, tuning_, front);
    }
    bound_ = &chassis;
    gravity_ = chassis.getGravity().length();
    ConfigureFromParams();
    // A car must keep simulating while it waits at a light; Bullet would put it to sleep.
    chassis.setActivationState(DISABLE_DEACTIVATION);
    world_.addAction(action_.get());
}

VehicleSim::~VehicleSim() {
    // A world that went first took its actions with it.
    if (fixedChassis_ || physics_.Get()) world_.removeAction(action_.get());
}

btRigidBody* VehicleSim::Chassis() const {
    if (fixedChassis_) return fixedChassis_;
    PhysicsWorld* world = physics_.Get();
    return world ? world->BulletBody(chassisId_) : nullptr;
}

bool VehicleSim::RunsOn(const PhysicsWorld& world, BodyId chassis) const {
    return !fixedChassis_ && physics_.Get() == &world && chassisId_ == chassis &&
           world.IsValid(chassis);
}

btRigidBody* VehicleSim::Bind() {
    btRigidBody* body = Chassis();
    if (!body || body == bound_) return body;
    // The world rebuilt the chassis: the wheels move over to a Bullet vehicle on the new body.
    auto moved = std::make_unique<btRaycastVehicle>(tuning_, body, &raycaster_);
    moved->setCoordinateSystem(0, 1, 2);
    for (int i = 0; i < kWheelCount; ++i) {
        const btWheelInfo& old = vehicle_->getWheelInfo(i);
        moved->addWheel(old.m_chassisConnectionPointCS, old.m_wheelDirectionCS, old.m_wheelAxleCS,
                        old.m_suspensionRestLength1, old.m_wheelsRadius, tuning_,
                        old.m_bIsFrontWheel);
        moved->getWheelInfo(i) = old;
    }
    vehicle_ = std::move(moved);
    raycaster_.SetSelf(body);
    body->setActivationState(DISABLE_DEACTIVATION);
    bound_ = body;
    if (const float g = body->getGravity().length(); g != gravity_) {
        gravity_ = g;
        ConfigureFromParams();
    }
    return body;
}

void VehicleSim::ConfigureFromParams() {
    const float gravity = gravity_;
    const float wheelbase = params_.front.axleZ - params_.rear.axleZ;
    const float frontShare =
        std::clamp((params_.centreOfMass.z - params_.rear.axleZ) / wheelbase, 0.05f, 0.95f);
    for (int i = 0; i < kWheelCount; ++i) {
        WheelData& w = wheels_[i];
        const bool driven = params_.drive == DriveType::AWD ||
                            (params_.drive == DriveType::FWD ? w.front : !w.front);
        w.driven = driven;
        w.steered = w.front;
        w.staticLoad = params_.mass * gravity * 0.5f * (w.front ? frontShare : 1.0f - frontShare);
        MountWheel(i);
    }
    GearboxParams g;
    g.ratios = params_.gearRatios;
    g.finalDrive = params_.finalDrive;
    g.idleRpm = params_.idleRpm;
    g.maxRpm = params_.maxRpm;
    g.shiftTime = params_.shiftTime;
    g.torqueCurve = params_.torqueCurve;
    g.wheelRadius = wheels_[params_.drive == DriveType::FWD ? 0 : 2].setup.radius;
    gearbox_.Configure(g);
}

void VehicleSim::MountWheel(int index) {
    WheelData& w = wheels_[index];
    btWheelInfo& info = vehicle_->getWheelInfo(index);
    const float side = w.left ? -1.0f : 1.0f;
    const Vec3 mount{side * (w.axle->halfTrack + w.setup.offset), w.axle->mountHeight,
                     w.axle->axleZ};
    // Body space is centred on the centre of mass.
    info.m_chassisConnectionPointCS = ToBt(mount - params_.centreOfMass);
    info.m_suspensionRestLength1 = w.setup.suspensionDistance * (1.0f - w.setup.targetPosition);
    info.m_maxSuspensionTravelCm = w.setup.suspensionDistance * 100.0f;
    info.m_wheelsRadius = w.setup.radius;
    info.m_suspensionStiffness = w.setup.spring / params_.mass;
    info.m_wheelsDampingCompression = w.setup.damper / params_.mass;
    info.m_wheelsDampingRelaxation = w.setup.damper / params_.mass;
    info.m_frictionSlip = w.setup.grip;
    info.m_maxSuspensionForce = w.staticLoad * 12.0f;
}

// ---------------------------------------------------------------- car values

bool VehicleSim::ApplyParams(const CarParams& params, std::string& error) {
    if (!ValidateCarParams(params, error)) return false;
    params_ = params;
    for (int i = 0; i < kWheelCount; ++i) wheels_[i].setup = wheels_[i].axle->wheel;
    ConfigureFromParams();
    return true;
}

namespace {
bool ApplyChecked(CarParams& target, const CarParams& candidate, std::string* error) {
    std::string message;
    if (!ValidateCarParams(candidate, message)) {
        if (error) *error = message;
        return false;
    }
    target = candidate;
    return true;
}
}  // namespace

bool VehicleSim::SetMaxEngineTorque(float value, std::string* error) {
    CarParams s = params_;
    s.maxEngineTorque = value;
    return ApplyChecked(params_, s, error);
}

bool VehicleSim::SetBrakeTorque(float value, std::string* error) {
    CarParams s = params_;
    s.brakeTorque = value;
    return ApplyChecked(params_, s, error);
}

bool VehicleSim::SetMaxSpeed(float kmh, std::string* error) {
    CarParams s = params_;
    s.maxSpeed = kmh;
    return ApplyChecked(params_, s, error);
}

bool VehicleSim::SetSteeringAssist(float angular, float linear, std::string* error) {
    CarParams s = params_;
    s.steeringAssistAngular = angular;
    s.steeringAssistLinear = linear;
    return ApplyChecked(params_, s, error);
}

bool VehicleSim::SetTractionAssist(float strength, std::string* error) {
    CarParams s = params_;
    s.tractionAssist = strength;
    return ApplyChecked(params_, s, error);
}

bool VehicleSim::ChangeWheel(int index, WheelSetup setup, std::string* error) {
    if (index < 0 || index >= kWheelCount) {
        if (error) *error = "wheel " + std::to_string(index) + " does not exist (expected 0..3)";
        return false;
    }
    std::string message;
    if (!ValidateWheelSetup(setup, "wheel " + std::to_string(index), message)) {
        if (error) *error = message;
        return false;
    }
    wheels_[index].setup = setup;
    MountWheel(index);
    if (wheels_[index].driven) ConfigureFromParams();  // the gearing follows the driven radius
    return true;
}

bool VehicleSim::SetWheelSetup(int index, const WheelSetup& setup, std::string* error) {
    return ChangeWheel(index, setup, error);
}

bool VehicleSim::ChangeWheelField(int index, float WheelSetup::*field, float value,
                                  std::string* error) {
    WheelSetup s = wheels_[Clamp(index)].setup;
    s.*field = value;
    return ChangeWheel(index, s, error);
}

bool VehicleSim::SetWheelRadius(int index, float value, std::string* error) {
    return ChangeWheelField(index, &WheelSetup::radius, value, error);
}
bool VehicleSim::SetCamber(int index, float value, std::string* error) {
    return ChangeWheelField(index, &WheelSetup::camber, value, error);
}
bool VehicleSim::SetWheelOffset(int index, float value, std::string* error) {
    return ChangeWheelField(index, &WheelSetup::offset, value, error);
}
bool VehicleSim::SetSuspensionDistance(int index, float value, std::string* error) {
    return ChangeWheelField(index, &WheelSetup::suspensionDistance, value, error);
}
bool VehicleSim::SetTargetPosition(int index, float value, std::string* error) {
    return ChangeWheelField(index, &WheelSetup::targetPosition, value, error);
}
bool VehicleSim::SetForceAppPointDistance(int index, float value, std::string* error) {
    return ChangeWheelField(index, &WheelSetup::forceAppPointDistance, value, error);
}

bool VehicleSim::SetSuspensionSpring(int index, float spring, float damper, std::string* error) {
    WheelSetup s = wheels_[Clamp(index)].setup;
    s.spring = spring;
    s.damper = damper;
    return ChangeWheel(index, s, error);
}

// ---------------------------------------------------------------- pose and velocity

Vec3 VehicleSim::Position() const {
    const btRigidBody* body = Chassis();
    if (!body) return {};
    const btTransform& xf = body->getCenterOfMassTransform();
    return ToKx(xf(ToBt(-params_.centreOfMass)));
}

Quat VehicleSim::Rotation() const {
    const btRigidBody* body = Chassis();
    return body ? ToKx(body->getOrientation()) : Quat::Identity();
}
Vec3 VehicleSim::Velocity() const {
    const btRigidBody* body = Chassis();
    return body ? ToKx(body->getLinearVelocity() + body->getGravity() * lastDt_) : Vec3{};
}
Vec3 VehicleSim::AngularVelocity() const {
    const btRigidBody* body = Chassis();
    return body ? ToKx(body->getAngularVelocity()) : Vec3{};
}

void VehicleSim::SetVelocity(Vec3 linear, Vec3 angular) {
    btRigidBody* body = Chassis();
    if (!body) return;
    body->setLinearVelocity(ToBt(linear));
    body->setAngularVelocity(ToBt(angular));
    body->activate(true);
}

void VehicleSim::Teleport(Vec3 position, Quat rotation) {
    if (btRigidBody* body = Chassis()) {
        btTransform xf(ToBt(rotation.Normalized()));
        xf.setOrigin(ToBt(position));
        xf = xf * btTransform(btQuaternion::getIdentity(), ToBt(params_.centreOfMass));
        body->setWorldTransform(xf);
        body->setInterpolationWorldTransform(xf);
        if (body->getMotionState()) body->getMotionState()->setWorldTransform(xf);
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
        body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
        body->setInterpolationAngularVelocity(btVector3(0, 0, 0));
        body->clearForces();
        body->activate(true);
    }
    steerAngle_ = 0;
    overturnedTime_ = 0;
    lateralAccel_ = 0;
    lastVelocity_ = btVector3(0, 0, 0);
    drifting_ = false;
}

int VehicleSim::GroundedWheels() const {
    int n = 0;
    for (const WheelData& w : wheels_) n += w.state.grounded ? 1 : 0;
    return n;
}

btVector3 VehicleSim::PointVelocity(const btRigidBody& body, const btVector3& point,
                                    const btRigidBody* ground) const {
    btVector3 v = body.getVelocityInLocalPoint(point - body.getCenterOfMassPosition());
    if (ground) v -= ground->getVelocityInLocalPoint(point - ground->getCenterOfMassPosition());
    return v;
}

// ---------------------------------------------------------------- the step

void VehicleSim::FixedStep(float dt) {
    if (!(dt > 0.0f)) return;
    btRigidBody* found = Bind();
    if (!found) {
        // The body is gone: nothing to drive until the owner gives the car a new one.
        speedKmh_ = rearSlipDeg_ = rpm_ = 0;
        drifting_ = false;
        for (WheelData& w : wheels_) {
            w.state.grounded = false;
            w.state.load = 0;
            w.state.ground = nullptr;
            w.state.groundBody = {};
        }
        return;
    }
    btRigidBody& body = *found;
    raycaster_.SetMask(options_.wheelCollisionMask);
    VehicleControls in = controls;
    in.throttle = Sanitize(in.throttle, -1, 1);
    in.steer = Sanitize(in.steer, -1, 1);
    in.brake = Sanitize(in.brake, 0, 1);
    in.handbrake = Sanitize(in.handbrake, 0, 1);
    if (!in.controlEnabled) {
        // Held by its brakes: no drive, full service brake and the handbrake.
        in.throttle = 0;
        in.steer = 0;
        in.brake = 1;
        in.handbrake = 1;
        in.nitrous = false;
    }

    const btMatrix3x3& basis = body.getCenterOfMassTransform().getBasis();
    const btVector3 right = basis.getColumn(0);
    const btVector3 up = basis.getColumn(1);
    const btVector3 fwd = basis.getColumn(2);
    const float forwardSpeed = body.getLinearVelocity().dot(fwd);

    // Throttle against the direction of travel brakes first, then selects reverse.
    bool reverse = false;
    float drivePedal = 0.0f, brakeInput = in.brake;
    if (in.throttle > 0.0f) {
        if (forwardSpeed < -0.5f) {
            brakeInput = std::max(brakeInput, in.throttle);
        } else {
            drivePedal = in.throttle;
        }
    } else if (in.throttle < 0.0f) {
        if (forwardSpeed > 0.5f) {
            brakeInput = std::max(brakeInput, -in.throttle);
        } else {
            drivePedal = -in.throttle;
            reverse = true;
        }
    }
    if (brakeInput > 0.05f || !in.engineRunning || IsOverturned(body)) drivePedal = 0.0f;

    gearbox_.Update(forwardSpeed, reverse, dt);
    rpm_ = in.engineRunning ? gearbox_.Rpm(forwardSpeed) : 0.0f;
    float driveForce = 0.0f;  // N at the road, summed over the driven wheels, signed
    // A shift cuts the drive for a moment; the limiter cuts it at the red line.
    if (drivePedal > 0.0f && !gearbox_.Shifting()) {
        const bool boost = in.nitrous && nitrousEnabled_;
        // The clutch slips at low road speed, so the engine pulls away with its revs held up.
        const float launchRpm = Lerp(params_.idleRpm, kLaunchRpmShare * params_.maxRpm, drivePedal);
        rpm_ = std::max(rpm_, launchRpm);
        const float torque = params_.maxEngineTorque * gearbox_.TorqueFactor(rpm_) * drivePedal *
                             (boost ? 1.0f + params_.nitrousTorqueBoost : 1.0f);
        const float limit = reverse ? std::min(params_.maxSpeed * 0.3f, 40.0f) : params_.maxSpeed;
        const float limiter =
            std::clamp((limit - std::fabs(forwardSpeed) * 3.6f) / kLimiterBandKmh, 0.0f, 1.0f);
        const float radius = wheels_[params_.drive == DriveType::FWD ? 0 : 2].setup.radius;
        driveForce = torque * gearbox_.Ratio() / radius * limiter * (reverse ? -1.0f : 1.0f);
    }

    UpdateSteering(body, dt, fwd, right);
    for (int i = 0; i < kWheelCount; ++i) CastWheel(body, i, dt);
    // Every wheel's force comes from the same state before any is applied, so the order of the
    // wheels cannot tilt the car.
    for (int i = 0; i < kWheelCount; ++i) ApplySuspension(body, i, dt);
    for (int i = 0; i < kWheelCount; ++i) {
        WheelData& w = wheels_[i];
        const btWheelInfo::RaycastInfo& ri = vehicle_->getWheelInfo(i).m_raycastInfo;
        if (!ri.m_isInContact) continue;
        body.applyImpulse(w.suspensionImpulse,
                          ri.m_contactPointWS - body.getCenterOfMassPosition());
        if (w.groundBody) {
            w.groundBody->applyImpulse(
                -w.suspensionImpulse,
                ri.m_contactPointWS - w.groundBody->getCenterOfMassPosition());
        }
    }
    SolveTyres(body, dt, driveForce, brakeInput, in.handbrake);

    // Air drag on the body.
    const btVector3 v = body.getLinearVelocity();
    const float speed = v.length();
    if (speed > 0.1f && params_.dragArea > 0.0f) {
        const float drag = 0.5f * kAirDensity * params_.dragArea * speed * speed;
        const float dv = std::min(drag * dt / params_.mass, speed);
        body.setLinearVelocity(v - v / speed * dv);
    }

    ApplyAssists(body, dt, up, fwd, right);
    for (int i = 0; i < kWheelCount; ++i) UpdateWheelPose(body, i, dt);

    lastDt_ = dt;
    const btVector3 moving = ToBt(Velocity());
    // What the body's path does sideways, as an accelerometer at the centre of mass reads it.
    lateralAccel_ = (moving - lastVelocity_).dot(right) / dt;
    lastVelocity_ = moving;
    speedKmh_ = moving.dot(fwd) * 3.6f;
    UpdateDrift(body, fwd, right);
    UpdateOverturn(body, dt);
    EndStep();
}

void VehicleSim::UpdateSteering(btRigidBody& body, float dt, const btVector3& fwd,
                                const btVector3& right) {
    const HandlingPreset& preset = settings_.Preset();
    const btVector3 v = body.getLinearVelocity();
    const float vf = v.dot(fwd);
    const float maxLock = params_.steeringAngle * kDeg2Rad;
    const float beta = vf > 3.0f ? std::atan2(v.dot(right), vf) : 0.0f;
    // Less lock at speed, as a driver would use. The counter-steer help widens the lock the
    // player's own counter-steer (into the body's slip) may use, so a slide can be caught.
    const float input = Sanitize(controls.controlEnabled ? controls.steer : 0.0f, -1, 1);
    float speedFactor = 1.0f / (1.0f + std::fabs(vf) / kSteerReferenceSpeed);
    if (input * beta > 0.0f) speedFactor = Lerp(speedFactor, 1.0f, preset.counterSteer);
    float target = input * maxLock * speedFactor;
    // Point the front wheels into the slide by a share of the body's slip angle: the drift
    // preset's counter-steer and the linear-velocity assistance. Only the tyres then turn the
    // car, so the help can never corner harder than the grip allows.
    // The counter-steer help backs off under throttle, and is gone on the power where the preset
    // leaves power slides to the player: letting go of the throttle straightens the car.
    const float throttle = controls.controlEnabled ? Sanitize(controls.throttle, 0, 1) : 0.0f;
    const float backOff =
        Lerp(1.0f - kCounterSteerThrottleCut * throttle,
             std::max(1.0f - throttle / kHelpGoneThrottle, 0.0f), preset.powerSlideFreedom);
    const float help =
        preset.counterSteer * backOff +
        std::min(params_.steeringAssistLinear * preset.alignScale, 1.0f) * kAlignSteerShare;
    if (help > 0.0f) target += std::min(help, 1.0f) * beta;
    target = std::clamp(target, -maxLock, maxLock);
    const float rate = kSteerRate * preset.steerSpeedScale * dt;
    steerAngle_ += std::clamp(target - steerAngle_, -rate, rate);
}

void VehicleSim::CastWheel(btRigidBody& body, int index, float dt) {
    WheelData& w = wheels_[index];
    btWheelInfo& info = vehicle_->getWheelInfo(index);
    vehicle_->updateWheelTransformsWS(info, false);
    const btVector3 hard = info.m_raycastInfo.m_hardPointWS;
    const btVector3 dir = info.m_raycastInfo.m_wheelDirectionWS;
    const float r = w.setup.radius;
    const float travel = w.setup.suspensionDistance;

    if (index == 0) {
        // One broadphase query per car per step; the wheel rays test only what it found.
        btVector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        for (int i = 0; i < kWheelCount; ++i) {
            btWheelInfo& wi = vehicle_->getWheelInfo(i);
            vehicle_->updateWheelTransformsWS(wi, false);
            const float reach = wheels_[i].setup.suspensionDistance + wheels_[i].setup.radius;
            const btVector3 a = wi.m_raycastInfo.m_hardPointWS;
            const btVector3 b = a + wi.m_raycastInfo.m_wheelDirectionWS * reach;
            const btVector3 pad(wheels_[i].setup.radius, wheels_[i].setup.radius,
                                wheels_[i].setup.radius);
            lo.setMin(a - pad);
            lo.setMin(b - pad);
            hi.setMax(a + pad);
            hi.setMax(b + pad);
        }
        raycaster_.GatherCandidates(lo, hi);
    }

    // Start the ray above the mount by half a radius plus the distance the mount fell this
    // step, so a fast landing still finds a thin floor it has just passed through.
    const float fall = std::max(0.0f, body.getLinearVelocity().dot(dir)) * dt;
    const float guard = std::min(0.5f * r + fall, 2.0f * r + travel);
    const btVector3 start = hard - dir * guard;
    const btVector3 end = hard + dir * (travel + r);

    RayHit hit = raycaster_.CastAmongCandidates(start, end);
    float length = hit.hit ? hit.distance - guard - r : travel;  // centre below the mount
    btVector3 normal = hit.normal;
    btVector3 point = hit.point;
    const btCollisionObject* ground = hit.object;

    if (options_.sweepTyresNearEdges) {
        btVector3 lo = start, hi = start;
        lo.setMin(end);
        hi.setMax(end);
        const btVector3 pad(r, r, r);
        bool concave = false;
        const int near = raycaster_.CandidatesIn(lo - pad, hi + pad, concave);
        if (near >= 2 || concave || (near == 1 && !hit.hit)) {
            // One ray cannot see a kerb under the front of the tyre: sweep the tyre's
            // cylinder down the suspension axis and keep the contact that lifts it most.
            const float steer = w.steered ? steerAngle_ : 0.0f;
            const btMatrix3x3& basis = body.getCenterOfMassTransform().getBasis();
            const btMatrix3x3 wheelBasis =
                basis * btMatrix3x3(btQuaternion(btVector3(0, 1, 0), steer));
            const btVector3 from = hard - dir * guard, to = hard + dir * travel;
            const btTransform a(wheelBasis, from), b(wheelBasis, to);
            if (!w.sweepShape || w.sweepRadius != r || w.sweepWidth != w.setup.width) {
                w.sweepShape =
                    std::make_unique<btCylinderShapeX>(btVector3(0.45f * w.setup.width, r, r));
                w.sweepRadius = r;
                w.sweepWidth = w.setup.width;
            }
            const RayHit swept = raycaster_.SweepAmongCandidates(*w.sweepShape, a, b);
            if (swept.hit) {
                const float l = swept.distance - guard;
                const btVector3 centre = hard + dir * l;
                const btVector3 toCentre = centre - swept.point;
                // Only contacts under the tyre hold it up; a wall beside it does not.
                if (l < length - 0.005f && toCentre.dot(-dir) > 0.2f * r) {
                    length = l;
                    ground = swept.object;
                    point = swept.point;
                    normal = toCentre.normalized();
                    hit.hit = true;
                }
            }
        }
    }

    WheelState& st = w.state;
    btWheelInfo::RaycastInfo& ri = info.m_raycastInfo;
    // Only surfaces facing the wheel hold it up; a wall grazed by a sample ray does not.
    const bool grounded = hit.hit && length <= travel && normal.dot(-dir) > 0.1f;
    st.grounded = grounded;
    ri.m_isInContact = grounded;
    w.groundBody = nullptr;
    if (grounded) {
        const btRigidBody* moving = btRigidBody::upcast(ground);
        if (moving && moving->getInvMass() > 0.0f) w.groundBody = const_cast<btRigidBody*>(moving);
        ri.m_suspensionLength = length;
        ri.m_contactPointWS = point;
        ri.m_contactNormalWS = normal;
        ri.m_groundObject = const_cast<btCollisionObject*>(ground);
        st.contactPoint = ToKx(point);
        st.contactNormal = ToKx(normal);
        st.ground = ground;
        const PhysicsWorld* world = physics_.Get();
        st.groundBody = world ? world->BodyOf(ground) : BodyId{};
    } else {
        ri.m_suspensionLength = travel;
        ri.m_contactNormalWS = -dir;
        ri.m_contactPointWS = hard + dir * (travel + r);
        ri.m_groundObject = nullptr;
        st.ground = nullptr;
        st.groundBody = {};
        st.load = 0;
    }
    st.suspensionLength = std::clamp(length, 0.0f, travel);
}

void VehicleSim::ApplySuspension(btRigidBody& body, int index, float dt) {
    WheelData& w = wheels_[index];
    btWheelInfo& info = vehicle_->getWheelInfo(index);
    btWheelInfo::RaycastInfo& ri = info.m_raycastInfo;
    if (!ri.m_isInContact) {
        info.m_wheelsSuspensionForce = 0;
        return;
    }
    const float travel = w.setup.suspensionDistance;
    const float rawLength = ri.m_suspensionLength;
    const float length = std::clamp(rawLength, 0.0f, travel);
    const btVector3& n = ri.m_contactNormalWS;
    const btVector3& dir = ri.m_wheelDirectionWS;

    // Compression rate from the chassis' velocity at the contact along the contact normal.
    const btVector3 vel = PointVelocity(body, ri.m_contactPointWS, w.groundBody);
    const float denominator = std::max(-n.dot(dir), 0.1f);
    const float compressionRate = -n.dot(vel) / denominator;

    // The spring carries the wheel's share of the weight at the target position, so the car
    // rests there whatever the spring rate.
    const float compression = travel - length;
    const float targetCompression = travel * w.setup.targetPosition;
    float force = w.staticLoad + w.setup.spring * (compression - targetCompression) +
                  w.setup.damper * compressionRate;
    force = std::clamp(force, 0.0f, info.m_maxSuspensionForce);
    info.m_wheelsSuspensionForce = force;
    w.state.load = force;

    btVector3 impulse = n * (force * dt);
    if (rawLength < 0.0f) {
        // Bottomed out: the mount is at or below the surface. Stop the approach like a contact
        // and push out a little, so a hard landing cannot sink the car into the floor.
        const float approach = n.dot(vel) + n.dot(impulse) * body.getInvMass();
        const float pushOut = std::min(-rawLength, 0.1f) * 5.0f;
        if (approach < pushOut) {
            const float denom = body.computeImpulseDenominator(ri.m_contactPointWS, n);
            const float share = 1.0f / static_cast<float>(std::max(GroundedWheels(), 1));
            impulse += n * ((pushOut - approach) / denom * share);
        }
    }
    w.suspensionImpulse = impulse;
}

void VehicleSim::SolveTyres(btRigidBody& body, float dt, float driveForce, float brakeInput,
                            float handbrake) {
    const HandlingPreset& preset = settings_.Preset();
    const btMatrix3x3& basis = body.getCenterOfMassTransform().getBasis();
    const btVector3 right = basis.getColumn(0);
    const btVector3 fwd = basis.getColumn(2);
    const btVector3 gravityStep = body.getGravity() * dt;
    const float kmh = std::fabs(body.getLinearVelocity().dot(fwd)) * 3.6f;

    float rearScale = preset.rearGripScale;
    if (preset.slideEndKmh > preset.slideStartKmh) {
        const float t = std::clamp(
            (kmh - preset.slideStartKmh) / (preset.slideEndKmh - preset.slideStartKmh), 0.0f, 1.0f);
        rearScale = Lerp(preset.rearGripScale, preset.rearGripHighSpeed, t);
    }
    TyreCurve curve;
    curve.peakSlipDeg = preset.peakSlipDeg;
    curve.slideGripRatio = preset.slideGripRatio;
    curve.longSlideRatio = kSlidingFriction;
    TyreCurve frontCurve = curve;
    frontCurve.slideGripRatio = preset.frontSlideGripRatio;
    const float traction = std::clamp(params_.tractionAssist * preset.tractionScale, 0.0f, 1.0f);

    int driven = 0;
    for (const WheelData& w : wheels_) driven += (w.driven && w.state.grounded) ? 1 : 0;
    // AWD: the centre differential sends 40% to the front while the car tracks straight; as the
    // rear steps out past the tyres' peak slip it moves drive to the front, up to
    // kAwdMostFrontShare, so the front tyres pull the car out of the slide and the rear, with
    // less drive, grips again.
    float awdFront = 1.0f - kAwdRearShare;
    if (params_.drive == DriveType::AWD) {
        const float peak = std::max(preset.peakSlipDeg, 1.0f);
        const float stepOut = std::clamp((std::fabs(rearSlipDeg_) - peak) / peak, 0.0f, 1.0f);
        awdFront = Lerp(awdFront, kAwdMostFrontShare, stepOut);
    }
    auto driveShare = [&](const WheelData& w) -> float {
        if (!w.driven || !w.state.grounded || driven == 0) return 0.0f;
        if (params_.drive != DriveType::AWD) return 1.0f / static_cast<float>(driven);
        int frontOnGround = 0, rearOnGround = 0;
        for (const WheelData& o : wheels_) {
            if (o.state.grounded) (o.front ? frontOnGround : rearOnGround)++;
        }
        if (frontOnGround == 0 || rearOnGround == 0) return 1.0f / static_cast<float>(driven);
        return w.front ? awdFront / frontOnGround : (1.0f - awdFront) / rearOnGround;
    };

    bool any = false;
    for (int i = 0; i < kWheelCount; ++i) {
        WheelData& w = wheels_[i];
        btWheelInfo& info = vehicle_->getWheelInfo(i);
        w.jLong = w.jLat = 0;
        w.locked = false;
        w.spinning = false;
        w.request = w.tractionCut = 0;
        w.state.skidding = false;
        if (!w.state.grounded || info.m_wheelsSuspensionForce <= 0.0f) {
            w.circle = 0;
            continue;
        }
        any = true;
        const btVector3 n = info.m_raycastInfo.m_contactNormalWS;
        const float steer = w.steered ? steerAngle_ : 0.0f;
        const btVector3 wf = fwd * std::cos(steer) + right * std::sin(steer);
        btVector3 longDir = wf - n * n.dot(wf);
        if (longDir.length2() < 1e-8f) {
            w.circle = 0;
            continue;
        }
        longDir.normalize();
        w.longDir = longDir;
        w.latDir = n.cross(longDir);
        w.appPoint = info.m_raycastInfo.m_contactPointWS + n * w.setup.forceAppPointDistance;
        float groundLong = 0, groundLat = 0;
        if (w.groundBody) {
            groundLong = w.groundBody->computeImpulseDenominator(w.appPoint, longDir);
            groundLat = w.groundBody->computeImpulseDenominator(w.appPoint, w.latDir);
        }
        w.mLong = 1.0f / (body.computeImpulseDenominator(w.appPoint, longDir) + groundLong);
        w.mLat = 1.0f / (body.computeImpulseDenominator(w.appPoint, w.latDir) + groundLat);

        const float load = info.m_wheelsSuspensionForce;
        const float camberFactor = std::cos(w.setup.camber * kDeg2Rad);
        // Grip per newton falls as the load rises, so weight transfer costs grip.
        const float mu = LoadSensitiveGrip(
            w.setup.grip * (w.front ? preset.frontGripScale : rearScale) * camberFactor, load,
            w.staticLoad, kLoadSensitivity);
        const btVector3 v = PointVelocity(body, w.appPoint, w.groundBody) + gravityStep;
        const float vLong = v.dot(longDir), vLat = v.dot(w.latDir);
        const float slip = SafeAtanDeg(vLat, vLong);
        w.state.slipAngleDeg = slip;
        // Below walking pace the slip angle is noise: let the tyre hold fully instead.
        const float blend = std::clamp((std::fabs(vLong) - 1.0f) / 3.0f, 0.0f, 1.0f);
        const float factor =
            Lerp(1.0f, LateralForceFactor(w.front ? frontCurve : curve, slip), blend);
        const bool handbraked = !w.front && handbrake > 0.05f;
        const float latMu = handbraked ? mu * Lerp(1.0f, preset.handbrakeGripScale, handbrake) : mu;
        w.latCap = latMu * load * factor * dt;
        w.circle = mu * load * dt;

        const float r = w.setup.radius;
        const float bias = w.front ? params_.brakeBias : 1.0f - params_.brakeBias;
        float brakeCap = 2.0f * bias * params_.brakeTorque * brakeInput / r;
        const float longGrip = w.circle * kLongitudinalGrip;
        if (preset.antiLock && brakeCap * dt > kAbsShare * longGrip) {
            // ABS: the service brake stays just inside the grip, so the wheel keeps turning and
            // steering.
            brakeCap = kAbsShare * longGrip / dt;
        }
        if (handbraked) {
            // A preset whose handbrake only loosens the rear a little drags the wheels without
            // locking them; the others lock them outright.
            const float strength = std::min(3.0f, 4.0f * (1.0f - preset.handbrakeGripScale));
            brakeCap = std::max(brakeCap, strength * mu * load * handbrake);
        }
        if (brakeCap * dt >= longGrip && brakeCap > 0.0f) {
            w.locked = true;  // more brake than grip: the wheel stops turning and slides
            w.circle *= kSlidingFriction;
            // The handbrake keeps its own lateral curve (the drift presets are tuned on it).
            w.lockLat = handbraked ? 0.0f : 1.0f;
        }
        w.request = driveForce * driveShare(w) * dt;
        w.drive = w.request;
        if (brakeCap > 0.0f) {
            w.drive = w.request = 0.0f;
            w.longCap = brakeCap * dt;
        } else {
            float roll = kRollingResistance;
            if (w.driven && driveForce == 0.0f) roll += kEngineBraking;
            w.longCap = roll * load * dt;
        }
        // Combined slip: a wheel spinning past the peak slip ratio slides, and its force turns
        // with the contact's slip velocity (the spin along the wheel, the road's sideways). The
        // more it spins, the less it holds sideways: throttle widens a rear-drive slide and
        // makes a front-drive car run wide.
        const float spinSpeed = w.wheelspin * r;
        const float slipRatio = spinSpeed / std::max(std::fabs(vLong), 1.0f);
        if (w.drive != 0.0f && std::fabs(slipRatio) > curve.peakSlipRatio) {
            w.spinning = true;
            const float sliding = LongitudinalForceFactor(curve, slipRatio);
            const float along = std::hypot(spinSpeed, vLat);
            w.spinCap = longGrip * sliding * std::fabs(spinSpeed) / along;
            w.latCap = std::min(w.latCap, w.circle * sliding * std::fabs(vLat) / along);
            w.circle *= sliding;
        }
    }
    if (!any) return;
    // The differential of each driven axle. Open: both wheels get the same drive, no more than
    // the wheel with less grip can put down; the rest spins that wheel up. Limited slip: the
    // wheel with more grip takes over what the other cannot use, up to kLsdBias times its drive.
    for (int axle = 0; axle < kWheelCount; axle += 2) {
        WheelData& a = wheels_[axle];
        WheelData& b = wheels_[axle + 1];
        if (a.drive == 0.0f || b.drive == 0.0f || a.circle <= 0.0f || b.circle <= 0.0f) continue;
        WheelData& weak = a.circle <= b.circle ? a : b;
        WheelData& strong = &weak == &a ? b : a;
        const float sign = a.drive > 0.0f ? 1.0f : -1.0f;
        const float total = std::fabs(a.drive) + std::fabs(b.drive);
        const float weakDrive = std::min(0.5f * total, weak.circle);
        float strongDrive = weakDrive;
        if (params_.differential == Differential::LimitedSlip) {
            strongDrive = std::min({total - weakDrive, strong.circle, kLsdBias * weakDrive});
            strongDrive = std::max(strongDrive, weakDrive);
        }
        weak.drive = sign * weakDrive;
        strong.drive = sign * strongDrive;
        // What the differential holds back spins the wheels up: a limited-slip axle turns both
        // alike; an open one spins the weaker wheel, or both alike when their grip is alike.
        const float excess = std::max(total - weakDrive - strongDrive, 0.0f);
        const float toWeak =
            params_.differential == Differential::LimitedSlip
                ? 0.5f
                : std::clamp(0.5f + (strong.circle - weak.circle) / (0.1f * strong.circle), 0.5f,
                             1.0f);
        weak.request = sign * (weakDrive + excess * toWeak);
        strong.request = sign * (strongDrive + excess * (1.0f - toWeak));
    }

    // Sequential impulses over the wheels: each pass sees the velocity the others left, so the
    // wheels share the work instead of each cancelling the whole car's motion (which is what
    // makes a resting car jitter).
    for (int iter = 0; iter < kSolverIterations; ++iter) {
        // Alternate the sweep direction so no wheel is favoured (a one-way sweep pulls the
        // car towards its first wheel under hard braking).
        for (int n = 0; n < kWheelCount; ++n) {
            WheelData& w = wheels_[iter % 2 == 0 ? n : kWheelCount - 1 - n];
            if (w.circle <= 0.0f) continue;
            const btVector3 v = PointVelocity(body, w.appPoint, w.groundBody) + gravityStep;
            const float vLat = v.dot(w.latDir), vLong = v.dot(w.longDir);
            float jLat = std::clamp(w.jLat - vLat * w.mLat, -w.latCap, w.latCap);
            float jLong;
            if (w.locked && w.lockLat == 1.0f) {
                // A wheel the brake locked skids: its friction opposes the contact's sliding
                // velocity, whichever way the wheel points, so it does not steer.
                const float wantLat = w.jLat - vLat * w.mLat;
                const float wantLong = w.jLong - vLong * w.mLong;
                const float k = FrictionEllipseScale(
                    wantLong, wantLat, std::max(std::min(w.longCap, w.circle), 1e-9f), w.circle);
                jLat = wantLat * k;
                jLong = wantLong * k;
            } else if (w.drive != 0.0f) {
                jLong = w.spinning ? std::copysign(std::min(std::fabs(w.drive), w.spinCap), w.drive)
                                   : w.drive;
                if (traction > 0.0f) {
                    // Traction control cuts the drive to what the lateral grip leaves.
                    const float latUse = std::min(std::fabs(jLat) / w.circle, 1.0f);
                    const float room =
                        w.circle * kLongitudinalGrip * std::sqrt(1.0f - latUse * latUse);
                    const float held =
                        std::copysign(std::min(std::fabs(jLong), 0.99f * room), jLong);
                    jLong = Lerp(jLong, held, traction);
                }
            } else {
                jLong = std::clamp(w.jLong - vLong * w.mLong, -w.longCap, w.longCap);
            }
            // The friction ellipse: the tyre drives and brakes a little harder than it corners.
            const float k =
                FrictionEllipseScale(jLong, jLat, w.circle * kLongitudinalGrip, w.circle);
            if (k < 1.0f) {
                jLat *= k;
                jLong *= k;
                w.state.skidding = true;
            } else if (iter == kSolverIterations - 1) {
                w.state.skidding = w.locked || w.spinning;
            }
            const btVector3 delta = w.latDir * (jLat - w.jLat) + w.longDir * (jLong - w.jLong);
            body.applyImpulse(delta, w.appPoint - body.getCenterOfMassPosition());
            if (w.groundBody) {
                w.groundBody->applyImpulse(-delta,
                                           w.appPoint - w.groundBody->getCenterOfMassPosition());
            }
            w.jLat = jLat;
            w.jLong = jLong;
        }
    }
    for (int i = 0; i < kWheelCount; ++i) {
        WheelData& w = wheels_[i];
        btWheelInfo& info = vehicle_->getWheelInfo(i);
        // Traction control also takes back the share of the drive the tyre could not put down,
        // so that share does not spin the wheel up.
        w.tractionCut = traction * std::max(std::fabs(w.request) - std::fabs(w.jLong), 0.0f);
        info.m_engineForce = dt > 0 ? w.drive / dt : 0.0f;
        info.m_brake = dt > 0 ? w.longCap / dt : 0.0f;
        info.m_skidInfo = w.state.skidding ? 0.5f : 1.0f;
    }
}

void VehicleSim::ApplyAssists(btRigidBody& body, float dt, const btVector3& up,
                              const btVector3& fwd, const btVector3& right) {
    if (GroundedWheels() < 2 || !controls.controlEnabled) return;
    const HandlingPreset& preset = settings_.Preset();
    btVector3 v = body.getLinearVelocity();
    const float vf = v.dot(fwd);
    if (std::fabs(vf) < 3.0f) return;

    // Angular-velocity assistance: damp the yaw rate beyond what the steering asks for. Where the
    // preset leaves power slides to the player, the throttle on a driven rear axle takes part of
    // it away (the slide is held by the player's throttle and counter-steer) and it comes back
    // as the throttle is let go, so a released slide straightens.
    const float rearPower = Sanitize(controls.throttle, 0, 1) * RearDriveShare(params_.drive) *
                            preset.powerSlideFreedom;
    const float angular = params_.steeringAssistAngular * preset.stabilityScale;
    const float wheelbase = params_.front.axleZ - params_.rear.axleZ;
    if (angular > 0.0f) {
        btVector3 w = body.getAngularVelocity();
        const float yaw = w.dot(up);
        const float wanted = vf * std::tan(steerAngle_) / wheelbase;
        const float excess = yaw - std::clamp(yaw, std::min(0.0f, wanted), std::max(0.0f, wanted));
        const float k =
            std::clamp(angular * (1.0f - kPowerYawDampingCut * rearPower) * 8.0f * dt, 0.0f, 1.0f);
        body.setAngularVelocity(w - up * (excess * k));
    }
    // On the power the rest of it only slows a slide that is growing (the body turning faster
    // than its path): it makes a spin catchable, and never resists the car straightening.
    const float speed2 = v.length2();
    if (angular > 0.0f && rearPower > 0.0f && speed2 > 9.0f && lastDt_ > 0.0f) {
        btVector3 w = body.getAngularVelocity();
        const float pathRate = lastVelocity_.cross(v).dot(up) / (speed2 * dt);
        const float growth = w.dot(up) - pathRate;
        if (growth * v.dot(right) < 0.0f) {
            const float k = std::clamp(angular * rearPower * 8.0f * dt, 0.0f, 1.0f);
            body.setAngularVelocity(w - up * (growth * k));
        }
    }

    // The linear-velocity assistance helps the steering (UpdateSteering); it never turns the
    // velocity itself, which would add grip the tyres do not have.
}

void VehicleSim::UpdateWheelPose(btRigidBody& body, int index, float dt) {
    WheelData& w = wheels_[index];
    btWheelInfo& info = vehicle_->getWheelInfo(index);
    const btWheelInfo::RaycastInfo& ri = info.m_raycastInfo;
    const float r = w.setup.radius;
    const float steer = w.steered ? steerAngle_ : 0.0f;
    info.m_steering = steer;
    w.state.steerAngleDeg = steer * kRad2Deg;

    float groundSpeed = 0.0f;
    if (w.state.grounded && !w.locked) {
        const btVector3 v = PointVelocity(body, ri.m_contactPointWS, w.groundBody);
        groundSpeed = v.dot(w.longDir);
        // Drive the tyre could not put down spins the wheel up; it settles back once the tyre
        // grips again.
        const float unused = std::fabs(w.request) - w.tractionCut - std::fabs(w.jLong);
        if (w.request != 0.0f && (w.state.skidding || unused > 0.05f * std::fabs(w.request)) &&
            unused > 0.0f) {
            w.wheelspin += std::copysign(unused * r / kWheelInertia, w.request);
        }
        w.wheelspin *= kSpinSettle;
        // The engine cannot turn the wheel past the red line of the gear it is in.
        const float redLine = params_.maxRpm / Gearbox::kRadPerSecToRpm / gearbox_.Ratio();
        w.wheelspin = std::clamp(w.wheelspin, -redLine, redLine);
        w.spinRate = groundSpeed / r + w.wheelspin;
    } else if (w.locked) {
        if (w.state.grounded) {
            groundSpeed = PointVelocity(body, ri.m_contactPointWS, w.groundBody).dot(w.longDir);
        }
        w.spinRate = 0.0f;
        w.wheelspin = 0.0f;
    } else {
        w.spinRate *= 0.99f;
        w.wheelspin = 0.0f;
    }
    w.state.slipRatio =
        w.state.grounded ? (w.spinRate * r - groundSpeed) / std::max(std::fabs(groundSpeed), 1.0f)
                         : 0.0f;
    w.spin = std::fmod(w.spin + w.spinRate * dt, 2.0f * kPi);
    info.m_rotation = w.spin;
    info.m_deltaRotation = w.spinRate * dt;

    // Centre on the suspension axis; rotation = body, then steer, then camber, then spin.
    const float length = std::clamp(ri.m_suspensionLength, 0.0f, w.setup.suspensionDistance);
    const btVector3 centre = ri.m_hardPointWS + ri.m_wheelDirectionWS * length;
    const float camber = w.setup.camber * kDeg2Rad * (w.left ? 1.0f : -1.0f);
    const btQuaternion rot = body.getOrientation() * AxisAngleBt({0, 1, 0}, steer) *
                             AxisAngleBt({0, 0, 1}, camber) * AxisAngleBt({1, 0, 0}, w.spin);
    info.m_worldTransform.setOrigin(centre);
    info.m_worldTransform.setRotation(rot);
    w.state.position = ToKx(centre);
    w.state.rotation = ToKx(rot);
}

void VehicleSim::UpdateDrift(btRigidBody& body, const btVector3& fwd, const btVector3& right) {
    const btVector3 com = body.getCenterOfMassPosition();
    const btMatrix3x3& basis = body.getCenterOfMassTransform().getBasis();
    const btVector3 rearMid =
        com + basis * btVector3(0, 0, params_.rear.axleZ - params_.centreOfMass.z);
    const btVector3 v = body.getVelocityInLocalPoint(rearMid - com) + body.getGravity() * lastDt_;
    const float along = v.dot(fwd);
    rearSlipDeg_ = std::fabs(along) < 0.5f && std::fabs(v.dot(right)) < 0.5f
                       ? 0.0f
                       : SafeAtanDeg(v.dot(right), along);
    const bool rearOnGround =
        wheels_[kRearLeft].state.grounded || wheels_[kRearRight].state.grounded;
    const float speed = std::fabs(speedKmh_);
    if (!rearOnGround || speed < kDriftMinSpeedKmh) {
        drifting_ = false;
    } else if (drifting_) {
        drifting_ = std::fabs(rearSlipDeg_) >= kDriftOffDeg;
    } else {
        drifting_ = std::fabs(rearSlipDeg_) >= kDriftOnDeg;
    }
}

bool VehicleSim::IsOverturned() const {
    const btRigidBody* body = Chassis();
    return body && IsOverturned(*body);
}

bool VehicleSim::IsOverturned(const btRigidBody& body) {
    const btVector3 worldUp = -body.getGravity().normalized();
    const btVector3 up = body.getCenterOfMassTransform().getBasis().getColumn(1);
    return up.dot(worldUp) < 0.3f;  // tipped past about 70 degrees
}

void VehicleSim::UpdateOverturn(btRigidBody& body, float dt) {
    // Whatever the wheels do (a car on its side can scoot along on them), the delay runs.
    if (IsOverturned(body)) {
        overturnedTime_ += dt;
    } else {
        overturnedTime_ = 0.0f;
    }
    if (options_.autoResetOverturned && overturnedTime_ >= options_.overturnResetDelay) {
        PutBackOnWheels(body);
    }
}

bool VehicleSim::ResetIfOverturned() {
    btRigidBody* body = Chassis();
    if (!body || !IsOverturned(*body)) return false;
    PutBackOnWheels(*body);
    return true;
}

void VehicleSim::PutBackOnWheels(btRigidBody& body) {
    const btVector3 worldUp = -body.getGravity().normalized();
    const btMatrix3x3& basis = body.getCenterOfMassTransform().getBasis();
    btVector3 heading = basis.getColumn(2) - worldUp * basis.getColumn(2).dot(worldUp);
    if (heading.length2() < 1e-4f)
        heading = basis.getColumn(1) - worldUp * basis.getColumn(1).dot(worldUp);
    if (heading.length2() < 1e-4f) heading = btVector3(0, 0, 1);
    heading.normalize();
    // Yaw about the world's up only; Vec3::Forward is +z.
    const float yaw = std::atan2(heading.x(), heading.z());
    const Vec3 lifted = Position() + ToKx(worldUp) * (1.0f + 2.0f * params_.chassisHalfExtents.y);
    Teleport(lifted, Quat::AxisAngle(ToKx(worldUp), yaw));
}

void VehicleSim::EndStep() {
    // What the step found is the world's to free: nothing of it is kept for the next one.
    raycaster_.ForgetCandidates();
    for (int i = 0; i < kWheelCount; ++i) {
        wheels_[i].groundBody = nullptr;
        vehicle_->getWheelInfo(i).m_raycastInfo.m_groundObject = nullptr;
    }
}

}  // namespace kx
