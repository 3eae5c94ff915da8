#pragma once
// The room kinds the lobby writes into the room property "room_game_mode", as the gameplay
// components read them.
#include <string>
#include <string_view>

namespace kx {

class NetworkService;

inline constexpr std::string_view kRoomModeFree = "free";
inline constexpr std::string_view kRoomModeRace = "race";
inline constexpr std::string_view kRoomModeParkour = "parkour";
inline constexpr std::string_view kRoomModeHighway = "highway";
inline constexpr std::string_view kRoomModeNight = "night";
inline constexpr std::string_view kRoomModeDrift = "drift";

/// Open driving: "free", "highway", "night" and "drift" rooms.
inline bool IsFreeStyleRoomMode(std::string_view mode) {
    return mode == kRoomModeFree || mode == kRoomModeHighway || mode == kRoomModeNight ||
           mode == kRoomModeDrift;
}

/// The current room's "room_game_mode"; empty outside a room or when it is not a string.
std::string RoomGameMode(const NetworkService& net);

}  // namespace kx
