// Two players in one room, each a Game of this process on the loopback network: both spawn
// through the network, every client's roster holds both cars, the ready flags travel in the
// cars' streams, the race starts on the shared countdown and the race state reaches the other
// player.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "core/audio/AudioTypes.h"
#include "core/graphics/GraphicsTypes.h"
#include "core/network/LoopbackHub.h"
#include "core/network/NetworkService.h"
#include "core/network/NetworkTypes.h"
#include "core/network/NetworkView.h"
#include "core/runtime/SceneManager.h"
#include "core/scenephysics/PhysicsTypes.h"
#include "core/ui/Text.h"
#include "core/ui/UiTypes.h"
#include "gameplay/GameplayTypes.h"
#include "gameplay/KX_GameplayManager.h"
#include "gameplay/KX_Minimap.h"
#include "gameplay/KX_PlayerManager.h"
#include "missions/MissionTypes.h"
#include "tests/missions/DataDir.h"
#include "vehicle/CarController.h"
#include "vehicle/VehicleTypes.h"

namespace kx::test {
namespace {

constexpr float kDt = 1.0f / 60;

class Room : public ::testing::Test {
protected:
    std::shared_ptr<LoopbackHub> hub = std::make_shared<LoopbackHub>(net::ServerConfig{}, 5);
    std::vector<std::unique_ptr<Game>> games;

    void TearDown() override {
        while (!games.empty()) games.pop_back();
    }

    Game& Add(const std::string& name) {
        GameOptions o;
        o.dataDir = ShippedData();
        o.instanceName = name;
        o.modules = {RegisterPhysicsTypes, RegisterAudioTypes,    RegisterUiTypes,
                     RegisterNetworkTypes, RegisterGraphicsTypes, RegisterVehicleTypes,
                     RegisterMissionTypes, RegisterGameplayTypes};
        games.push_back(std::make_unique<Game>(std::move(o)));
        Game& g = *games.back();
        std::string err;
        EXPECT_TRUE(g.Scenes().LoadBuildTable(err)) << err;
        g.Get<NetworkService>().UseBinding(LoopbackBinding(hub));
        return g;
    }
    static NetworkService& Net(Game& g) { return g.Get<NetworkService>(); }

    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            hub->Advance(kDt);
            for (auto& g : games) g->Tick(kDt);
        }
    }
    bool StepUntil(const std::function<bool()>& done, double seconds = 10) {
        for (int i = 0; i < int(seconds / kDt); ++i) {
            if (done()) return true;
            Step();
        }
        return done();
    }

    /// A connected player in room R (made by the first, with the mode), its "SpawnPoint" set;
    /// its nickname is its name unless given.
    Game& Player(const std::string& name, const std::string& mode, int32_t spawnPoint,
                 const std::string& nickname = "") {
        Game& g = Add(name);
        NetworkService& n = Net(g);
        ConnectSettings s;
        s.nickname = nickname.empty() ? name : nickname;
        EXPECT_TRUE(n.Connect(s).Ok());
        EXPECT_TRUE(StepUntil([&] { return n.State() != ClientState::Connecting; }));
        if (games.size() == 1) {
            net::RoomOptions options;
            options.maxPlayers = 8;
            options.initialProperties = {{"room_game_mode", std::string(mode)}};
            EXPECT_TRUE(n.CreateRoom("R", options).Ok());
        } else {
            EXPECT_TRUE(n.JoinRoom("R").Ok());
        }
        EXPECT_TRUE(StepUntil([&] { return n.State() == ClientState::Joined; }))
            << name << " is " << ClientStateName(n.State());
        EXPECT_TRUE(n.SetLocalPlayerProperties({{"SpawnPoint", spawnPoint}}).Ok());
        Step(3);
        return g;
    }

    /// The master loads the room's scene for everyone; true once every manager has spawned.
    bool LoadForAll(Game& master, const std::string& scene) {
        if (!Net(master).LoadScene(scene).Ok()) return false;
        return StepUntil([&] {
            for (auto& g : games) {
                KX_GameplayManager* gm = KX_GameplayManager::Instance(*g);
                if (!gm || !gm->isPlayerSpawned) return false;
            }
            return true;
        });
    }
    static KX_GameplayManager& Manager(Game& g) {
        KX_GameplayManager* gm = KX_GameplayManager::Instance(g);
        EXPECT_NE(gm, nullptr);
        return *gm;
    }
    static KX_PlayerManager* LocalPlayer(Game& g) {
        CarController* car = Manager(g).currentPlayerCar.Get();
        return car ? car->Owner().GetComponent<KX_PlayerManager>() : nullptr;
    }
    /// The copy in `g` of the car that `owner` drives.
    static KX_PlayerManager* CopyOf(Game& g, Game& owner) {
        KX_PlayerManager* p = LocalPlayer(owner);
        auto* view = p ? p->Owner().GetComponent<NetworkView>() : nullptr;
        NetworkView* copy = view ? Net(g).FindView(view->ViewId()) : nullptr;
        return copy ? copy->Owner().GetComponent<KX_PlayerManager>() : nullptr;
    }
    static int Count(Game& g, const std::string& line) {
        const auto& lines = g.Logs().Lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(Room, TwoRacersSpawnAreReadyAndStartTogetherOnTheCountdown) {
    // 80 ms one way, give or take 30: the release still comes within a frame on both.
    ASSERT_TRUE(hub->SetLatency(0.08, 0.03).Ok());
    Game& a = Player("a", "race", 0);
    Game& b = Player("b", "race", -99);
    ASSERT_TRUE(LoadForAll(a, "Drift"));
    KX_GameplayManager& ga = Manager(a);
    KX_GameplayManager& gb = Manager(b);
    EXPECT_FALSE(ga.isGameInSingleMode);
    EXPECT_TRUE(a.Logs().Contains("MULTIPLAYER MODE SPAWN"));
    EXPECT_TRUE(a.Logs().Contains("Current room game mode is: race"));
    // The lobby gave a spawn point 0; b searched from its place in the room's list and took 1,
    // and told the room.
    EXPECT_EQ(ga.spawnPointIndex, 0);
    EXPECT_EQ(gb.spawnPointIndex, 1);
    EXPECT_EQ(Count(b, "Searching Spawn Point ..."), 1);
    EXPECT_TRUE(b.Logs().Contains("Local Player SpawnPoint Index : 1"));
    ASSERT_TRUE(StepUntil([&] {
        const NetPlayer* me = Net(a).FindPlayer(Net(b).LocalActor());
        auto it = me ? me->properties.find("SpawnPoint") : net::PropertyTable::const_iterator{};
        return me && it != me->properties.end() && it->second == net::NetValue(int32_t(1));
    }));
    ASSERT_NE(LocalPlayer(b), nullptr);
    EXPECT_NEAR(Distance(LocalPlayer(b)->Owner().Position(), gb.spawnPoints[1]->Position()), 0,
                1.0f);
    EXPECT_EQ(ga.playersNumber, 2);

    // Every client holds both cars, its own and the other's copy, each once.
    ASSERT_TRUE(StepUntil(
        [&] { return ga.allNetworkPlayers.size() == 2 && gb.allNetworkPlayers.size() == 2; }));
    EXPECT_EQ(ga.allNetworkPlayersInOrder.size(), 2u);
    EXPECT_EQ(gb.allNetworkPlayersInOrder.size(), 2u);
    EXPECT_EQ(a.FindObjectsOfType<KX_PlayerManager>().size(), 2u);
    ASSERT_NE(CopyOf(a, b), nullptr);
    ASSERT_NE(CopyOf(b, a), nullptr);
    EXPECT_NE(CopyOf(a, b), LocalPlayer(a));

    // The ready flags arrive through the streams; then the banner and the network countdown.
    ASSERT_TRUE(StepUntil([&] { return ga.allPlayersConnected && gb.allPlayersConnected; }));
    ASSERT_TRUE(
        StepUntil([&] { return CopyOf(a, b)->readyToStart && CopyOf(b, a)->readyToStart; }));
    ASSERT_TRUE(StepUntil([&] { return ga.allPlayersReadyToStart && gb.allPlayersReadyToStart; }));
    // The countdown begins on the frame after the last ready flag was seen.
    Step(1);
    EXPECT_TRUE(a.Logs().Contains("All players ready to game !"));
    EXPECT_FALSE(ga.raceStarted);
    EXPECT_FALSE(ga.currentPlayerCar->controlEnabled);
    // The banner lasts 3 s, the countdown 3 s more on the shared clock.
    Step(int(5.5f / kDt));
    EXPECT_FALSE(ga.raceStarted);
    EXPECT_FALSE(gb.raceStarted);
    EXPECT_FLOAT_EQ(ga.currentTimer, 0);
    int framesApart = 0;
    ASSERT_TRUE(StepUntil(
        [&] {
            if (ga.raceStarted != gb.raceStarted) ++framesApart;
            return ga.raceStarted && gb.raceStarted;
        },
        2));
    EXPECT_LE(framesApart, 1);
    for (Game* g : {&a, &b}) {
        for (const char* n : {"3", "2", "1"}) EXPECT_EQ(Count(*g, n), 1) << g->InstanceName() << n;
        EXPECT_TRUE(g->Logs().Contains("Race Started ! (Game mode: NOT free)"));
        EXPECT_TRUE(Manager(*g).currentPlayerCar->controlEnabled);
    }
    GameObject* countdown = a.FindObject("startingCountdownText", true);
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->GetComponent<Text>()->text, "1");
    // The race clock runs while the race goes.
    Step(30);
    EXPECT_NEAR(ga.currentTimer, 0.5f, 2 * kDt);

    // Race state: a's finish reaches b's copy of a's car through the stream.
    LocalPlayer(a)->raceCompleted = true;
    LocalPlayer(a)->playerOrder = 1;
    ASSERT_TRUE(StepUntil([&] { return CopyOf(b, a)->raceCompleted; }, 2));
    EXPECT_EQ(CopyOf(b, a)->playerOrder, 1);
    EXPECT_FALSE(CopyOf(a, b)->raceCompleted);
    for (Game* g : {&a, &b})
        for (KX_PlayerManager* p : g->FindObjectsOfType<KX_PlayerManager>())
            EXPECT_EQ(p->Owner().GetComponent<NetworkView>()->StreamError(), "");
}

TEST_F(Room, AReadyTimeThatIsNoTimeYetDoesNotHoldTheRace) {
    // A peer's ready time far ahead of the room's clock, or no number, would have every client
    // wait for it; the race starts as it does without one.
    for (const double bad : {1e12, std::numeric_limits<double>::infinity()}) {
        while (!games.empty()) games.pop_back();
        hub = std::make_shared<LoopbackHub>(net::ServerConfig{}, 5);
        Game& a = Player("a", "race", 0);
        Game& b = Player("b", "race", 1);
        ASSERT_TRUE(LoadForAll(a, "Drift"));
        ASSERT_TRUE(Net(b).SetLocalPlayerProperties({{"ReadyTime", bad}}).Ok());
        EXPECT_TRUE(StepUntil([&] { return Manager(a).raceStarted && Manager(b).raceStarted; }, 20))
            << "ready time " << bad;
        EXPECT_TRUE(a.Logs().Contains(
            "KX_GameplayManager -> no ready time from every player; starting alone"));
    }
}

TEST_F(Room, AFreeRoomReleasesBothCarsAtOnceAndMarksTheQuest) {
    Game& a = Player("a", "free", -99);
    Game& b = Player("b", "free", -99);
    ASSERT_TRUE(LoadForAll(a, "ZI3SinglePlayer"));
    ASSERT_TRUE(StepUntil([&] { return Manager(a).raceStarted && Manager(b).raceStarted; }, 1));
    for (Game* g : {&a, &b}) {
        EXPECT_EQ(g->Prefs().Get<std::string>("LoginMPFreeMode", ""), "Login");
        // Rooms have no traffic.
        EXPECT_EQ(g->FindObject("TrafficSystem", true), nullptr);
        EXPECT_NE(LocalPlayer(*g), nullptr);
    }
    // The two cars never share a spawn point.
    EXPECT_NE(Manager(a).spawnPointIndex, Manager(b).spawnPointIndex);
    ASSERT_TRUE(StepUntil([&] {
        return Manager(a).allNetworkPlayersInOrder.size() == 2 &&
               Manager(b).allNetworkPlayersInOrder.size() == 2;
    }));
}

TEST_F(Room, EachPlayerSeesTheOtherCarsNicknameAsPlainTextAndNoLabelOnItsOwn) {
    Game& a = Player("a", "free", -99);
    Game& b = Player("b", "free", -99, "<b>Boss</b>");
    ASSERT_TRUE(LoadForAll(a, "ZI3SinglePlayer"));
    ASSERT_TRUE(StepUntil([&] { return CopyOf(a, b) && CopyOf(b, a); }));
    Step(2);
    struct Case {
        Game* viewer;
        Game* driver;
        const char* shown;
    } cases[] = {{&a, &b, "<b>Boss</b>"}, {&b, &a, "a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewer->InstanceName());
        KX_PlayerManager* copy = CopyOf(*c.viewer, *c.driver);
        ASSERT_NE(copy, nullptr);
        GameObject* holder = copy->playerNameCanvas.Get();
        ASSERT_NE(holder, nullptr) << "the room car carries its label";
        EXPECT_TRUE(holder->ActiveInHierarchy());
        Text* label = copy->playerName.Get();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->PlainText(), c.shown) << "tags are shown as typed";
        EXPECT_GT(holder->Position().y, copy->Owner().Position().y + 1) << "above the car";
        KX_PlayerManager* own = LocalPlayer(*c.viewer);
        ASSERT_NE(own, nullptr);
        ASSERT_NE(own->playerNameCanvas.Get(), nullptr);
        EXPECT_FALSE(own->playerNameCanvas.Get()->ActiveInHierarchy())
            << "no label on one's own car";
    }
}

TEST_F(Room, AQuittingPlayerLeavesEveryRoster) {
    Game& a = Player("a", "drift", 0);
    Game& b = Player("b", "drift", 1);
    ASSERT_TRUE(LoadForAll(a, "Drift"));
    ASSERT_TRUE(StepUntil([&] {
        return Manager(a).allNetworkPlayers.size() == 2 && Manager(b).allNetworkPlayers.size() == 2;
    }));
    // b announces its leave; the room then cleans up its car.
    Manager(b).DeSpawnPlayer();
    ASSERT_TRUE(StepUntil([&] { return Manager(a).allNetworkPlayers.size() == 1; }, 2));
    EXPECT_EQ(Manager(a).allNetworkPlayersInOrder.size(), 1u);
    EXPECT_EQ(Manager(a).allNetworkPlayersInOrder[0].Get(), LocalPlayer(a));
    EXPECT_EQ(Manager(b).allNetworkPlayers.size(), 1u);
}

TEST_F(Room, APlayerWhoDropsOutLeavesTheListThroughTheMinimapButStaysInTheMap) {
    Game& a = Player("a", "free", 0);
    Game& b = Player("b", "free", 1);
    ASSERT_TRUE(LoadForAll(a, "ZI3SinglePlayer"));
    KX_GameplayManager& ga = Manager(a);
    ASSERT_TRUE(StepUntil([&] { return ga.allNetworkPlayersInOrder.size() == 2; }));
    auto* map = a.FindObjectOfType<KX_Minimap>();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(StepUntil([&] { return map->guests.size() == 1; }, 1));
    EXPECT_EQ(map->player.Get(), LocalPlayer(a));
    EXPECT_EQ(map->guests[0].Get(), CopyOf(a, b));
    // b's connection dies: no leave is announced, the room removes b's car.
    ASSERT_TRUE(hub->Drop("b").Ok());
    std::erase_if(games, [&](const std::unique_ptr<Game>& g) { return g.get() == &b; });
    ASSERT_TRUE(StepUntil([&] { return ga.allNetworkPlayersInOrder.size() == 1; }, 2));
    EXPECT_EQ(ga.allNetworkPlayersInOrder[0].Get(), LocalPlayer(a));
    EXPECT_EQ(ga.allNetworkPlayers.size(), 2u);
    EXPECT_TRUE(map->guests.empty());
}

}  // namespace
}  // namespace kx::test
