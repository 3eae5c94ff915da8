#pragma once
// The camera behind the player's car: it trails the car's heading at a distance and height,
// eases towards that spot (so bumps and turns do not shake the view) and is pulled in front of
// whatever stands between the car and it, so it never looks from inside a wall.
#include <functional>
#include <optional>

#include "core/base/Math.h"

namespace kx {

struct ChaseCameraSettings {
    float distance = 6.5f;    ///< metres behind the car
    float height = 2.3f;      ///< metres above the car's origin
    float lookHeight = 0.9f;  ///< the camera aims this far above the car's origin
    float lookAhead = 2.0f;   ///< and this far ahead of it
    /// 1/s: how fast the camera closes on its spot (about 63% of the gap each 1/sharpness s).
    float positionSharpness = 5.0f;
    float headingSharpness = 4.0f;
    /// A wall keeps the camera this far in front of it, and never closer than minDistance to the
    /// car.
    float wallMargin = 0.3f;
    float minDistance = 1.0f;
};

struct CameraPose {
    Vec3 position{};
    Vec3 target{};
};

class ChaseCamera {
public:
    /// Distance to the first obstacle along a ray (from, unit direction, max length), if any.
    using Obstruction = std::function<std::optional<float>(Vec3, Vec3, float)>;

    explicit ChaseCamera(ChaseCameraSettings settings = {}) : settings_(settings) {}

    /// Follow a car at `carPosition` facing `carForward` for `dt` seconds. The first call (and
    /// the first after Reset) places the camera at once.
    CameraPose Update(Vec3 carPosition, Vec3 carForward, float dt,
                      const Obstruction& obstruction = {});
    /// Forget the trail: the next Update snaps (a new car, a teleport).
    void Reset() { placed_ = false; }
    const ChaseCameraSettings& Settings() const { return settings_; }

private:
    ChaseCameraSettings settings_;
    bool placed_ = false;
    Vec3 heading_{0, 0, 1};  // flat unit heading the camera trails
    Vec3 position_{};
};

}  // namespace kx
