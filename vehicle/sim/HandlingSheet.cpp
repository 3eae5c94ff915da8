#include "vehicle/sim/HandlingSheet.h"

#include <algorithm>
#include <cmath>

#include "core/physics/BulletConvert.h"

namespace kx {
namespace {

constexpr float kGroundHalf = 600.0f;
constexpr float kTile = 100.0f;
constexpr float kRecentre = 400.0f;  // beyond this the car is moved back by whole tiles

float RestHeight(const CarParams& s) {
    const WheelSetup& w = s.front.wheel;
    return w.radius + w.suspensionDistance * (1.0f - w.targetPosition) - s.front.mountHeight;
}

Vec3 Planar(Vec3 v) { return {v.x, 0.0f, v.z}; }

// Full throttle on a straight line until `kmh`; false when it is not reached within `limit` s.
bool FullThrottleTo(TestTrack& track, float kmh, float limit) {
    VehicleSim* car = track.Car();
    car->controls = {};
    car->controls.throttle = 1.0f;
    for (float t = 0; car->SpeedKmh() < kmh; t += TestTrack::kDt) {
        if (t > limit) return false;
        track.Step();
    }
    return true;
}

// Full right lock with the handbrake pulled, at `throttle`: for `steps` steps, and on as a
// driver would until the rear is out (the car reads isDrifting), for at most a second.
void HandbrakeKick(TestTrack& track, int steps, float throttle) {
    VehicleSim* car = track.Car();
    const int most = static_cast<int>(1.0f / TestTrack::kDt);
    for (int i = 0; i < most && (i < steps || !car->IsDrifting()); ++i) {
        car->controls = {};
        car->controls.throttle = throttle;
        car->controls.steer = 1.0f;
        car->controls.handbrake = 1.0f;
        track.Step();
    }
}

}  // namespace

TestTrack::TestTrack(const CarParams& params, int preset, std::string& error,
                     VehicleOptions options) {
    world_.AddTiledGround({0, 0, 0}, kGroundHalf, kTile);
    if (!settings_.ApplyBehaviourPreset(preset, &error)) return;
    if (!ValidateCarParams(params, error)) return;
    chassis_ = std::make_unique<ChassisBody>(world_.World(), params,
                                             Vec3{0, RestHeight(params) + 0.02f, 0});
    car_ = VehicleSim::Create(world_.World(), chassis_->Body(), params, settings_, error, options);
    // Let the suspension settle before any run.
    for (int i = 0; car_ && i < 25; ++i) Step();
}

void TestTrack::Step() {
    world_.Step(kDt);
    const Vec3 v = Planar(car_->Velocity());
    const float speed2 = Dot(v, v);
    // Positive when the velocity turns towards the right (x right, y up, z forward).
    pathRate_ = speed2 > 0.25f ? Cross(lastVelocity_, v).y / (speed2 * kDt) : 0.0f;
    pathLateral_ = pathRate_ * std::sqrt(speed2);
    lastVelocity_ = v;

    btRigidBody& body = chassis_->Body();
    btTransform xf = body.getWorldTransform();
    btVector3 p = xf.getOrigin();
    Vec3 move;
    if (std::fabs(p.x()) > kRecentre) move.x = -std::copysign(2.0f * kTile, p.x());
    if (std::fabs(p.z()) > kRecentre) move.z = -std::copysign(2.0f * kTile, p.z());
    if (move.x != 0.0f || move.z != 0.0f) {
        xf.setOrigin(p + ToBt(move));
        body.setWorldTransform(xf);
        body.setInterpolationWorldTransform(xf);
        body.getMotionState()->setWorldTransform(xf);
        shift_ = shift_ + move;
    }
}

float SheetTimeToSpeed(const CarParams& params, int preset, float fromKmh, float toKmh,
                       float limit) {
    std::string error;
    TestTrack track(params, preset, error);
    VehicleSim* car = track.Car();
    if (!car) return -1.0f;
    car->controls = {};
    car->controls.throttle = 1.0f;
    float start = fromKmh <= 0.0f ? 0.0f : -1.0f;
    for (float t = 0; t < limit; t += TestTrack::kDt) {
        track.Step();
        const float kmh = car->SpeedKmh();
        if (start < 0.0f && kmh >= fromKmh) start = t;
        if (start >= 0.0f && kmh >= toKmh)
            return t - start + (fromKmh <= 0.0f ? TestTrack::kDt : 0);
    }
    return -1.0f;
}

float SheetStoppingDistance(const CarParams& params, int preset, float fromKmh) {
    std::string error;
    TestTrack track(params, preset, error);
    VehicleSim* car = track.Car();
    if (!car || !FullThrottleTo(track, fromKmh, 60.0f)) return -1.0f;
    car->controls = {};
    car->controls.brake = 1.0f;
    const Vec3 from = car->Position() - track.Shift();
    for (float t = 0; t < 30.0f && car->SpeedKmh() > 0.5f; t += TestTrack::kDt) track.Step();
    return (Planar(car->Position() - track.Shift() - from)).Length();
}

float SheetTopSpeed(const CarParams& params, int preset, float seconds) {
    std::string error;
    TestTrack track(params, preset, error);
    VehicleSim* car = track.Car();
    if (!car) return -1.0f;
    car->controls = {};
    car->controls.throttle = 1.0f;
    float top = 0;
    for (float t = 0; t < seconds; t += TestTrack::kDt) {
        track.Step();
        top = std::max(top, car->SpeedKmh());
    }
    return top;
}

float SheetSteadyLateralG(const CarParams& params, int preset, float radius) {
    std::string error;
    TestTrack track(params, preset, error);
    VehicleSim* car = track.Car();
    if (!car) return -1.0f;
    // A right-hand circle through the start, centre to the car's right.
    const Vec3 centre{radius, 0, 0};
    const Vec3 up{0, 1, 0};
    float best = 0, windowSum = 0, offLine = 0;
    int windowSteps = 0;
    const int window = static_cast<int>(1.0f / TestTrack::kDt);
    for (float t = 0; t < 120.0f; t += TestTrack::kDt) {
        const Vec3 p = Planar(car->Position() - track.Shift());
        const Vec3 fromCentre = p - centre;
        const float r = fromCentre.Length();
        const Vec3 u = fromCentre * (1.0f / std::max(r, 1e-3f));
        const Vec3 tangent = Cross(up, u);
        const float kmh = car->SpeedKmh();
        // Pure pursuit on a point of the circle a little ahead.
        const float ahead = std::max(6.0f, 0.5f * kmh / 3.6f) / radius;
        const Vec3 target = centre + (u * std::cos(ahead) + tangent * std::sin(ahead)) * radius;
        const Vec3 fwd = Planar(car->Rotation() * Vec3::Forward());
        const Vec3 right = Planar(car->Rotation() * Vec3::Right());
        const Vec3 d = target - p;
        const float err = std::atan2(Dot(d, right), Dot(d, fwd));
        const float wanted = 8.0f + t * 1.0f;  // km/h, a slow ramp
        car->controls = {};
        car->controls.steer = std::clamp(err * 5.0f, -1.0f, 1.0f);
        car->controls.throttle = std::clamp((wanted - kmh) * 0.15f, 0.0f, 1.0f);
        track.Step();
        const bool onLine = std::fabs(r - radius) < 2.0f;
        offLine = onLine ? 0.0f : offLine + TestTrack::kDt;
        if (t > 2.0f && offLine > 1.5f) break;  // the car can no longer hold the line
        if (onLine) {
            windowSum += track.PathLateralAccel();
            if (++windowSteps == window) {
                best = std::max(best, windowSum / static_cast<float>(window));
                windowSum = 0;
                windowSteps = 0;
            }
        } else {
            windowSum = 0;
            windowSteps = 0;
        }
    }
    return best / 9.81f;
}

SlideRun SheetPowerSlide(const CarParams& params, int preset, float throttle, float seconds,
                         bool steerLoop) {
    SlideRun run;
    std::string error;
    TestTrack track(params, preset, error);
    VehicleSim* car = track.Car();
    if (!car || !FullThrottleTo(track, 60.0f, 30.0f)) return run;
    HandbrakeKick(track, 25, 0.0f);
    float steerBase = 0.3f, sum = 0;
    int counted = 0;
    bool sliding = true;
    const int steps = static_cast<int>(seconds / TestTrack::kDt);
    const int countFrom = steps - static_cast<int>(2.0f / TestTrack::kDt);
    for (int i = 0; i < steps; ++i) {
        car->controls = {};
        car->controls.throttle = throttle;
        if (steerLoop) {
            // Steer to keep the path turning as on a 30 m circle.
            const float speed = Planar(car->Velocity()).Length();
            const float err = speed / 30.0f - track.PathTurnRate();
            steerBase = std::clamp(steerBase + 1.5f * err * TestTrack::kDt, -1.0f, 1.0f);
            car->controls.steer = std::clamp(steerBase + 1.0f * err, -1.0f, 1.0f);
        }
        track.Step();
        const float slip = std::fabs(car->RearSlipAngleDeg());
        // The rear slip angle reads at most 90 degrees; a spin shows as the heading turned more
        // than 100 degrees away from where the car is going.
        const Vec3 heading = Planar(car->Rotation() * Vec3::Forward());
        const Vec3 going = Planar(car->Velocity());
        const float across = heading.Length() * going.Length();
        run.spun |= across > 1e-3f && Dot(heading, going) / across < std::cos(100.0f * kDeg2Rad);
        sliding = sliding && car->IsDrifting();
        if (sliding) run.heldSeconds += TestTrack::kDt;
        if (i >= countFrom) {
            sum += slip;
            ++counted;
        }
    }
    run.meanSlipDeg = counted ? sum / static_cast<float>(counted) : 0.0f;
    run.endSpeedKmh = car->SpeedKmh();
    return run;
}

namespace {

// One slalom run at a steady `kmh`: the seconds from the first cone's line to the last's, or
// negative when the car strayed more than 1 m from the line.
float SlalomRun(const CarParams& params, int preset, float kmh, float spacing, int cones,
                float offset) {
    std::string error;
    TestTrack track(params, preset, error);
    VehicleSim* car = track.Car();
    if (!car || !FullThrottleTo(track, kmh, 40.0f)) return -1.0f;
    const float startZ = (car->Position() - track.Shift()).z;
    const float length = spacing * static_cast<float>(cones);
    const auto lineX = [&](float z) {
        return offset * std::sin(kPi * (z - startZ) / spacing - 0.5f * kPi) + offset;
    };
    float integral = 0;
    for (float t = 0; t < 60.0f; t += TestTrack::kDt) {
        const Vec3 p = Planar(car->Position() - track.Shift());
        if (p.z - startZ >= length) return t;
        // Before the first cone the line eases in from the straight, so the entry is fair.
        if (std::fabs(p.x - lineX(p.z)) > 1.0f && p.z - startZ > 0.5f * spacing) return -1.0f;
        const float speed = Planar(car->Velocity()).Length();
        const float ahead = std::max(5.0f, 0.45f * speed);
        const Vec3 target{lineX(p.z + ahead), 0, p.z + ahead};
        const Vec3 fwd = Planar(car->Rotation() * Vec3::Forward());
        const Vec3 right = Planar(car->Rotation() * Vec3::Right());
        const Vec3 d = target - p;
        const float err = std::atan2(Dot(d, right), Dot(d, fwd));
        const float speedErr = kmh - car->SpeedKmh();
        integral = std::clamp(integral + speedErr * TestTrack::kDt, -20.0f, 20.0f);
        const float pedal = 0.2f * speedErr + 0.05f * integral;
        car->controls = {};
        car->controls.steer = std::clamp(err * 4.0f, -1.0f, 1.0f);
        car->controls.throttle = std::clamp(pedal, 0.0f, 1.0f);
        car->controls.brake = std::clamp(-pedal, 0.0f, 1.0f);
        track.Step();
    }
    return -1.0f;
}

// The 60 km/h kick to the right that starts each held drift.
VehicleSim* KickIntoSlide(TestTrack& track) {
    VehicleSim* car = track.Car();
    if (!car || !FullThrottleTo(track, 60.0f, 30.0f)) return nullptr;
    HandbrakeKick(track, 20, 1.0f);
    return car;
}

}  // namespace

float SheetSlalomTime(const CarParams& params, int preset, float spacing, int cones, float offset) {
    float lo = 30.0f, hi = 130.0f, best = SlalomRun(params, preset, lo, spacing, cones, offset);
    if (best < 0.0f) return -1.0f;
    for (int i = 0; i < 7; ++i) {
        const float mid = 0.5f * (lo + hi);
        const float t = SlalomRun(params, preset, mid, spacing, cones, offset);
        if (t >= 0.0f) {
            lo = mid;
            best = t;
        } else {
            hi = mid;
        }
    }
    return best;
}

HeldDrift SheetHeldDrift(const CarParams& params, int preset, float limit) {
    HeldDrift out;
    const int steps = static_cast<int>(limit / TestTrack::kDt);
    enum class Driver { kFixed, kDriven, kNoCounterSteer };
    for (Driver who : {Driver::kFixed, Driver::kDriven, Driver::kNoCounterSteer}) {
        const bool driven = who != Driver::kFixed;
        std::string error;
        TestTrack track(params, preset, error);
        VehicleSim* car = KickIntoSlide(track);
        if (!car) return out;
        float held = 0, steerSum = 0, lastSlip = std::fabs(car->RearSlipAngleDeg());
        for (int i = 0; i < steps; ++i) {
            car->controls = {};
            car->controls.throttle = 1.0f;
            car->controls.steer = -0.2f;
            if (driven) {
                // The wheel follows the slide (counter-steer in step with the rear slip), with
                // more when the slip passes the target or grows fast and less when it fades; the
                // throttle sets the angle, and the speed is kept up as well.
                const float slip = std::fabs(car->RearSlipAngleDeg());
                const float e = (slip - 35.0f) / 35.0f;
                const float growth = (slip - lastSlip) / TestTrack::kDt / 35.0f;
                lastSlip = slip;
                car->controls.steer =
                    std::clamp(-0.6f * slip / 35.0f - 0.8f * e - 0.3f * growth,
                               who == Driver::kNoCounterSteer ? 0.0f : -1.0f, 1.0f);
                car->controls.throttle =
                    std::clamp(0.8f - 2.0f * e + 0.05f * (35.0f - car->SpeedKmh()), 0.2f, 1.0f);
            }
            track.Step();
            const bool sliding = car->IsDrifting() && car->SpeedKmh() >= 25.0f;
            // The slide builds up for a moment after the kick; once it has, it ends for good.
            if (!sliding && (held > 0.0f || i * TestTrack::kDt > 1.0f)) break;
            if (!sliding) continue;
            held += TestTrack::kDt;
            steerSum += car->controls.steer;
        }
        if (who == Driver::kDriven) {
            out.drivenSeconds = held;
            out.drivenSteer = held > 0.0f ? steerSum * TestTrack::kDt / held : 0.0f;
        } else if (who == Driver::kNoCounterSteer) {
            out.noCounterSteerSeconds = held;
        } else {
            out.fixedSeconds = held;
        }
    }
    return out;
}

}  // namespace kx