#pragma once
// The menu's plain way into free driving until the full main menu comes: a toggle for drift
// handling, stored under "DriftMode", and a button bound to the carrier's scene load.
#include "core/prefs/PrefKey.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"

namespace kx {

class Toggle;

class KX_FreeDriveMenu final : public Component {
    KX_COMPONENT(KX_FreeDriveMenu, Component)
    /// The menu writes the drift choice the gameplay scene reads (1 = drift handling). The
    /// gameplay layer declares the same key for its reads; both must stay "DriftMode", int, 0.
    static constexpr PrefKey<int> kDriftMode{"DriftMode", 0};

    /// Shows the stored choice when the menu starts.
    Ref<Toggle> driftModeToggle;

    /// Store the drift choice (a toggle's value).
    void SetDriftMode(bool on);
    /// Load the free-driving scene through the PersistentCarrier's loading panel.
    void StartFreeDrive();

    void Start() override;
};

}  // namespace kx
