#pragma once
// The profile's touch-driving settings: whether the on-screen controls show and which touch
// mode they drive in. Declared beside the touch modes so that the window and an options menu
// read the same keys.
#include <optional>

#include "core/prefs/PrefKey.h"
#include "vehicle/TouchDriveInput.h"

namespace kx {

/// Show the on-screen driving controls (a desktop has no touch screen to ask for them).
inline constexpr PrefKey<bool> TouchControlsSetting{"kx_TouchControls", false};
/// The options' touch mode: 0 steering buttons, 1 tilt, 2 steering wheel, 3 joystick.
inline constexpr PrefKey<int> ControllerType{"ControllerType", 0};
inline constexpr int kTouchModeCount = 4;

/// The touch mode a stored ControllerType names, or none for a value outside 0..3.
inline std::optional<TouchDriveMode> TouchModeFromControllerType(int stored) {
    constexpr TouchDriveMode kModes[kTouchModeCount] = {
        TouchDriveMode::Buttons, TouchDriveMode::Tilt, TouchDriveMode::SteeringWheel,
        TouchDriveMode::Joystick};
    if (stored < 0 || stored >= kTouchModeCount) return std::nullopt;
    return kModes[stored];
}

}  // namespace kx
