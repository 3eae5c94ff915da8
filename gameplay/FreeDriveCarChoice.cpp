/*
 * Fills a dropdown with the roster's drivable cars and stores the player's pick as a roster index.
 * Start() builds the option names and rosterIndices_ side by side, so option k stands for roster
 * entry rosterIndices_[k]. ChooseCar() uses that table to turn an option back into the stored
 * index.
 */
#include "gameplay/FreeDriveCarChoice.h"

#include <algorithm>
#include <string>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Dropdown.h"
#include "gameplay/KX_PlayerCars.h"
#include "gameplay/ProfileKeys.h"

namespace kx {

void FreeDriveCarChoice::Describe(TypeBuilder<FreeDriveCarChoice>& type) {
    KX_FIELDS(type, dropdown);
    KX_OPERATIONS(type, ChooseCar);
}

void FreeDriveCarChoice::Start() {
    Game& game = GetGame();
    Dropdown* list = dropdown.Get();
    if (!list) {
        game.ReportError("FreeDriveCarChoice on " + Owner().Name() + ": no dropdown to fill");
        return;
    }
    rosterIndices_.clear();
    std::vector<std::string> names;
    if (const KX_PlayerCars* roster = KX_PlayerCars::Instance(game)) {
        for (size_t i = 0; i < roster->playerCars.size(); ++i) {
            const SelectablePlayerCars& entry = roster->playerCars[i];
            const std::string name = entry.car.CarName();
            // Cars that are neither free nor owned are skipped, which makes option and roster
            // numbers differ: with entry 1 locked, entries 0, 2 and 3 become options 0, 1 and 2.
            if (!entry.IsFree() && !game.Prefs().HasKey(keys::OwnedKey(name))) continue;
            rosterIndices_.push_back(int(i));
            names.push_back(name);
        }
    }
    list->SetOptions(std::move(names));
    // The stored choice stays shown when it is drivable; otherwise the first drivable car is
    // both shown and stored, so the scene spawns what the menu shows.
    const int stored = game.Prefs().Get(keys::SelectedPlayerCarIndex);
    const auto it = std::find(rosterIndices_.begin(), rosterIndices_.end(), stored);
    if (it != rosterIndices_.end()) {
        list->SetValueWithoutNotify(int(it - rosterIndices_.begin()));
    } else if (!rosterIndices_.empty()) {
        list->SetValueWithoutNotify(0);
        game.Prefs().Set(keys::SelectedPlayerCarIndex, rosterIndices_.front());
    }
    // Connected last, after the shown value is settled, so filling the list does not run
    // ChooseCar().
    list->onValueChanged.Connect(this, &FreeDriveCarChoice::ChooseCar);
}

void FreeDriveCarChoice::ChooseCar(int option) {
    if (option < 0 || option >= int(rosterIndices_.size())) {
        GetGame().ReportError("FreeDriveCarChoice: no car at option " + std::to_string(option) +
                              " of " + std::to_string(rosterIndices_.size()));
        return;
    }
    GetGame().Prefs().Set(keys::SelectedPlayerCarIndex, rosterIndices_[size_t(option)]);
}

}  // namespace kx
