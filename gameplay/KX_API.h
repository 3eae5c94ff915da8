#pragma once
// The one way coins and diamonds are read and changed. Balances have no copy in memory: every
// read goes to the profile, so a change made in one scene is seen by the next. The API does not
// test the balance (a consume beyond it leaves a negative one); callers that spend test first.
#include <string>
#include <vector>

#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"

namespace kx {

class Game;

class KX_API {
    KX_TYPE(KX_API)
    KX_API() = delete;

    /// Stored "Currency", or the settings' startCurrency when absent.
    static int GetCurrency(Game& game);
    /// Stored "Diamond", or the settings' startDiamonds when absent.
    static int GetDiamond(Game& game);
    /// "Currency" += add, then OnPlayerCoinsChanged.
    static void AddCurrency(Game& game, int add);
    /// "Currency" -= consume and "SpentCoin" += consume, then OnPlayerCoinsChanged.
    static void ConsumeCurrency(Game& game, int consume);
    /// "Diamond" += add, then OnPlayerCoinsChanged.
    static void AddDiamond(Game& game, int add);
    /// "Diamond" -= consume, then OnPlayerCoinsChanged. "SpentCoin" is left alone.
    static void ConsumeDiamond(Game& game, int consume);
    /// The ownership keys ("CoupeOwned") that exist, in roster order.
    static std::vector<std::string> GetUnlockedVehicles(Game& game);
    /// The keys "OwnedColor0" .. "OwnedColor9" that exist, in ascending N.
    static std::vector<std::string> GetUnlockedPaints(Game& game);
    /// The keys "OwnedWheel0" .. "OwnedWheel49" that exist, in ascending N.
    static std::vector<std::string> GetUnlockedWheels(Game& game);

    /// Raised once after every change of either balance made through the API (an amount of 0
    /// included). Only KX_API raises it; anyone may connect.
    static Event<KX_API>& OnPlayerCoinsChanged(Game& game);

private:
    static void StoreBalance(Game& game, std::string_view key, long long value);
};

/// The API's class-wide state in each Game (`game.Get<KX_APIState>()`).
struct KX_APIState {
    Event<KX_API> OnPlayerCoinsChanged;
};

}  // namespace kx
