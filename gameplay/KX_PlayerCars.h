#pragma once
// The roster of cars a player can own and drive (data/assets/PlayerCars.json). The index in
// playerCars is the car's roster index ("SelectedPlayerCarIndex").
#include <string_view>
#include <vector>

#include "core/runtime/Describe.h"
#include "gameplay/CarTemplateRef.h"

namespace kx {

class Game;

/// One roster entry.
struct SelectablePlayerCars {
    KX_RECORD(SelectablePlayerCars)
    CarTemplateRef car;
    /// Price in coins.
    int price = 0;
    /// Price in diamonds; non-zero: sold for diamonds only.
    int diamond = 0;

    /// Both prices 0 or less: the main menu marks it owned the first time it shows it.
    bool IsFree() const { return price <= 0 && diamond <= 0; }
    bool IsSoldForDiamonds() const { return diamond != 0; }
    bool IsSoldForCoins() const { return !IsFree() && !IsSoldForDiamonds(); }
};

class KX_PlayerCars {
    KX_TYPE(KX_PlayerCars)
    static constexpr std::string_view kResourceName = "PlayerCars";

    /// The loaded roster; null (reported once) when the file is missing or wrong.
    static KX_PlayerCars* Instance(Game& game);

    std::vector<SelectablePlayerCars> playerCars;
};

}  // namespace kx
