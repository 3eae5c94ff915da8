/*
 * Describes the mission catalogue, checks its tables as they are read, and tracks progress per
 * mode. The stored preference keys decide what is passed and open; the catalogue's
 * lastPassedMissionIndex values are copies that LoadProgress refreshes and StorePassedMission
 * keeps in step. Free has neither key nor table, so it reads as -1 and stores nothing.
 */
#include "missions/MissionData.h"

#include <string>

#include "core/runtime/TypeBuilder.h"

namespace kx {

void MissionModeData::Describe(RecordBuilder<MissionModeData>& record) {
    KX_FIELDS(record, lastPassedMissionIndex, lastMissionIndex, missionStartTimes, missionRewards);
}

namespace {

/// What is wrong with a kind's table, with the path below it; empty when it is sound.
std::string TableFault(const MissionModeData& t) {
    if (t.lastPassedMissionIndex < -1)
        return "/lastPassedMissionIndex: expected -1 (none) or a mission index, found " +
               std::to_string(t.lastPassedMissionIndex);
    if (t.missionRewards.size() != t.missionStartTimes.size())
        return "/missionRewards: " + std::to_string(t.missionRewards.size()) +
               " entries, but missionStartTimes has " + std::to_string(t.missionStartTimes.size()) +
               " (one of each per mission)";
    // Written as !(x > 0) so that NaN is refused too; x <= 0 would be false for NaN and let it
    // through.
    for (size_t i = 0; i < t.missionStartTimes.size(); ++i)
        if (!(t.missionStartTimes[i] > 0))
            return "/missionStartTimes/" + std::to_string(i) +
                   ": a time limit is above 0 seconds, found " +
                   std::to_string(t.missionStartTimes[i]);
    for (size_t i = 0; i < t.missionRewards.size(); ++i)
        if (t.missionRewards[i] < 0)
            return "/missionRewards/" + std::to_string(i) +
                   ": a reward is 0 or more coins, found " + std::to_string(t.missionRewards[i]);
    return "";
}

// The record reads member by member, so the table is checked as a whole once it has been read;
// a refused table leaves the field as it was.
void CheckTable(TypeBuilder<MissionData>& type, std::string_view name,
                MissionModeData MissionData::*table) {
    for (FieldInfo& f : type.Info().fields) {
        if (f.name != name) continue;
        // The old setter is captured before the assignment replaces it, so `inner` is the plain
        // field reader and not this wrapper. The field must already be registered when this runs,
        // since a name that matches none wraps nothing.
        f.set = [inner = f.set, table](void* self, const Json& j, FieldReader& r) {
            MissionData& data = *static_cast<MissionData*>(self);
            // The inner setter writes straight into the member, so a copy is taken first to put
            // back when the whole table fails its check.
            MissionModeData before = data.*table;
            if (!inner(self, j, r)) return false;
            if (std::string fault = TableFault(data.*table); !fault.empty()) {
                data.*table = std::move(before);
                return r.Fail(std::move(fault));
            }
            return true;
        };
    }
}

// Has to cover the same modes as TableOf: StorePassedMission uses a non-null key as proof that the
// table pointer is non-null as well. A new mode with progress needs a case in both.
const PrefKey<int>* ProgressKey(MissionData::GameMode mode) {
    switch (mode) {
        case MissionData::GameMode::TimeCheckpoint:
            return &MissionData::kTCLastPassedMissionKey;
        case MissionData::GameMode::Parking:
            return &MissionData::kParkingLastPassedMissionKey;
        case MissionData::GameMode::Free:
            break;
    }
    return nullptr;
}

}  // namespace

void MissionData::Describe(TypeBuilder<MissionData>& type) {
    KX_FIELDS(type, singlePlayerMode, selectedGameMode, selectedMissionIndex,
              TimeCheckpointMissionData, TCMissions, ParkingMissionData, ParkingMissions,
              DriftingMissionData, DriftingMissions);
    // The upper bound is the largest int, so this only rules out negatives; the index is not
    // compared with the number of missions.
    type.Range("selectedMissionIndex", 0, 2147483647);
    CheckTable(type, "TimeCheckpointMissionData", &MissionData::TimeCheckpointMissionData);
    CheckTable(type, "ParkingMissionData", &MissionData::ParkingMissionData);
    CheckTable(type, "DriftingMissionData", &MissionData::DriftingMissionData);
    KX_STATIC_OPERATIONS(type, LastPassedMission, IsMissionOpen, LoadProgress, StorePassedMission);
}

MissionData* MissionData::Instance(Game& game) {
    return game.LoadAsset<MissionData>(kResourceName);
}

MissionModeData* MissionData::TableOf(GameMode mode) {
    switch (mode) {
        case GameMode::TimeCheckpoint:
            return &TimeCheckpointMissionData;
        case GameMode::Parking:
            return &ParkingMissionData;
        case GameMode::Free:
            break;
    }
    return nullptr;
}

int MissionData::LastPassedMission(Game& game, GameMode mode) {
    const PrefKey<int>* key = ProgressKey(mode);
    return key ? game.Prefs().Get(*key) : -1;
}

bool MissionData::IsMissionOpen(Game& game, GameMode mode, int index) {
    // Mission 0 stays open even when the stored index is below -1; in 64 bits, so a stored
    // index at the int limit still opens what lies below it.
    if (index < 0) return false;
    // With 2 as the last passed index, missions 0 to 3 are open and 4 is closed; with -1 only
    // mission 0 is. The index is not checked against the table's mission count.
    return index == 0 || static_cast<long long>(index) <=
                             static_cast<long long>(LastPassedMission(game, mode)) + 1;
}

void MissionData::LoadProgress(Game& game) {
    MissionData* data = Instance(game);
    if (!data) return;
    // Only the modes that have a progress key are listed, which is why TableOf can be dereferenced
    // without a check.
    for (GameMode mode : {GameMode::TimeCheckpoint, GameMode::Parking})
        data->TableOf(mode)->lastPassedMissionIndex = LastPassedMission(game, mode);
}

bool MissionData::StorePassedMission(Game& game, GameMode mode, int index) {
    const PrefKey<int>* key = ProgressKey(mode);
    // With 4 stored, passing 2 or 4 returns false and passing 5 stores 5. A jump to 7 is stored
    // too, which opens everything up to 8.
    if (!key || index < 0 || index <= game.Prefs().Get(*key)) return false;
    game.Prefs().Set(*key, index);
    // The key is already written by now, so progress is kept and true is returned even when the
    // catalogue cannot be loaded.
    if (MissionData* data = Instance(game)) data->TableOf(mode)->lastPassedMissionIndex = index;
    return true;
}

}  // namespace kx
