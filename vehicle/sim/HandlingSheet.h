#pragma once
// A fixed test sheet that drives one car alone on flat tarmac and measures how it handles, the
// way a road test would: the handling report prints it for every car and the tests hold the cars
// to it. Every run starts from the same state, so its figures repeat exactly.
#include <memory>

#include "core/base/Math.h"
#include "vehicle/sim/CarParams.h"
#include "vehicle/sim/ChassisBody.h"
#include "vehicle/sim/SimWorld.h"
#include "vehicle/sim/VehicleSettings.h"
#include "vehicle/sim/VehicleSim.h"

namespace kx {

/// One car on a flat tiled ground under a handling preset, stepped at the game's 0.02 s.
class TestTrack {
public:
    static constexpr float kDt = 0.02f;
    /// The car rests at the origin heading +z. Returns a track without a car (Car() null) when
    /// the car values are unusable; the reason is in `error`.
    TestTrack(const CarParams& params, int preset, std::string& error, VehicleOptions options = {});
    VehicleSim* Car() { return car_.get(); }
    /// One world step; a car far from the origin is moved back by whole tiles with its motion
    /// kept, so long runs stay on the ground.
    void Step();
    /// Lateral acceleration of the body's path over the last step, m/s², positive to the right.
    float PathLateralAccel() const { return pathLateral_; }
    /// Rate at which the velocity turns, rad/s, positive to the right.
    float PathTurnRate() const { return pathRate_; }
    /// What Step() moved the car by in total, to follow fixed points on the ground.
    Vec3 Shift() const { return shift_; }
    SimWorld& World() { return world_; }

private:
    SimWorld world_;
    VehicleSettings settings_;
    std::unique_ptr<ChassisBody> chassis_;
    std::unique_ptr<VehicleSim> car_;
    Vec3 lastVelocity_;
    Vec3 shift_;
    float pathLateral_ = 0, pathRate_ = 0;
};

/// Seconds of full throttle from `fromKmh` (0: from rest) to `toKmh`; negative when not reached
/// within `limit` seconds.
float SheetTimeToSpeed(const CarParams& params, int preset, float fromKmh, float toKmh,
                       float limit = 40.0f);
/// Metres from `fromKmh` to rest under full brake on a straight line.
float SheetStoppingDistance(const CarParams& params, int preset, float fromKmh);
/// Highest speed in `seconds` of full throttle from rest, km/h.
float SheetTopSpeed(const CarParams& params, int preset, float seconds = 60.0f);
/// The highest lateral acceleration, in g, held for a second on a circle of `radius` m by a
/// driver who raises the speed slowly and steers to stay on the line.
float SheetSteadyLateralG(const CarParams& params, int preset, float radius = 40.0f);

struct SlideRun {
    float meanSlipDeg = 0;  ///< mean |rear slip angle| over the last two seconds
    float heldSeconds = 0;  ///< how long the slide lasted (isDrifting) after the kick
    float endSpeedKmh = 0;  ///< speed at the end
    bool spun = false;      ///< the heading turned more than 100 degrees from the path
};
/// At 60 km/h a slide is kicked off with full lock and the handbrake for 0.5 s; then the driver
/// holds `throttle` for `seconds` and steers to keep the path on a 30 m circle (counter-steering
/// as needed), or, with `steerLoop` false, lets go of the wheel (steer 0).
SlideRun SheetPowerSlide(const CarParams& params, int preset, float throttle, float seconds = 4.0f,
                         bool steerLoop = true);

/// Seconds through a slalom of `cones` cones `spacing` m apart, passed at ±`offset` m, at the
/// highest steady speed at which a pursuit driver stays within 1 m of the line (searched between
/// 30 and 130 km/h); negative when even 30 km/h does not make it.
float SheetSlalomTime(const CarParams& params, int preset, float spacing = 18.0f, int cones = 7,
                      float offset = 1.5f);

struct HeldDrift {
    float fixedSeconds = 0;   ///< with throttle 1 and the wheel held at -0.2 after the kick
    float drivenSeconds = 0;  ///< with a driver who works the wheel and the throttle
    float drivenSteer = 0;    ///< that driver's mean steering input while the slide lasted
    /// The same driver kept from counter-steering: the wheel never turns out of the turn.
    float noCounterSteerSeconds = 0;
};
/// At 60 km/h a slide is kicked off to the right with full lock and the handbrake for 0.4 s; then
/// how long it lasts above 25 km/h (up to `limit` s) with fixed inputs, with a driver who
/// counter-steers and works the throttle to hold 35 degrees of rear slip, and with that driver
/// kept from counter-steering.
HeldDrift SheetHeldDrift(const CarParams& params, int preset, float limit = 10.0f);

}  // namespace kx
