#pragma once
// The profile values the whole game shares: the two balances, coins spent, the selected car, the
// player's name, ownership, and the menu choices the gameplay scene relies on.
#include <string>
#include <string_view>

#include "core/prefs/PrefKey.h"

namespace kx::keys {

/// Coins. Absent on a fresh profile: KX_API reads it with the loaded settings' startCurrency;
/// the default here is a freshly made settings asset's.
inline constexpr PrefKey<int> Currency{"Currency", 10000};
/// Diamonds; absent: the settings' startDiamonds (a fresh asset's is 0).
inline constexpr PrefKey<int> Diamond{"Diamond", 0};
/// Every coin consumed through KX_API, summed; the quest board reads it.
inline constexpr PrefKey<int> SpentCoin{"SpentCoin", 0};
/// Roster index of the car the player drives.
inline constexpr PrefKey<int> SelectedPlayerCarIndex{"SelectedPlayerCarIndex", 0};
/// Absent until the main menu first starts and makes one up.
inline constexpr PrefKey<std::string> Nickname{"Nickname", ""};
inline constexpr PrefKey<float> MasterVolume{"MasterVolume", 1.0f};
/// 1 = drift handling and drift scoring in offline free driving.
inline constexpr PrefKey<int> DriftMode{"DriftMode", 0};
/// 0 = day, any other value = night.
inline constexpr PrefKey<int> GameTime{"GameTime", 0};

/// Ownership is the existence of a key holding 1.
inline constexpr int kOwned = 1;
/// Paints and wheels have a fixed number of ownership keys, N = 0 .. count - 1.
inline constexpr int kPaintKeyCount = 10;
inline constexpr int kWheelKeyCount = 50;

/// The car's ownership key: its object name followed by "Owned".
inline std::string OwnedKey(std::string_view carName) { return std::string(carName) + "Owned"; }
/// "OwnedColor" followed by N in decimal.
inline std::string OwnedColorKey(int n) { return "OwnedColor" + std::to_string(n); }
/// "OwnedWheel" followed by N in decimal.
inline std::string OwnedWheelKey(int n) { return "OwnedWheel" + std::to_string(n); }

}  // namespace kx::keys
