#pragma once
// Vehicle settings shared by every car of one game: the active handling preset. One object per
// game (never a global), handed to each VehicleSim by reference.
#include <string>

#include "vehicle/sim/HandlingPreset.h"

namespace kx {

class VehicleSettings {
public:
    /// Starts with preset 0 (default).
    VehicleSettings();

    /// Switches every car of this game to preset `index` (0..6). An unknown index leaves the
    /// current preset in place and returns false with the reason in `error`.
    bool ApplyBehaviourPreset(int index, std::string* error = nullptr);

    int PresetIndex() const { return presetIndex_; }
    const HandlingPreset& Preset() const;

private:
    int presetIndex_ = 0;
};

}  // namespace kx
