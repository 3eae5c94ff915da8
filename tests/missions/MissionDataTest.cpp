// The mission catalogue: the shipped tables, the progress keys and the unlock rule, the
// selection that outlives scene loads, and broken tables refused with their path.
#include <gtest/gtest.h>

#include "core/runtime/Operations.h"
#include "core/runtime/SceneManager.h"
#include "missions/MissionData.h"
#include "missions/MissionTypes.h"
#include "tests/missions/DataDir.h"

namespace kx::test {
namespace {

using GameMode = MissionData::GameMode;

// Builds a separate game per call with only the mission types registered. The tests below count on
// it starting with no stored progress and with the catalogue as the data folder has it.
std::unique_ptr<Game> ShippedGame() { return MakeDataGame(ShippedData(), {RegisterMissionTypes}); }

TEST(ShippedMissions, HaveAtLeastThreeOfEachKindWithALimitAndARewardEach) {
    auto g = ShippedGame();
    MissionData* m = MissionData::Instance(*g);
    ASSERT_NE(m, nullptr);
    for (GameMode mode : {GameMode::TimeCheckpoint, GameMode::Parking}) {
        // TableOf returns a pointer because Free has no table, as checked after the loop; both
        // modes listed here have one.
        const MissionModeData& t = *m->TableOf(mode);
        EXPECT_GE(t.MissionCount(), 3);
        // Start times and rewards are parallel lists: entry i of both describes mission i, so one
        // index walks them together.
        EXPECT_EQ(t.missionRewards.size(), t.missionStartTimes.size());
        for (size_t i = 0; i < t.missionStartTimes.size(); ++i) {
            EXPECT_GT(t.missionStartTimes[i], 0);
            EXPECT_GT(t.missionRewards[i], 0);
        }
        // -1 means no mission passed, so the shipped tables must not carry anyone's progress.
        EXPECT_EQ(t.lastPassedMissionIndex, -1);
    }
    EXPECT_EQ(m->TableOf(GameMode::Free), nullptr);
    EXPECT_EQ(m->selectedGameMode, GameMode::Free);
}

TEST(MissionProgress, AFreshProfileOpensOnlyTheFirstMissionOfEachKind) {
    auto g = ShippedGame();
    for (GameMode mode : {GameMode::TimeCheckpoint, GameMode::Parking}) {
        // With -1 as the last passed mission, the highest open index is -1 + 1 = 0.
        EXPECT_EQ(MissionData::LastPassedMission(*g, mode), -1);
        EXPECT_TRUE(MissionData::IsMissionOpen(*g, mode, 0));
        EXPECT_FALSE(MissionData::IsMissionOpen(*g, mode, 1));
    }
    // Asking about progress must not write it: the key is still absent after the queries above.
    EXPECT_FALSE(g->Prefs().HasKey(MissionData::kTCLastPassedMissionKey));
}

// One stored profile and one question about it. Only -2 is skipped when the keys are set; -7 is
// really written, to stand for a stored value no pass could produce.
struct UnlockCase {
    int storedTC;  // -2: absent (-7: a damaged profile)
    int storedParking;
    GameMode mode;
    int index;
    bool open;
};

// An index is open from 0 up to the last passed plus one, counted per mode: a stored 4 opens 5 but
// not 6, and leaves Parking 1 closed.
TEST(MissionProgress, AMissionIsOpenUpToOneBeyondTheLastPassed) {
    // The later rows guard the edges. Index -1 would pass a bare "at most last + 1" test, so a
    // lower bound is needed. A stored -7 has to count as -1, or even mission 0 would close. With
    // 2147483647 stored, last + 1 does not fit in an int, yet that index must be open.
    const UnlockCase cases[] = {
        {4, -2, GameMode::TimeCheckpoint, 0, true},
        {4, -2, GameMode::TimeCheckpoint, 5, true},
        {4, -2, GameMode::TimeCheckpoint, 6, false},
        {4, -2, GameMode::Parking, 0, true},
        {4, -2, GameMode::Parking, 1, false},
        {-2, 1, GameMode::Parking, 2, true},
        {-2, 1, GameMode::Parking, 3, false},
        {-2, 1, GameMode::TimeCheckpoint, 1, false},
        {-2, -2, GameMode::TimeCheckpoint, -1, false},
        {-7, -2, GameMode::TimeCheckpoint, 0, true},
        {-7, -2, GameMode::TimeCheckpoint, 1, false},
        {2147483647, -2, GameMode::TimeCheckpoint, 2147483647, true},
    };
    for (const UnlockCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "tc " << c.storedTC << " parking " << c.storedParking
                                        << " mode " << int(c.mode) << " index " << c.index);
        // A new game for each row keeps the keys of one case out of the next.
        auto g = ShippedGame();
        if (c.storedTC != -2) g->Prefs().Set(MissionData::kTCLastPassedMissionKey, c.storedTC);
        if (c.storedParking != -2)
            g->Prefs().Set(MissionData::kParkingLastPassedMissionKey, c.storedParking);
        EXPECT_EQ(MissionData::IsMissionOpen(*g, c.mode, c.index), c.open);
    }
}

// StorePassedMission returns whether progress moved. When it does, the stored key and the table's
// lastPassedMissionIndex must change together, since both are read.
TEST(MissionProgress, OnlyAPassBeyondTheFurthestMovesTheKeyAndItsWorkingCopy) {
    auto g = ShippedGame();
    MissionData* m = MissionData::Instance(*g);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(MissionData::StorePassedMission(*g, GameMode::TimeCheckpoint, 0));
    EXPECT_EQ(g->Prefs().Find(MissionData::kTCLastPassedMissionKey), 0);
    EXPECT_EQ(m->TimeCheckpointMissionData.lastPassedMissionIndex, 0);
    EXPECT_TRUE(MissionData::IsMissionOpen(*g, GameMode::TimeCheckpoint, 1));

    EXPECT_FALSE(MissionData::StorePassedMission(*g, GameMode::TimeCheckpoint, 0)) << "a replay";
    // Going from 0 to 2 is accepted: the call compares with the furthest pass and does not ask
    // that mission 1 came first. The later pass of 1 must then not pull the key back.
    EXPECT_TRUE(MissionData::StorePassedMission(*g, GameMode::TimeCheckpoint, 2));
    EXPECT_FALSE(MissionData::StorePassedMission(*g, GameMode::TimeCheckpoint, 1));
    EXPECT_EQ(g->Prefs().Find(MissionData::kTCLastPassedMissionKey), 2);
    EXPECT_EQ(m->TimeCheckpointMissionData.lastPassedMissionIndex, 2);

    // Free keeps no progress and -1 is no mission, so both calls are turned down and leave no key
    // behind.
    EXPECT_FALSE(MissionData::StorePassedMission(*g, GameMode::Free, 3));
    EXPECT_FALSE(MissionData::StorePassedMission(*g, GameMode::Parking, -1));
    EXPECT_FALSE(g->Prefs().HasKey(MissionData::kParkingLastPassedMissionKey));
    EXPECT_EQ(m->ParkingMissionData.lastPassedMissionIndex, -1);
}

TEST(MissionProgress, LoadProgressCopiesTheStoredKeysIntoTheTables) {
    auto g = ShippedGame();
    // Writing the key directly goes past StorePassedMission, so it takes LoadProgress to bring the
    // table's copy in line.
    g->Prefs().Set(MissionData::kParkingLastPassedMissionKey, 1);
    MissionData::LoadProgress(*g);
    const MissionData* m = MissionData::Instance(*g);
    EXPECT_EQ(m->ParkingMissionData.lastPassedMissionIndex, 1);
    // A mode without a stored key stays at -1.
    EXPECT_EQ(m->TimeCheckpointMissionData.lastPassedMissionIndex, -1);
}

TEST(MissionSelection, OutlivesSceneLoads) {
    auto g = ShippedGame();
    std::string err;
    ASSERT_TRUE(g->Scenes().LoadSceneFromJson(Json::parse(R"({"objects": []})"), "menu.json", 0,
                                              "Main Menu", err))
        << err;
    MissionData* m = MissionData::Instance(*g);
    // Parking differs from the shipped default of Free, so a catalogue reloaded with the scene
    // would show up as a changed mode.
    m->selectedGameMode = GameMode::Parking;
    m->selectedMissionIndex = 2;
    ASSERT_TRUE(g->Scenes().LoadSceneFromJson(Json::parse(R"({"objects": []})"), "play.json", 1,
                                              "ZI3SinglePlayer", err))
        << err;
    g->Tick(0.02f);
    // The same object must survive, not just equal values, so pointers to the catalogue stay
    // usable across scene loads.
    EXPECT_EQ(MissionData::Instance(*g), m);
    EXPECT_EQ(m->selectedGameMode, GameMode::Parking);
    EXPECT_EQ(m->selectedMissionIndex, 2);
}

TEST(MissionOperations, AreReachedByNameWithTheModeByName) {
    auto g = ShippedGame();
    // Passing TimeCheckpoint 0 opens its mission 1 while Parking 1 stays closed, so the two
    // answers below show which mode was understood.
    g->Prefs().Set(MissionData::kTCLastPassedMissionKey, 0);
    Json result;
    std::string err;
    // Arguments arrive as text; the mode may be given by name or, as in the next call, by number.
    ASSERT_TRUE(CallAction(*g, "MissionData.IsMissionOpen", {{"TimeCheckpoint"}, {"1"}}, nullptr,
                           err, &result))
        << err;
    EXPECT_EQ(result, Json(true));
    ASSERT_TRUE(CallAction(*g, "MissionData.IsMissionOpen", {{"2"}, {"1"}}, nullptr, err, &result))
        << err;
    EXPECT_EQ(result, Json(false)) << "Parking (2) by number";
    // An unknown mode name fails the call itself instead of answering false, and the message
    // counts arguments from 1.
    EXPECT_FALSE(CallAction(*g, "MissionData.IsMissionOpen", {{"Drift"}, {"0"}}, nullptr, err));
    EXPECT_NE(
        err.find("argument 1: expected a GameMode (Free (0), TimeCheckpoint (1), Parking (2))"),
        std::string::npos)
        << err;
    ASSERT_TRUE(
        CallAction(*g, "MissionData.StorePassedMission", {{"Parking"}, {"0"}}, nullptr, err))
        << err;
    EXPECT_EQ(g->Prefs().Find(MissionData::kParkingLastPassedMissionKey), 0);
}

// The error text is what follows the file name in the message: the JSON path of the bad value,
// with list entries counted from 0, then the reason.
struct BrokenCatalogue {
    const char* what;
    const char* json;
    const char* error;
};

TEST(BrokenCatalogues, AreRefusedWithTheFileAndJsonPath) {
    const BrokenCatalogue cases[] = {
        {"a reward short", R"({"ParkingMissionData": {"missionStartTimes": [60, 50],
            "missionRewards": [400]}})",
         "/ParkingMissionData/missionRewards: 1 entries, but missionStartTimes has 2"},
        {"a time limit of zero", R"({"TimeCheckpointMissionData": {"missionStartTimes": [45, 0],
            "missionRewards": [1, 2]}})",
         "/TimeCheckpointMissionData/missionStartTimes/1: a time limit is above 0 seconds"},
        {"a negative reward", R"({"TimeCheckpointMissionData": {"missionStartTimes": [45],
            "missionRewards": [-5]}})",
         "/TimeCheckpointMissionData/missionRewards/0: a reward is 0 or more coins, found -5"},
        {"a progress copy below none", R"({"DriftingMissionData": {"lastPassedMissionIndex": -2}})",
         "/DriftingMissionData/lastPassedMissionIndex: expected -1 (none) or a mission index"},
        {"an unknown mode", R"({"selectedGameMode": "Drift"})",
         "/selectedGameMode: expected a GameMode (Free (0), TimeCheckpoint (1), Parking (2)), "
         "found \"Drift\""},
        {"a mode out of range", R"({"selectedGameMode": 3})",
         "/selectedGameMode: 3 is not a GameMode"},
        {"a negative selection", R"({"selectedMissionIndex": -1})",
         "/selectedMissionIndex: expected 0..2147483647, found -1"},
        {"a misspelt table member", R"({"ParkingMissionData": {"missionRewardz": []}})",
         "/ParkingMissionData/missionRewardz: unknown field of MissionModeData"},
        {"a layout that does not exist", R"({"TCMissions": ["Missions/Nowhere"]})",
         "/TCMissions/0: unknown prefab 'Missions/Nowhere'"},
    };
    for (const BrokenCatalogue& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case reuses the same folder name, so the folder is emptied and rebuilt each time.
        // It is declared before the game so that it is removed after the game is gone. The shipped
        // prefabs are linked in, so the unknown layout fails for its name alone.
        ScratchData data;
        data.WriteAsset("Game Assets/MissionData", c.json);
        auto g = MakeDataGame(data.Dir(), {RegisterMissionTypes});
        std::string err;
        EXPECT_EQ(g->LoadAsset<MissionData>(MissionData::kResourceName, &err), nullptr);
        EXPECT_NE(err.find(data.Dir() + "/assets/Game Assets/MissionData.json: " + c.error),
                  std::string::npos)
            << err;
        // A refused catalogue must not stay behind half filled: Instance gives null.
        EXPECT_EQ(MissionData::Instance(*g), nullptr);
    }
}

}  // namespace
}  // namespace kx::test
