#pragma once
// A simple automatic gearbox: ratios spread geometrically so that the top gear reaches the red
// line just past the car's maximum speed, and a torque curve peaking at 60% of the red line.

namespace kx {

struct GearboxParams {
    int gearCount = 5;
    float idleRpm = 900.0f;
    float maxRpm = 7000.0f;
    float maxSpeedKmh = 200.0f;
    float wheelRadius = 0.34f;
};

class Gearbox {
public:
    explicit Gearbox(const GearboxParams& params = {});
    void Configure(const GearboxParams& params);

    /// Picks the gear for the current road speed (m/s, sign = direction) and throttle sign.
    void Update(float forwardSpeed, bool reverse);

    /// Overall ratio (gear × final drive) of the current gear; the reverse gear uses first's.
    float Ratio() const;
    /// Engine speed from the driven wheels' road speed, never under idle.
    float Rpm(float forwardSpeed) const;
    /// Engine torque fraction (0..1) at an engine speed; 0 beyond the red line.
    float TorqueFactor(float rpm) const;

    /// 1.. forward gears, -1 reverse.
    int Gear() const { return gear_; }

private:
    GearboxParams params_;
    float topRatio_ = 1.0f;
    int gear_ = 1;
};

}  // namespace kx
