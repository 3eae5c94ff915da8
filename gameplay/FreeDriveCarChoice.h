#pragma once
// The menu's plain car choice until the garage comes: a dropdown of the roster's cars the player
// may drive (free ones and owned ones), written to "SelectedPlayerCarIndex".
#include <vector>

#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"

namespace kx {

class Dropdown;

class FreeDriveCarChoice final : public Component {
    KX_COMPONENT(FreeDriveCarChoice, Component)

    /// Filled with the drivable cars' names when the menu starts.
    Ref<Dropdown> dropdown;

    /// Select the car shown at `option` of the dropdown; an option outside the list is refused.
    void ChooseCar(int option);
    /// The roster indices behind the dropdown's options, in order.
    const std::vector<int>& RosterIndices() const { return rosterIndices_; }

    void Start() override;

private:
    std::vector<int> rosterIndices_;
};

}  // namespace kx
