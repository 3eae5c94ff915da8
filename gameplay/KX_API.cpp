/*
 * Reads and changes the coin and diamond balances in the profile and lists the unlock keys it
 * holds. Changes follow one path: read the balance through its getter, store the new one through
 * StoreBalance(), then raise OnPlayerCoinsChanged. The event lives in the Game's KX_APIState, so
 * listeners are not tied to a scene object.
 */
#include "gameplay/KX_API.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/runtime/TypeBuilder.h"
#include "gameplay/KX_PlayerCars.h"
#include "gameplay/KX_Settings.h"
#include "gameplay/ProfileKeys.h"

namespace kx {

void KX_API::Describe(TypeBuilder<KX_API>& type) {
    KX_STATIC_OPERATIONS(type, GetCurrency, GetDiamond, AddCurrency, ConsumeCurrency, AddDiamond,
                         ConsumeDiamond, GetUnlockedVehicles, GetUnlockedPaints, GetUnlockedWheels);
    // The event is class-wide, held by the Game rather than by a member, so it is listed here.
    type.Info().events.push_back(EventInfo{"OnPlayerCoinsChanged", {}});
}

Event<KX_API>& KX_API::OnPlayerCoinsChanged(Game& game) {
    return game.Get<KX_APIState>().OnPlayerCoinsChanged;
}

int KX_API::GetCurrency(Game& game) {
    // Without a settings asset (its load failure is reported once) a fresh asset's start value.
    const KX_Settings* settings = KX_Settings::Instance(game);
    const int start = settings ? settings->startCurrency : keys::Currency.defaultValue;
    // The start value is returned but not written. It reaches the profile with the first change: a
    // start of 1000 and an add of 50 store 1050.
    return game.Prefs().Get<int>(keys::Currency.name, start);
}

int KX_API::GetDiamond(Game& game) {
    const KX_Settings* settings = KX_Settings::Instance(game);
    const int start = settings ? settings->startDiamonds : keys::Diamond.defaultValue;
    return game.Prefs().Get<int>(keys::Diamond.name, start);
}

// Sums are taken in 64 bits and kept within an int, so a balance near the limit stays there
// instead of wrapping to the other sign.
void KX_API::StoreBalance(Game& game, std::string_view key, long long value) {
    // With a balance of 2147483600, adding 100 stores 2147483647. The clamp comes before the cast,
    // so the cast always fits.
    const long long lo = std::numeric_limits<int>::min();
    const long long hi = std::numeric_limits<int>::max();
    game.Prefs().Set<int>(key, static_cast<int>(std::clamp(value, lo, hi)));
}

void KX_API::AddCurrency(Game& game, int add) {
    StoreBalance(game, keys::Currency.name, static_cast<long long>(add) + GetCurrency(game));
    OnPlayerCoinsChanged(game).Raise();
}

void KX_API::ConsumeCurrency(Game& game, int consume) {
    // Both stores come before the event, so a listener that reads the balance and the spent total
    // sees the two in step.
    StoreBalance(game, keys::Currency.name, static_cast<long long>(GetCurrency(game)) - consume);
    StoreBalance(game, keys::SpentCoin.name,
                 static_cast<long long>(game.Prefs().Get(keys::SpentCoin)) + consume);
    OnPlayerCoinsChanged(game).Raise();
}

void KX_API::AddDiamond(Game& game, int add) {
    StoreBalance(game, keys::Diamond.name, static_cast<long long>(add) + GetDiamond(game));
    OnPlayerCoinsChanged(game).Raise();
}

void KX_API::ConsumeDiamond(Game& game, int consume) {
    StoreBalance(game, keys::Diamond.name, static_cast<long long>(GetDiamond(game)) - consume);
    OnPlayerCoinsChanged(game).Raise();
}

// Lists stored keys, not drivable cars: a free car without an ownership key is left out, although
// FreeDriveCarChoice offers it. Without a roster the list is empty.
std::vector<std::string> KX_API::GetUnlockedVehicles(Game& game) {
    std::vector<std::string> out;
    const KX_PlayerCars* roster = KX_PlayerCars::Instance(game);
    if (!roster) return out;
    for (const SelectablePlayerCars& entry : roster->playerCars) {
        std::string key = keys::OwnedKey(entry.car.CarName());
        if (game.Prefs().HasKey(key)) out.push_back(std::move(key));
    }
    return out;
}

// Walks the fixed range of key numbers, so gaps are fine: with keys 0 and 3 stored, those two are
// returned in that order.
std::vector<std::string> KX_API::GetUnlockedPaints(Game& game) {
    std::vector<std::string> out;
    for (int n = 0; n < keys::kPaintKeyCount; ++n)
        if (std::string key = keys::OwnedColorKey(n); game.Prefs().HasKey(key))
            out.push_back(std::move(key));
    return out;
}

std::vector<std::string> KX_API::GetUnlockedWheels(Game& game) {
    std::vector<std::string> out;
    for (int n = 0; n < keys::kWheelKeyCount; ++n)
        if (std::string key = keys::OwnedWheelKey(n); game.Prefs().HasKey(key))
            out.push_back(std::move(key));
    return out;
}

}  // namespace kx
