#pragma once
// The engine and its automatic gearbox: a torque curve over rpm, the car's own gear ratios and
// final drive, shifts that cut the drive for a moment, and a rev limiter.
#include <vector>

#include "core/base/Math.h"
#include "vehicle/sim/CarParams.h"

namespace kx {

struct GearboxParams {
    std::vector<float> ratios{3.5f, 2.1f, 1.45f, 1.1f, 0.87f};  ///< forward gears, first to top
    float finalDrive = 3.7f;
    float idleRpm = 900.0f;
    float maxRpm = 7000.0f;  ///< the rev limiter
    float shiftTime = 0.2f;  ///< s without drive at each shift
    float wheelRadius = 0.34f;
    std::vector<TorquePoint> torqueCurve{{1000, 0.6f}, {4500, 1.0f}, {7000, 0.8f}};
};

class Gearbox {
public:
    /// Up near the red line; down when the lower gear would sit below this share of it.
    static constexpr float kShiftUpShare = 0.95f;
    static constexpr float kShiftDownShare = 0.5f;
    static constexpr float kRadPerSecToRpm = 60.0f / (2.0f * kPi);

    explicit Gearbox(const GearboxParams& params = {});
    void Configure(const GearboxParams& params);

    /// Picks the gear for the driven wheels' road speed (m/s, sign = direction) and whether the
    /// driver asks for reverse; `dt` runs down the torque cut of a shift.
    void Update(float forwardSpeed, bool reverse, float dt);

    /// Overall ratio (gear × final drive) of the current gear; the reverse gear uses first's.
    float Ratio() const;
    /// Engine speed from the driven wheels' road speed, never under idle.
    float Rpm(float forwardSpeed) const;
    /// Engine torque share (of the car's maximum) at an engine speed from the torque curve;
    /// 0 at and beyond the red line, where the limiter cuts the fuel.
    float TorqueFactor(float rpm) const;
    /// True while a shift cuts the drive.
    bool Shifting() const { return shiftLeft_ > 0.0f; }

    /// 1.. forward gears, -1 reverse.
    int Gear() const { return gear_; }
    int GearCount() const { return static_cast<int>(params_.ratios.size()); }

private:
    float GearRatio(int gear) const;
    void ShiftTo(int gear);

    GearboxParams params_;
    int gear_ = 1;
    float shiftLeft_ = 0;
};

}  // namespace kx
