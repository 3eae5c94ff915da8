#pragma once
// Drives the player vehicle from the keyboard (W/A/S/D or the arrows, Space for the handbrake),
// the automation driver's held driving input and the touch modes the window reports.
#include <set>
#include <string>
#include <string_view>

#include "core/Component.h"
#include "vehicle/CarInput.h"
#include "vehicle/TouchDriveInput.h"

namespace kx {

/// Per-game driving input as the window and the automation driver report it: held keys by name
/// ("W", "LeftArrow", "Space"), the driver's held `drive` values and the touch frame.
class DriveInputFeed {
public:
    struct Driving {
        float throttle = 0, steer = 0, brake = 0, handbrake = 0;
    };
    void SetKey(std::string_view name, bool down);
    bool GetKey(std::string_view name) const { return held_.count(std::string(name)) != 0; }
    Driving driving;
    TouchDriveInput touch;
    /// The touch frame counts only while the touch controls are shown.
    bool touchActive = false;

private:
    std::set<std::string, std::less<>> held_;
};

class PlayerCarInput : public Component {
public:
    /// What the sources together ask for this frame (also what the car was given).
    CarInput Read() const;
    void Update() override;
    void OnDisable() override;
};

}  // namespace kx
