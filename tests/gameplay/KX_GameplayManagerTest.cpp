// The gameplay manager's offline runs on a small test scene: the mission start with its banner,
// the start routines by name, the handling-mode button, the night lights, the minimap marker on
// the spawned car, and the parkour retry with its respawn.
#include <gtest/gtest.h>

#include <fstream>

#include "core/audio/AudioTypes.h"
#include "core/graphics/GraphicsTypes.h"
#include "core/graphics/Light.h"
#include "core/locale/Localization.h"
#include "core/network/NetworkTypes.h"
#include "core/network/NetworkView.h"
#include "core/runtime/Operations.h"
#include "core/runtime/SceneManager.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsContacts.h"
#include "core/scenephysics/PhysicsTypes.h"
#include "core/ui/Button.h"
#include "core/ui/UiTypes.h"
#include "gameplay/GameplayTypes.h"
#include "gameplay/KX_GameplayManager.h"
#include "gameplay/KX_PlayerCars.h"
#include "gameplay/KX_PlayerManager.h"
#include "gameplay/NavigatorPlayer.h"
#include "gameplay/Parkour.h"
#include "missions/MissionTypes.h"
#include "tests/missions/DataDir.h"
#include "vehicle/CarController.h"
#include "vehicle/VehicleTypes.h"

namespace kx::test {
namespace {

// One 60 Hz frame in seconds. Step moves the game on in these slices, so the timed checks below
// stay about 0.1 s clear of the moment they bracket, such as 2.9 s and 3.1 s around a three second
// wait.
constexpr float kDt = 1.0f / 60;

// The scene JSON names its components by type string, so the modules that register those types
// have to be handed to each game built here.
Modules AllModules() {
    return {RegisterPhysicsTypes, RegisterAudioTypes,    RegisterUiTypes,
            RegisterNetworkTypes, RegisterGraphicsTypes, RegisterVehicleTypes,
            RegisterMissionTypes, RegisterGameplayTypes};
}

// The scenarios' gameplay test scene: ground, two spawn points, traffic, the gameplay systems.
Json TestScene() {
    // The path hangs on KX_SOURCE_DIR, so the working directory of the run does not matter. The
    // file is parsed again on each call, which leaves a caller free to append objects to its own
    // copy.
    std::ifstream in(std::string(KX_SOURCE_DIR) + "/tests/scenarios/data/scenes/GameplayTest.json");
    return Json::parse(in);
}

// Holds one game per test. The usual order is Load, then Step so that the managers start and the
// car is spawned, then Manager() and Car(). `heard` is declared after `game` so that the
// connection is destroyed before the game it listens to.
struct ManagerFixture : ::testing::Test {
    std::unique_ptr<Game> game = MakeDataGame(ShippedData(), AllModules());
    int started = 0;
    ScopedConnection heard;

    /// Loads `scene` as a gameplay scene (build index 4) with the stored values given first.
    void Load(Json scene, MissionData::GameMode mode = MissionData::GameMode::Free) {
        // The mission data is reached before any scene is loaded, and the mode is written there
        // first so that the gameplay manager finds it when it starts. A failed ASSERT leaves only
        // this function and not the calling test, which is why the tests check the car or manager
        // for themselves.
        MissionData* missions = MissionData::Instance(*game);
        ASSERT_NE(missions, nullptr);
        missions->selectedGameMode = mode;
        std::string err;
        ASSERT_TRUE(
            game->Scenes().LoadSceneFromJson(scene, "GameplayTest.json", 4, "GameplayTest", err))
            << err;
        // Connected after the load but before the first tick, so `started` counts the starts
        // raised from the first Step onwards.
        heard = KX_GameplayManager::OnRaceStarted(*game).Connect([this] { ++started; });
    }
    void Step(float seconds) {
        // The small margin keeps rounding in the summed `t` from adding a frame: Step(0.1f) is
        // meant to be six ticks, and a sum landing a hair under 0.1 would otherwise give a
        // seventh. Step(0) runs no tick at all, which the StartFree case relies on.
        for (float t = 0; t < seconds - 1e-6f; t += kDt) game->Tick(kDt);
    }
    // Needs a loaded scene with the manager in it. The instance is looked up in the current `game`
    // on each call, so it stays right after a test has replaced the game.
    KX_GameplayManager& Manager() {
        KX_GameplayManager* gm = KX_GameplayManager::Instance(*game);
        EXPECT_NE(gm, nullptr);
        return *gm;
    }
    // Null until the manager has a car, so a test steps the game before using it.
    CarController* Car() { return Manager().currentPlayerCar.Get(); }
    /// The package-wide handling preset, as the inspector reads it.
    int Preset() {
        const Component* car = Car();
        const FieldInfo* f = car->Type().FindField("behaviourPreset");
        // A missing field gives -1, which differs from both presets the tests expect (6 and 2), so
        // a renamed field shows up as a failed comparison.
        return f ? f->get(car).get<int>() : -1;
    }
    // Runs an action by its "Type.Method" name. A failure is reported here with the error text,
    // and the result is returned so that a caller can also stop with ASSERT_TRUE.
    bool Call(const std::string& action, std::vector<ActionArg> args = {}) {
        std::string err;
        const bool ok = CallAction(*game, action, args, nullptr, err);
        EXPECT_TRUE(ok) << action << ": " << err;
        return ok;
    }
};

TEST_F(ManagerFixture, AMissionShowsTheBannerAndReleasesTheCarThreeSecondsLater) {
    for (auto mode : {MissionData::GameMode::TimeCheckpoint, MissionData::GameMode::Parking}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // A new game and a cleared count for each mode; otherwise the second mode would begin with
        // the first one's run already started.
        game = MakeDataGame(ShippedData(), AllModules());
        started = 0;
        Load(TestScene(), mode);
        Step(0.1f);
        KX_GameplayManager& gm = Manager();
        ASSERT_NE(Car(), nullptr);
        GameObject* banner = game->FindObject("startInfo", true);
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(banner->ActiveSelf());
        // The two panels are expected to be inactive, so they can only be found because the second
        // argument lets the search include inactive objects.
        EXPECT_FALSE(game->FindObject("driftStatsWindow", true)->ActiveSelf());
        EXPECT_FALSE(game->FindObject("startingCountdownPanel", true)->ActiveSelf());
        EXPECT_FALSE(Car()->controlEnabled);
        // 0.1 + 2.8 = 2.9 s since the load, just short of the three seconds; the next 0.2 s brings
        // it to 3.1 s, by which time the start must have been raised exactly once.
        Step(2.8f);
        EXPECT_FALSE(gm.raceStarted);
        EXPECT_EQ(started, 0);
        Step(0.2f);
        EXPECT_TRUE(gm.raceStarted);
        EXPECT_TRUE(Car()->controlEnabled);
        EXPECT_EQ(started, 1);
        EXPECT_FALSE(banner->ActiveSelf());
    }
}

// The roster's car is the networked template; offline the car is that template without its
// network view, never a view the service has to refuse, with the game's player manager once.
TEST_F(ManagerFixture, AnOfflineCarIsTheTemplateWithoutItsNetworkViewAndNoViewError) {
    Load(TestScene());
    Step(0.1f);
    ASSERT_NE(Car(), nullptr);
    GameObject& car = Car()->Owner();
    // The spawned object carries exactly the name of the roster's first entry, with no suffix for
    // being a copy.
    EXPECT_EQ(car.Name(), KX_PlayerCars::Instance(*game)->playerCars.at(0).car.CarName());
    EXPECT_EQ(car.GetComponent<NetworkView>(), nullptr);
    // Removing the view too late would still pass the check above but leave an error in the log,
    // so the log is searched as well.
    for (const std::string& line : game->Logs().Lines())
        EXPECT_EQ(line.find("NetworkView on"), std::string::npos) << line;
    std::vector<KX_PlayerManager*> players;
    // Inactive children are searched too, so a second player manager left anywhere under the car
    // would be counted.
    car.GetComponentsInChildren(players, true);
    EXPECT_EQ(players.size(), 1u);
}

TEST_F(ManagerFixture, TheStartRoutinesRunOnTheManagerWhenCalledByName) {
    Load(TestScene());
    Step(0.1f);
    KX_GameplayManager& gm = Manager();
    // Load defaults to the Free mode, whose run is under way within 0.1 s. The cases below
    // therefore start from a count of one.
    ASSERT_TRUE(gm.raceStarted);
    ASSERT_EQ(started, 1);
    struct Case {
        const char* op;
        float stillHeld;  ///< s after the call at which the run has not started yet
        float running;    ///< s after the call by which it has
    } cases[] = {{"KX_GameplayManager.StartMission", 2.9f, 3.1f},
                 {"KX_GameplayManager.StartFree", 0, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // Cleared by hand so that each routine has to set it again; the count is compared with its
        // value before the call because it keeps growing over the cases.
        gm.raceStarted = false;
        const int before = started;
        ASSERT_TRUE(Call(c.op));
        Step(c.stillHeld);
        EXPECT_FALSE(gm.raceStarted);
        // Only the remainder is stepped: for StartMission 2.9 s have passed, and 0.2 s more
        // reaches 3.1 s. For StartFree nothing has been ticked yet, so the whole 0.1 s is run
        // here.
        Step(c.running - c.stillHeld);
        EXPECT_TRUE(gm.raceStarted);
        EXPECT_EQ(started, before + 1);
    }
    // These three are only looked up, not run: the check is that the type offers them as
    // operations under these names.
    for (const char* op : {"StartRace", "LoadStats", "CheckPlayersAreReady"})
        EXPECT_NE(gm.Type().FindOperation(op), nullptr) << op;
}

TEST_F(ManagerFixture, TheCarModeButtonSwitchesTheHandlingOfAStandingCarOnly) {
    Load(TestScene());
    Step(0.5f);
    GameObject* btn = game->FindObject("changeCarMode", true);
    ASSERT_NE(btn, nullptr);
    // The two pictures are told apart by child order alone, drift first and standard second, so
    // reordering them in the scene breaks this test.
    GameObject* drift = btn->Child(0);
    GameObject* standard = btn->Child(1);
    ASSERT_TRUE(drift && standard);
    ASSERT_TRUE(standard->ActiveSelf());
    // Preset 6 goes with the standard picture and 2 with the drift picture; picture and preset
    // have to change together.
    ASSERT_EQ(Preset(), 6);
    auto* button = btn->GetComponent<Button>();

    // Moving faster than 5 km/h: the player is asked to slow down and nothing changes.
    Car()->SetVelocity(Car()->Owner().Forward() * (20 / 3.6f), {});
    Step(2 * kDt);
    // 20 km/h is given as 20 / 3.6 = 5.56 m/s. The speed is read back after two ticks because the
    // case means nothing if the car has already dropped to 5 km/h.
    ASSERT_GT(Car()->SpeedKmh(), 5);
    game->Logs().Clear();
    ASSERT_TRUE(Call("KX_GameplayManager.ChangeCarModeButton", {{"changeCarMode", true}}));
    Step(kDt);
    // The expected message comes from the localization service by key, so the check does not
    // depend on the wording of one language.
    const std::string slowDown = game->Get<LocalizationService>().GetText("Slow Down (Text)");
    EXPECT_TRUE(game->Logs().Contains(slowDown)) << slowDown;
    EXPECT_TRUE(standard->ActiveSelf());
    EXPECT_FALSE(drift->ActiveSelf());
    EXPECT_EQ(Preset(), 6);
    EXPECT_TRUE(button->IsInteractable());

    // Standing: drift handling, the car held for a second and the button for two.
    Car()->SetVelocity({}, {});
    Step(3);
    ASSERT_LE(Car()->SpeedKmh(), 5);
    ASSERT_TRUE(Call("KX_GameplayManager.ChangeCarModeButton", {{"changeCarMode", true}}));
    // Checked with no Step after the call: the pictures, the preset and both holds change within
    // the call itself, and only their release waits for time to pass.
    EXPECT_TRUE(drift->ActiveSelf());
    EXPECT_FALSE(standard->ActiveSelf());
    EXPECT_EQ(Preset(), 2);
    EXPECT_FALSE(Car()->controlEnabled);
    EXPECT_FALSE(button->IsInteractable());
    // 1.1 s is past the car's hold of one second but inside the button's two; the second step
    // makes 2.2 s and frees the button as well.
    Step(1.1f);
    EXPECT_TRUE(Car()->controlEnabled);
    EXPECT_FALSE(button->IsInteractable());
    Step(1.1f);
    EXPECT_TRUE(button->IsInteractable());
    // And back.
    ASSERT_TRUE(Call("KX_GameplayManager.ChangeCarModeButton", {{"changeCarMode", true}}));
    EXPECT_FALSE(drift->ActiveSelf());
    EXPECT_TRUE(standard->ActiveSelf());
    EXPECT_EQ(Preset(), 6);
}

TEST_F(ManagerFixture, TheStoredTimeOfDayTurnsTheHeadlightsOnAtNightOnly) {
    struct Case {
        int gameTime;
        bool night;
    } cases[] = {{0, false}, {1, true}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gameTime);
        game = MakeDataGame(ShippedData(), AllModules());
        // Stored before the scene loads, so the manager has the value when it starts. 0 is day,
        // while 1 and 2 both count as night.
        ASSERT_TRUE(game->Prefs().Set<int>("GameTime", c.gameTime).Ok());
        Load(TestScene());
        Step(0.2f);
        EXPECT_EQ(Manager().isNight, c.night);
        ASSERT_NE(Car(), nullptr);
        EXPECT_EQ(Car()->lowBeamOn, c.night);
        std::vector<Light*> lights;
        // Inactive objects are included, so each lamp under the car is checked, and the list must
        // not be empty or the loops below would pass without checking anything.
        Car()->Owner().GetComponentsInChildren(lights, true);
        ASSERT_FALSE(lights.empty());
        for (Light* l : lights) EXPECT_EQ(l->IsEnabled(), c.night) << l->Owner().Path();
        // The lamps follow the beam whoever switches it.
        Car()->lowBeamOn = !c.night;
        // One tick is enough for the lamps to take over the new beam state. By day this turns them
        // on and at night off, so both directions are covered.
        Step(kDt);
        for (Light* l : lights) EXPECT_EQ(l->IsEnabled(), !c.night) << l->Owner().Path();
    }
}

TEST_F(ManagerFixture, TheSpawnedCarCarriesTheMinimapMarkerButAMenuCarDoesNot) {
    Load(TestScene());
    Step(0.1f);
    ASSERT_NE(Car(), nullptr);
    EXPECT_NE(Car()->Owner().GetComponent<NavigatorPlayer>(), nullptr);

    auto menu = MakeDataGame(ShippedData(), AllModules());
    std::string err;
    ASSERT_TRUE(menu->Scenes().LoadSceneFromJson(Json::parse(R"({"objects":[]})"), "m.json", 0,
                                                 "Menu", err))
        << err;
    GameObject* showroomCar = menu->CreateObject("Car");
    // This game has an empty scene at build index 0 and so no gameplay manager. Adding the player
    // manager alone must not bring the marker with it.
    showroomCar->AddComponent<KX_PlayerManager>();
    EXPECT_EQ(showroomCar->GetComponent<NavigatorPlayer>(), nullptr);
}

// A parkour layout: its start places, two respawn areas with their places, the respawn manager.
Json ParkourScene() {
    Json scene = TestScene();
    // Objects refer to each other by path, and the order in `areas` decides each area's index.
    // Places are given relative to their area: Area0/P1 is at (40+4, 1-0.4, 50+2) = (44, 0.6, 52),
    // the same height as the start places.
    Json extra = Json::parse(R"([
      {"name": "Layout", "components": [{"type": "ParkourManager",
          "fields": {"spawnPoints": ["Layout/Start0", "Layout/Start1"]}}],
       "children": [{"name": "Start0", "position": [40, 0.6, 0]},
                    {"name": "Start1", "position": [44, 0.6, 0]}]},
      {"name": "Area0", "position": [40, 1, 50], "components": [
          {"type": "BoxCollider", "fields": {"size": [10, 4, 2], "isTrigger": true}},
          {"type": "RespawnArea", "fields": {"spawnPoints": ["Area0/P0", "Area0/P1"]}}],
       "children": [{"name": "P0", "position": [0, -0.4, 2]}, {"name": "P1", "position": [4, -0.4, 2]}]},
      {"name": "Area1", "position": [40, 1, 100], "components": [
          {"type": "BoxCollider", "fields": {"size": [10, 4, 2], "isTrigger": true}},
          {"type": "RespawnArea", "fields": {"spawnPoints": ["Area1/P0", "Area1/P1"]}}],
       "children": [{"name": "P0", "position": [0, -0.4, 2]}, {"name": "P1", "position": [4, -0.4, 2]}]},
      {"name": "Respawns", "components": [{"type": "ParkourRespawnManager",
          "fields": {"areas": ["Area0", "Area1"]}}]}
    ])");
    for (Json& o : extra) scene["objects"].push_back(o);
    return scene;
}

TEST_F(ManagerFixture, RespawnAreasKeepTheFurthestReachedAndOnlyTheLocalCarCounts) {
    Load(ParkourScene());
    Step(0.1f);
    auto* respawns = game->FindObjectOfType<ParkourRespawnManager>();
    ASSERT_NE(respawns, nullptr);
    // -1 means that no area has been reached yet.
    EXPECT_EQ(respawns->selectedAreaIndex, -1);
    auto* area0 = game->FindObject("Area0")->GetComponent<RespawnArea>();
    auto* area1 = game->FindObject("Area1")->GetComponent<RespawnArea>();
    // The index follows from the area's position in the respawn manager's list; the scene JSON
    // sets no index on the areas.
    EXPECT_EQ(area0->areaIndex, 0);
    EXPECT_EQ(area1->areaIndex, 1);
    // The contacts are filled in by hand and passed straight to OnTriggerEnter, so the car does
    // not have to drive through the boxes.
    TriggerContact car;
    car.other = Car()->Owner().GetComponent<Collider>();
    car.otherObject = &Car()->Owner();
    TriggerContact traffic;
    traffic.otherObject = game->FindObject("TrafficCar");
    area1->OnTriggerEnter(traffic);
    EXPECT_EQ(respawns->selectedAreaIndex, -1);
    area1->OnTriggerEnter(car);
    // Entering area 0 after area 1 must leave the index at 1: it only moves forward, so driving
    // back costs no progress.
    area0->OnTriggerEnter(car);
    EXPECT_EQ(respawns->selectedAreaIndex, 1);
    EXPECT_TRUE(game->Logs().Contains("Selected Respawn Area : 1"));
}

TEST_F(ManagerFixture, RetryClearsTheCourseRestartsTheClockAndPutsTheCarAtItsStart) {
    Load(ParkourScene());
    Step(0.1f);
    KX_GameplayManager& gm = Manager();
    auto* respawns = game->FindObjectOfType<ParkourRespawnManager>();
    auto* parkour = game->FindObjectOfType<ParkourManager>();
    ASSERT_TRUE(respawns && parkour && Car());
    // Finished after reaching area 1, away from everything.
    respawns->selectedAreaIndex = 1;
    // Each value is set to something other than what the retry should leave, so a step that
    // Retry_ParkourMode skipped would show.
    parkour->completed = true;
    gm.raceStarted = false;
    gm.currentTimer = 42;
    Car()->controlEnabled = false;
    Car()->SetVelocity({5, 0, 5}, {0, 1, 0});
    game->Logs().Clear();

    ASSERT_TRUE(Call("KX_GameplayManager.Retry_ParkourMode"));
    EXPECT_EQ(respawns->selectedAreaIndex, -1);
    EXPECT_FALSE(parkour->completed);
    EXPECT_TRUE(gm.raceStarted);
    // Read before any Step, while the restarted clock has had no frame in which to advance.
    EXPECT_FLOAT_EQ(gm.currentTimer, 0);
    // The start place of its spawn index (0 offline), standing still, held for half a second.
    GameObject* start = gm.spawnPoints[0].Get();
    EXPECT_NEAR(Distance(Car()->Owner().Position(), start->Position()), 0, 0.01f);
    EXPECT_FALSE(Car()->controlEnabled);
    EXPECT_TRUE(game->Logs().Contains("Player Respawned !"));
    Step(kDt);
    // Only the horizontal speed is checked after the tick, since gravity may already have given
    // the car some vertical speed.
    EXPECT_NEAR(Car()->Velocity().x, 0, 0.05f);
    EXPECT_NEAR(Car()->Velocity().z, 0, 0.05f);
    EXPECT_NEAR(Car()->AngularVelocity().Length(), 0, 0.05f);
    // One frame plus 0.3 s is about 0.32 s, still inside the half second hold; another 0.3 s makes
    // about 0.62 s, after which control is back.
    Step(0.3f);
    EXPECT_FALSE(Car()->controlEnabled);
    Step(0.3f);
    EXPECT_TRUE(Car()->controlEnabled);
}

TEST_F(ManagerFixture, ARespawnAfterAnAreaUsesThatAreasPlaceOfTheSpawnIndex) {
    Load(ParkourScene());
    Step(0.1f);
    KX_GameplayManager& gm = Manager();
    auto* respawns = game->FindObjectOfType<ParkourRespawnManager>();
    // With an area selected, the place comes from that area's own list at spawnPointIndex: area 0
    // and index 1 give Area0/P1.
    respawns->selectedAreaIndex = 0;
    gm.spawnPointIndex = 1;
    respawns->RespawnPlayer();
    EXPECT_NEAR(Distance(Car()->Owner().Position(), game->FindObject("Area0/P1")->Position()), 0,
                0.01f);
    // A spawn index the area has no place for is an error; the car stays where it is.
    gm.spawnPointIndex = 5;
    // The car is at Area0/P1 from the first respawn, and nothing is ticked before the comparison,
    // so the position can be compared exactly.
    const Vec3 before = Car()->Owner().Position();
    game->Logs().Clear();
    respawns->RespawnPlayer();
    EXPECT_EQ(Car()->Owner().Position(), before);
    EXPECT_FALSE(game->Logs().Contains("Player Respawned !"));
}

TEST_F(ManagerFixture, ADeadZoneSendsTheLocalCarBackAndTheGoalFinishesTheParkour) {
    Json scene = ParkourScene();
    scene["objects"].push_back(Json::parse(R"({"name": "Pit", "components": [
        {"type": "BoxCollider", "fields": {"size": [4, 4, 4], "isTrigger": true}},
        {"type": "ParkourDeadZone"}]})"));
    scene["objects"].push_back(Json::parse(R"({"name": "Goal", "components": [
        {"type": "BoxCollider", "fields": {"size": [4, 4, 4], "isTrigger": true}},
        {"type": "ParkourFinishLine"}]})"));
    Load(scene);
    Step(0.1f);
    KX_GameplayManager& gm = Manager();
    int finished = 0;
    ScopedConnection heardFinish =
        KX_GameplayManager::OnRaceFinished(*game).Connect([&](KX_PlayerManager* p) {
            finished += p == Car()->Owner().GetComponent<KX_PlayerManager>();
        });
    TriggerContact car;
    car.other = Car()->Owner().GetComponent<Collider>();
    car.otherObject = &Car()->Owner();
    TriggerContact traffic;
    traffic.otherObject = game->FindObject("TrafficCar");
    auto* pit = game->FindObject("Pit")->GetComponent<ParkourDeadZone>();
    auto* goal = game->FindObject("Goal")->GetComponent<ParkourFinishLine>();

    // Put away from the start places and the areas, so a wrong respawn caused by the traffic car
    // could not go unnoticed.
    Car()->Teleport({30, 0.6f, 30}, Quat::Identity());
    pit->OnTriggerEnter(traffic);
    goal->OnTriggerEnter(traffic);
    EXPECT_EQ(Car()->Owner().Position(), (Vec3{30, 0.6f, 30}));
    EXPECT_EQ(finished, 0);
    // No area reached yet: back to the start place.
    pit->OnTriggerEnter(car);
    // The selected area is still -1 here, so the respawn falls back to the manager's start place
    // of spawn index 0.
    EXPECT_NEAR(Distance(Car()->Owner().Position(), gm.spawnPoints[0]->Position()), 0, 0.01f);
    goal->OnTriggerEnter(car);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(game->Logs().Contains("PARKOUR COMPLETED ############"));
}

}  // namespace
}  // namespace kx::test
