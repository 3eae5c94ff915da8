#pragma once
// The single-player mission catalogue (data/assets/Game Assets/MissionData.json): which missions
// of each kind exist, their time limits and rewards, their layouts, and the mode and mission the
// player chose in the menu. Loaded once and kept for the life of the Game, so the selection
// carries the menu's choice into the gameplay scene; nothing in it is saved (progress is, under
// the keys below).
#include <string_view>
#include <vector>

#include "core/prefs/PrefKey.h"
#include "core/runtime/Describe.h"
#include "core/runtime/NamedRefs.h"

namespace kx {

class Game;

/// One kind's table. The two lists are indexed by mission index, one entry per mission.
struct MissionModeData {
    KX_RECORD(MissionModeData)
    /// Working copy of the kind's progress key: the highest mission index passed, -1 = none.
    int lastPassedMissionIndex = -1;
    /// Data only.
    int lastMissionIndex = 0;
    /// Time limit of each mission, seconds.
    std::vector<float> missionStartTimes;
    /// Coin reward of each mission.
    std::vector<int> missionRewards;

    int MissionCount() const { return static_cast<int>(missionStartTimes.size()); }
};

class MissionData {
    KX_TYPE(MissionData)
    KX_NESTED_ENUM(GameMode, Free, TimeCheckpoint, Parking)

    static constexpr std::string_view kResourceName = "Game Assets/MissionData";
    /// Highest time-checkpoint mission index passed; -1 = none.
    static constexpr PrefKey<int> kTCLastPassedMissionKey{"mission_tc_lastPassedMission", -1};
    /// Highest parking mission index passed; -1 = none.
    static constexpr PrefKey<int> kParkingLastPassedMissionKey{"mission_parking_lastPassedMission",
                                                               -1};

    /// The loaded catalogue; null (reported once) when the file is missing or wrong.
    static MissionData* Instance(Game& game);

    /// The stored progress of a kind (-1 = none; -1 for Free, which has no missions).
    static int LastPassedMission(Game& game, GameMode mode);
    /// Mission `index` of a kind is open when index <= its stored last passed index + 1; mission 0
    /// always is.
    static bool IsMissionOpen(Game& game, GameMode mode, int index);
    /// Copies both stored progress keys into the catalogue's working copies, as the menu does
    /// before it builds its mission buttons.
    static void LoadProgress(Game& game);
    /// Passing mission `index` beyond the stored furthest one stores it and updates the working
    /// copy; true when it did. Replays at or below it change nothing.
    static bool StorePassedMission(Game& game, GameMode mode, int index);

    /// The table of a kind; null for Free.
    MissionModeData* TableOf(GameMode mode);

    /// Cleared by the menu when the player goes online.
    bool singlePlayerMode = true;
    /// The single-player mode the next gameplay scene runs.
    GameMode selectedGameMode = GameMode::Free;
    /// 0-based index of the chosen mission within its kind.
    int selectedMissionIndex = 0;
    MissionModeData TimeCheckpointMissionData;
    /// One checkpoint layout per time-checkpoint mission.
    std::vector<PrefabRef> TCMissions;
    MissionModeData ParkingMissionData;
    /// One parking layout per parking mission.
    std::vector<PrefabRef> ParkingMissions;
    /// Present in the data; no mode uses it.
    MissionModeData DriftingMissionData;
    std::vector<PrefabRef> DriftingMissions;
};

}  // namespace kx
