#include "render/ChaseCamera.h"

#include <algorithm>
#include <cmath>

namespace kx {

namespace {
/// The fraction of a gap closed in `dt` at `sharpness`, independent of the frame rate.
float Approach(float sharpness, float dt) {
    return 1.0f - std::exp(-sharpness * std::max(dt, 0.0f));
}
}  // namespace

CameraPose ChaseCamera::Update(Vec3 carPosition, Vec3 carForward, float dt,
                               const Obstruction& obstruction) {
    const ChaseCameraSettings& s = settings_;
    Vec3 flat{carForward.x, 0, carForward.z};
    // A car pointing straight up or down has no heading: keep the last one.
    const bool hasHeading = flat.Length() > 1e-3f;
    if (hasHeading) flat = flat.Normalized();

    if (!placed_) {
        if (hasHeading) heading_ = flat;
    } else if (hasHeading) {
        heading_ = Lerp(heading_, flat, Approach(s.headingSharpness, dt));
        // Turning half round in one step passes through zero: snap rather than divide by it.
        heading_ = heading_.Length() > 1e-3f ? heading_.Normalized() : flat;
    }

    const Vec3 pivot = carPosition + Vec3{0, s.lookHeight, 0};
    const Vec3 wanted = carPosition - heading_ * s.distance + Vec3{0, s.height, 0};
    position_ = placed_ ? Lerp(position_, wanted, Approach(s.positionSharpness, dt)) : wanted;
    placed_ = true;

    Vec3 position = position_;
    if (obstruction) {
        const Vec3 back = position - pivot;
        const float length = back.Length();
        if (length > 1e-4f) {
            const Vec3 dir = back / length;
            if (auto hit = obstruction(pivot, dir, length + s.wallMargin)) {
                const float keep = std::max(*hit - s.wallMargin, s.minDistance);
                if (keep < length) position = pivot + dir * keep;
            }
        }
    }
    // Kept pulled in, the trail resumes from there, not from behind the wall.
    position_ = position;
    return {position, pivot + heading_ * s.lookAhead};
}

}  // namespace kx
