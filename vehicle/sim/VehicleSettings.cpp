/*
 * Keeps the active handling preset as an index, checked when it is set and looked up in the preset
 * table on each read.
 */
#include "vehicle/sim/VehicleSettings.h"

namespace kx {

VehicleSettings::VehicleSettings() = default;

bool VehicleSettings::ApplyBehaviourPreset(int index, std::string* error) {
    const auto presets = HandlingPresets();
    if (index < 0 || index >= static_cast<int>(presets.size())) {
        if (error) {
            *error = "handling preset " + std::to_string(index) + " does not exist (expected 0.." +
                     std::to_string(presets.size() - 1) + ")";
        }
        return false;
    }
    presetIndex_ = index;
    return true;
}

// Needs no range check: the index starts at 0 and changes only after ApplyBehaviourPreset()
// accepts it.
const HandlingPreset& VehicleSettings::Preset() const { return HandlingPresets()[presetIndex_]; }

}  // namespace kx
