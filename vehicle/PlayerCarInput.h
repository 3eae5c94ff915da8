#pragma once
// Drives the player vehicle from the keyboard (W/A/S/D or the arrows, Space for the handbrake),
// the automation driver's held driving input and the touch modes the window reports.
#include "core/input/CarInput.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "vehicle/TouchDriveInput.h"

namespace kx {

/// The touch driving controls as the window reports them each frame (per game). Keys and the
/// driver's held `drive` values come from the game's Input.
struct TouchDriveFeed {
    TouchDriveInput touch;
    /// The touch frame counts only while the touch controls are shown.
    bool touchActive = false;
};

class PlayerCarInput : public Component {
    KX_COMPONENT(PlayerCarInput, Component)
    /// What the sources together ask for this frame (also what the car was given).
    CarInput Read() const;
    void Update() override;
    void OnDisable() override;
};

}  // namespace kx
