/*
 * Runs a gameplay scene from loading to leaving: it picks the map, spawns the local car, wires the
 * handlers of the chosen mode, starts the run and pays the prize at its end. Awake() settles the
 * connection and clears the shared events, then Start() calls StartGame(), whose OnGameStart event
 * launches the mode's start routine. That routine sets raceStarted, and from then on Update()
 * raises OnCheckingGame, which drives the clock. Offline runs and room runs share this path but
 * spawn and start differently. The events live in the Game, outside the manager, so handlers have
 * to be connected after Awake() has cleared them.
 */
#include "gameplay/KX_GameplayManager.h"

#include <algorithm>
#include <cmath>

#include "core/audio/Audio.h"
#include "core/locale/Localization.h"
#include "core/network/NetworkService.h"
#include "core/network/NetworkView.h"
#include "core/runtime/Operations.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/Singleton.h"
#include "core/runtime/TypeBuilder.h"
#include "core/scenephysics/Rigidbody.h"
#include "core/tween/ValueWatch.h"
#include "core/ui/Button.h"
#include "gameplay/KX_API.h"
#include "gameplay/KX_PlayerCars.h"
#include "gameplay/KX_PlayerManager.h"
#include "gameplay/KX_UICanvasManager.h"
#include "gameplay/Parkour.h"
#include "gameplay/ProfileKeys.h"
#include "gameplay/RoomModes.h"
#include "vehicle/CarController.h"

namespace kx {

namespace {

// The default applies until a free-style room is entered; InitializeGameMode() then writes "Login"
// unless "Done" is stored.
constexpr PrefKey<std::string> kLoginMPFreeMode{"LoginMPFreeMode", "NotLogin"};
// Means that no spawn point is chosen. It lies outside the valid indices, and OnLeftRoom() writes
// it back into the player's properties.
constexpr int kSpawnPointUnassigned = -99;
// The player property with the room-clock time at which that player's client was ready.
constexpr const char* kReadyTime = "ReadyTime";
// s after the last ready time before the race's banner: time for that news to reach everyone.
constexpr double kRaceStartMargin = 0.5;
// The race prize by finishing position (1st .. 8th), times the room's size and 125 coins.
constexpr float kRacePrizeFactors[] = {10, 6, 4, 3, 2, 1, 0.5f, 0.25f};
// The offline room this client makes for itself when a gameplay scene starts with no connection.
constexpr const char* kOfflineRoomName = "offline";

std::string BoolText(bool b) { return b ? "True" : "False"; }

// Tolerates null, so callers can pass scene references that were left unset.
void Show(GameObject* o, bool on) {
    if (o) o->SetActive(on);
}

}  // namespace

// Gives an empty string without a room, without the property, or when the property is not text.
// InitializeGameMode() then matches none of its modes and LoadMap() leaves the map alone.
std::string RoomGameMode(const NetworkService& net) {
    const NetRoom* room = net.CurrentRoom();
    if (!room) return {};
    auto it = room->properties.find("room_game_mode");
    if (it == room->properties.end()) return {};
    const auto* s = std::get_if<std::string>(&it->second);
    return s ? *s : std::string();
}

void KX_GameplayManager::Describe(TypeBuilder<KX_GameplayManager>& type) {
    // Created before every other gameplay component is enabled, so its clearing of the shared
    // events comes before their subscriptions.
    type.Order(-1000);
    KX_FIELDS(type, currentPlayerCar, selectedPlayerCarIndex, spawnPoints, gameType, raceStarted,
              paused, targetTime, currentTimer, isTimerActive, isNight, isGameInSingleMode,
              allPlayersConnected, allPlayersReadyToStart, playerReadyToStart, spawnPointIndex,
              isPlayerSpawned, trafficSystem, missionData, raceFinishLineObj, playersNumber,
              lastPassedCheckPointIndex, totalCheckpointNumber, playerOrder, raceModePlayerReward,
              parkours, parkourModePlayerReward, allNetworkPlayersInOrder);
    type.Property("SelectedPlayerCarIndex", &KX_GameplayManager::SelectedPlayerCarIndex);
    // Shown with text keys, so the entry for view 1001 appears under "1001". The map is a copy
    // built for each read; changing it does not change the roster.
    type.Property("allNetworkPlayers", [](const KX_GameplayManager& m) {
        std::map<std::string, Ref<KX_PlayerManager>> byId;
        for (const auto& [id, p] : m.allNetworkPlayers) byId[std::to_string(id)] = p;
        return byId;
    });
    KX_OPERATIONS(type, ResetEvents, StartGame, LoadMap, SpawnPlayer, InitializeGameMode,
                  RaceModeTimer, ParkourModeTimer, DriftModeTimer, FinishRace_RaceMode,
                  FinishRace_ParkourMode, CalculatePlayerParkourModePrize, Retry_ParkourMode,
                  FinishRace, FinishRace_DriftMode, CheckGameIn_DriftMode, Pause, Quit, Restart,
                  OnLeftRoom, OnLeftLobby, ChangeCarModeButton, InvokeOnPlayerForceQuit,
                  NetworkPlayerSpawned, NetworkPlayerDeSpawned, DeSpawnPlayer, CheckForNullPlayers,
                  IncreasePlayerOrder, DenemeSpawn);
    // The start routines run on the manager when a control or a script calls them.
    type.Operation("StartFree", &KX_GameplayManager::Run<&KX_GameplayManager::StartFree>);
    type.Operation("StartMission", &KX_GameplayManager::Run<&KX_GameplayManager::StartMission>);
    type.Operation("StartRace", &KX_GameplayManager::Run<&KX_GameplayManager::StartRace>);
    type.Operation("LoadStats", &KX_GameplayManager::Run<&KX_GameplayManager::LoadStats>);
    type.Operation("CheckPlayersAreReady",
                   &KX_GameplayManager::Run<&KX_GameplayManager::CheckPlayersAreReady>);
    KX_STATIC_OPERATIONS(type, InvokePlayerCountChange);
    // The Rpc() calls in SpawnInRoom() and DeSpawnPlayer() name these methods as strings, so a
    // rename has to be made in both places.
    KX_RPCS(type, NetworkPlayerSpawned, NetworkPlayerDeSpawned, IncreasePlayerOrder);
    KX_EVENTS(type, OnPlayerForceQuit);
    // These events are held by the Game and not by a member, so they are listed by name for the
    // type's description.
    for (const char* e :
         {"OnPlayerSpawned", "OnRaceStarted", "OnRaceFinished", "OnRacePaused",
          "OnConnectedPlayerCountChanged", "OnCheckingGame", "OnGameStart", "OnSerializeView"})
        type.Info().events.push_back(EventInfo{e, {}});
}

KX_GameplayManager* KX_GameplayManager::Instance(Game& game) {
    return SceneInstance<KX_GameplayManager>(game);
}

// This and the accessors below return events stored per Game. They outlast a single manager, which
// is why ResetEvents() has to empty them when a new one wakes.
Event<KX_GameplayManager, KX_PlayerManager*>& KX_GameplayManager::OnPlayerSpawned(Game& game) {
    return game.Get<KX_GameplayManagerEvents>().OnPlayerSpawned;
}
Event<KX_GameplayManager>& KX_GameplayManager::OnRaceStarted(Game& game) {
    return game.Get<KX_GameplayManagerEvents>().OnRaceStarted;
}
Event<KX_GameplayManager, KX_PlayerManager*>& KX_GameplayManager::OnRaceFinished(Game& game) {
    return game.Get<KX_GameplayManagerEvents>().OnRaceFinished;
}
Event<KX_GameplayManager, bool>& KX_GameplayManager::OnRacePaused(Game& game) {
    return game.Get<KX_GameplayManagerEvents>().OnRacePaused;
}
Event<KX_GameplayManager>& KX_GameplayManager::OnConnectedPlayerCountChanged(Game& game) {
    return game.Get<KX_GameplayManagerEvents>().OnConnectedPlayerCountChanged;
}
Event<KX_GameplayManager>& KX_GameplayManager::OnCheckingGame(Game& game) {
    return game.Get<KX_GameplayManagerEvents>().OnCheckingGame;
}
Event<KX_GameplayManager>& KX_GameplayManager::OnGameStart(Game& game) {
    return game.Get<KX_GameplayManagerEvents>().OnGameStart;
}
Event<KX_GameplayManager, StateStream&>& KX_GameplayManager::OnSerializeView(Game& game) {
    return game.Get<KX_GameplayManagerEvents>().OnSerializeView;
}

// ------------------------------------------------------------------------------ creation

void KX_GameplayManager::ResetEvents() {
    // Handlers left from an earlier scene would otherwise still be called. Running this in
    // mid-scene also drops the handlers that InitializeGameMode() connected, and with them the
    // clock and the prize payment.
    Log("KX_GamaplayManager -> Reset Events!");
    KX_GameplayManagerEvents& e = GetGame().Get<KX_GameplayManagerEvents>();
    e.OnPlayerSpawned.Clear();
    e.OnRaceStarted.Clear();
    e.OnRaceFinished.Clear();
    e.OnRacePaused.Clear();
    e.OnConnectedPlayerCountChanged.Clear();
    e.OnCheckingGame.Clear();
    e.OnGameStart.Clear();
    e.OnSerializeView.Clear();
    OnPlayerForceQuit.Clear();
}

void KX_GameplayManager::PlayOffline() {
    // A gameplay scene reached without the menu (a test, the driver) plays alone, through the
    // service's offline mode like a run the menu starts.
    NetworkService& net = GetGame().Get<NetworkService>();
    // Two separate steps, so a service that is already in offline mode but has no room yet skips
    // the first and still gets its room. In other states, such as a connection in progress,
    // nothing is done.
    if (net.State() == ClientState::Disconnected) {
        if (Status s = net.ConnectOffline(); !s) {
            GetGame().ReportError("KX_GameplayManager: offline mode refused: " + s.error);
            return;
        }
    }
    if (net.OfflineMode() && net.State() == ClientState::ConnectedToMaster)
        if (Status s = net.CreateRoom(kOfflineRoomName); !s)
            GetGame().ReportError("KX_GameplayManager: offline room refused: " + s.error);
}

void KX_GameplayManager::Awake() {
    // First, because everything connected further down would be lost to a later reset.
    ResetEvents();
    Game& game = GetGame();
    NetworkService& net = game.Get<NetworkService>();
    // Has to precede the reads of OfflineMode() below: going offline here is what makes
    // isGameInSingleMode true for a scene started on its own.
    if (!net.InRoom()) PlayOffline();
    Log(BoolText(net.OfflineMode()));
    allPlayersConnected = false;
    allPlayersReadyToStart = false;
    isPlayerSpawned = false;
    spawnPointIndex = 0;
    isGameInSingleMode = net.OfflineMode();
    // Time scale and audio pause belong to the Game, so a scene left while they were stopped would
    // hand that state on to this one.
    game.Time().timeScale = 1;
    game.Get<AudioSystem>().SetPause(false);
    (void)CarController::applyBehaviourPreset(game, 6);
    OnPlayerForceQuit.Connect(this, &KX_GameplayManager::CheckForNullPlayers);
    // Hidden until the mode is known. InitializeGameMode() shows the traffic in an offline run and
    // destroys it in a room.
    Show(trafficSystem.Get(), false);
    (void)CarController::applyBehaviourPreset(game, game.Prefs().Get(keys::DriftMode) == 1 ? 2 : 6);
    // These belong to the network service and are not touched by ResetEvents(). A successful
    // LeaveRoom() in Quit() relies on the first one to get back to the menu scene.
    net.onLeftRoom.Connect(this, &KX_GameplayManager::OnLeftRoom);
    net.onLeftLobby.Connect(this, &KX_GameplayManager::OnLeftLobby);
}

void KX_GameplayManager::Start() {
    // The watch is set up before the spawn, so the roster's growth from empty can be noticed.
    StartPlayerCountWatch();
    StartGame();
    playerReadyToStart = true;
    // When this client was ready, on the room's clock: the race's start is agreed from these.
    NetworkService& net = GetGame().Get<NetworkService>();
    if (!isGameInSingleMode && net.InRoom())
        (void)net.SetLocalPlayerProperties({{kReadyTime, net.Time()}});
}

// Gives the same moment on every client that holds the same ready times: ready at 10.0, 12.4 and
// 11.0 gives 12.4 + 0.5 = 12.9. One player without a usable time makes the whole result empty, and
// StartRace() keeps asking until its own wait runs out.
std::optional<double> KX_GameplayManager::SharedRaceStart() const {
    const NetworkService& net = GetGame().Get<NetworkService>();
    // A ready time is already past when it arrives; one later than the wait for them (a peer's
    // bad clock or value) would hold every client's race until then, so it counts as none.
    const double latest = net.Time() + kRaceStartMargin * 4;
    double last = 0;
    for (const NetPlayer& p : net.PlayerList()) {
        auto it = p.properties.find(kReadyTime);
        const double* t = it == p.properties.end() ? nullptr : std::get_if<double>(&it->second);
        // Also turns away NaN and infinity, which would spoil the maximum or the wait. With the
        // clock at 100, a time of 103 is refused because the limit is 102.
        if (!t || !std::isfinite(*t) || *t > latest) return std::nullopt;
        last = std::max(last, *t);
    }
    return last + kRaceStartMargin;
}

void KX_GameplayManager::StartPlayerCountWatch() {
    // The lambdas hold a Ref and not a plain pointer, so a call after the manager is gone reads 0
    // players instead of touching a dead object.
    Ref<KX_GameplayManager> self(this);
    GetGame().Get<ValueWatch>().Watch(
        Id(),
        [self]() -> size_t {
            const KX_GameplayManager* m = self.Get();
            // The watched value is the size of the ordered list, so joins, leaves and the sweep in
            // CheckForNullPlayers() all count as changes.
            return m ? m->allNetworkPlayersInOrder.size() : 0;
        },
        [self](const size_t&) {
            if (KX_GameplayManager* m = self.Get()) InvokePlayerCountChange(m->GetGame());
        });
}

void KX_GameplayManager::InvokePlayerCountChange(Game& game) {
    game.Log("player count change invoked");
    OnConnectedPlayerCountChanged(game).Raise();
}

void KX_GameplayManager::InvokeOnPlayerForceQuit() { OnPlayerForceQuit.Raise(); }

// ------------------------------------------------------------------------------ start

MissionData* KX_GameplayManager::Missions() {
    Game& game = GetGame();
    // A mission asset assigned in the scene wins over the shared one. The result can be null;
    // InitializeGameMode() then falls back to the free mode.
    return missionData.Empty() ? MissionData::Instance(game) : missionData.Get(game);
}

// Null until a car has been spawned. Callers that finish a race pass the result on as it is, so
// handlers of OnRaceFinished have to accept null.
KX_PlayerManager* KX_GameplayManager::LocalPlayer() const {
    CarController* car = currentPlayerCar.Get();
    return car ? car->Owner().GetComponent<KX_PlayerManager>() : nullptr;
}

// The order matters. LoadMap() may move the spawn points, so it comes before SpawnPlayer(), which
// also needs the stored car index. InitializeGameMode() connects the start routine to OnGameStart,
// so the event has to be raised after it, or the run would never begin.
void KX_GameplayManager::StartGame() {
    Game& game = GetGame();
    LoadMap();
    selectedPlayerCarIndex = game.Prefs().Get(keys::SelectedPlayerCarIndex);
    game.Get<AudioSystem>().SetVolume(game.Prefs().Get(keys::MasterVolume));
    SpawnPlayer(isGameInSingleMode);
    // The car is looked up when the wait ends, not when the routine is created, so a spawn that
    // failed or a car that is gone by then is simply skipped.
    StartRoutine(WaitAFrameAndDo([this] {
        if (CarController* car = currentPlayerCar.Get()) car->controlEnabled = false;
    }));
    InitializeGameMode(isGameInSingleMode);
    OnGameStart(game).Raise();
}

void KX_GameplayManager::LoadMap() {
    Log("LoadMap method started !");
    Game& game = GetGame();
    NetworkService& net = game.Get<NetworkService>();
    // Offline runs and scenes outside a room keep the spawn points as they were placed.
    if (!net.IsConnected() || !net.InRoom() || net.OfflineMode()) return;
    const std::string mode = RoomGameMode(net);
    // Stays -1 when the property is missing or is not a 32-bit integer, and -1 matches no layout,
    // so all of them get hidden.
    int mapIndex = -1;
    if (auto it = net.CurrentRoom()->properties.find("map_index");
        it != net.CurrentRoom()->properties.end())
        if (const auto* v = std::get_if<int32_t>(&it->second)) mapIndex = *v;
    Log("map index => " + std::to_string(mapIndex));
    if (mode != kRoomModeParkour) return;
    Log("game mode => " + mode);
    for (size_t i = 0; i < parkours.size(); ++i) {
        GameObject* layout = parkours[i].Get();
        if (!layout) return;  // the spawn points keep their scene places
        // Exactly the chosen layout is shown: index 1 of three layouts switches 0 and 2 off and 1
        // on. The search for a ParkourManager comes after this loop, so it sees the new state.
        layout->SetActive(static_cast<int>(i) == mapIndex);
    }
    // No layout shown (map index -1 or beyond the layouts): no parkour manager to copy from.
    auto* parkour = game.FindObjectOfType<ParkourManager>();
    if (!parkour) return;
    // Only pairs that exist in both lists are copied: with 6 parkour points and 8 scene points,
    // the last two scene points keep their places.
    const size_t n = std::min(parkour->spawnPoints.size(), spawnPoints.size());
    for (size_t i = 0; i < n; ++i) {
        GameObject* to = spawnPoints[i].Get();
        GameObject* from = parkour->spawnPoints[i].Get();
        if (!to || !from) continue;
        to->SetPosition(from->Position());
        to->SetRotation(from->Rotation());
    }
}

void KX_GameplayManager::SpawnPlayer(bool state) {
    if (state)
        SpawnOffline();
    else
        SpawnInRoom();
}

void KX_GameplayManager::SpawnOffline() {
    Log("SINGLEPLAYER MODE SPAWN");
    Game& game = GetGame();
    const KX_PlayerCars* roster = KX_PlayerCars::Instance(game);
    // The empty roster is refused here, which also keeps size() - 1 in the message below from
    // wrapping around.
    if (!roster || roster->playerCars.empty()) {
        game.ReportError("KX_GameplayManager: no car roster to spawn from");
        return;
    }
    if (selectedPlayerCarIndex < 0 ||
        selectedPlayerCarIndex >= static_cast<int>(roster->playerCars.size())) {
        game.ReportError("KX_GameplayManager: stored SelectedPlayerCarIndex " +
                         std::to_string(selectedPlayerCarIndex) + " is outside the roster (0.." +
                         std::to_string(roster->playerCars.size() - 1) + "); spawning car 0");
        // The replacement is made in the field only; the stored preference keeps its value.
        selectedPlayerCarIndex = 0;
    }
    GameObject* at = spawnPoints.empty() ? nullptr : spawnPoints[0].Get();
    if (!at) {
        game.ReportError("KX_GameplayManager on " + Owner().Path() +
                         ": spawnPoints has no element 0; the car is not spawned");
        return;
    }
    // The template without its network view: a view outside a room has no id to take, so the
    // copy is built from the template's base, the bare car, and given the player manager the
    // template adds (its name label only ever shows on other players' cars).
    const std::string prefab = roster->playerCars[selectedPlayerCarIndex].car.BareTemplate();
    std::string error;
    GameObject* car = game.Instantiate(prefab, at->Position(), at->Rotation(), nullptr, &error);
    CarController* controller = car ? car->GetComponent<CarController>() : nullptr;
    if (!controller) {
        game.ReportError("KX_GameplayManager: cannot spawn '" + prefab +
                         "': " + (car ? "no CarController on its root" : error));
        // A copy without a controller cannot be driven, so it is removed instead of being left
        // standing in the scene.
        if (car) game.Destroy(car);
        return;
    }
    // Set before the event, so handlers that ask the manager for its car or LocalPlayer() get the
    // new one.
    currentPlayerCar = controller;
    KX_PlayerManager* player = car->AddComponent<KX_PlayerManager>();
    isPlayerSpawned = true;
    OnPlayerSpawned(game).Raise(player);
    StartRoutine(LoadStats());
}

void KX_GameplayManager::SpawnInRoom() {
    Log("MULTIPLAYER MODE SPAWN");
    Game& game = GetGame();
    NetworkService& net = game.Get<NetworkService>();
    const NetPlayer* me = net.LocalPlayer();
    // The field is reset before the player's property is read. A property of another type leaves
    // it unassigned, and the search below then picks a point.
    spawnPointIndex = kSpawnPointUnassigned;
    if (me)
        if (auto it = me->properties.find("SpawnPoint"); it != me->properties.end())
            if (const auto* v = std::get_if<int32_t>(&it->second)) spawnPointIndex = *v;
    if (spawnPointIndex == kSpawnPointUnassigned) {
        // Players who search at once cannot see each other's pick yet, so each begins at its
        // place in the room's list (the lobby's own assignment) instead of all at 0.
        const std::vector<NetPlayer>& players = net.PlayerList();
        const auto mine = std::find_if(players.begin(), players.end(), [&](const NetPlayer& p) {
            return p.actor == net.LocalActor();
        });
        const int count = static_cast<int>(spawnPoints.size());
        const int first = mine == players.end() ? 0 : static_cast<int>(mine - players.begin());
        // Starts at the player's own place and wraps round: the third player of a room with 8
        // points tries 2, 3, ... 7, 0, 1. With no spawn points the loop body never runs, so there
        // is no remainder by zero.
        for (int k = 0; k < count; ++k) {
            const int i = (first + k) % count;
            Log("Searching Spawn Point ...");
            const bool taken = std::any_of(players.begin(), players.end(), [&](const NetPlayer& p) {
                if (p.actor == net.LocalActor()) return false;
                auto it = p.properties.find("SpawnPoint");
                // Compares type and value together, so a property has to hold the same 32-bit
                // integer to mark the point as taken. The player's own entry was skipped above, as
                // it cannot block itself.
                return it != p.properties.end() && it->second == net::NetValue(int32_t(i));
            });
            if (taken) continue;
            (void)net.SetLocalPlayerProperties({{"SpawnPoint", int32_t(i)}});
            // The pick is published and used at once, without waiting for an answer from the
            // others.
            spawnPointIndex = i;
            Log("Local Player SpawnPoint Index : " + std::to_string(i));
            break;
        }
    }
    if (spawnPoints.empty()) {
        game.ReportError("KX_GameplayManager on " + Owner().Path() + ": no spawn points");
        return;
    }
    // Turns what is still out of range into a real index: -99, left when every point was taken,
    // becomes 0, and 12 of 8 points becomes 7. The empty list has to be refused first, since the
    // clamp would otherwise get an upper bound of -1.
    spawnPointIndex = std::clamp(spawnPointIndex, 0, static_cast<int>(spawnPoints.size()) - 1);
    const KX_PlayerCars* roster = KX_PlayerCars::Instance(game);
    // Stricter than SpawnOffline(): an index outside the roster is reported and nothing is
    // spawned, with no fallback to car 0.
    if (!roster || selectedPlayerCarIndex < 0 ||
        selectedPlayerCarIndex >= static_cast<int>(roster->playerCars.size())) {
        game.ReportError("KX_GameplayManager: no roster entry " +
                         std::to_string(selectedPlayerCarIndex) + " to spawn");
        return;
    }
    GameObject* at = spawnPoints[spawnPointIndex].Get();
    if (!at) return;
    std::string error;
    // Uses the networked template through the service, so the other clients get a copy too;
    // SpawnOffline() builds the bare car instead.
    GameObject* car = net.Instantiate(roster->playerCars[selectedPlayerCarIndex].car.name,
                                      at->Position(), at->Rotation(), &error);
    if (!car) {
        game.ReportError("KX_GameplayManager: network spawn failed: " + error);
        return;
    }
    KX_PlayerManager* player = car->GetComponentInChildren<KX_PlayerManager>(true);
    if (!player) {
        game.ReportError("KX_GameplayManager: the car template has no KX_PlayerManager");
        return;
    }
    // Enabled here for the car this client spawned; copies that arrive from other players do not
    // pass through this method.
    player->SetEnabled(true);
    currentPlayerCar = car->GetComponent<CarController>();
    // Other clients are told the view id, from which NetworkPlayerSpawned() finds their own copy
    // of the car. The call is buffered, so players who join later receive it as well.
    if (auto* view = player->Owner().GetComponent<NetworkView>())
        if (auto* own = Owner().GetComponent<NetworkView>())
            (void)own->Rpc("NetworkPlayerSpawned", net::RpcTarget::AllBuffered, view->ViewId());
    OnPlayerSpawned(game).Raise(player);
    isPlayerSpawned = true;
    OnPlayerSpawned(game).Raise(player);
    StartRoutine(LoadStats());
}

// Spreads the work over two physics steps after the spawn, stored stats first and lights second.
// The car is looked up again after each wait because it may have been destroyed in between.
Routine KX_GameplayManager::LoadStats() {
    co_await NextFixedUpdate{};
    if (CarController* car = currentPlayerCar.Get()) car->loadStoredStats();
    co_await NextFixedUpdate{};
    isNight = GetGame().Prefs().Get(keys::GameTime) != 0;
    if (CarController* car = currentPlayerCar.Get()) car->lowBeamOn = isNight;
}

// The function is taken by value so that it lives in the routine's own frame; a reference to the
// caller's temporary would be dead after the wait.
Routine KX_GameplayManager::WaitAFrameAndDo(std::function<void()> method) {
    co_await NextFrame{};
    if (method) method();
}

// Clearing OnCheckingGame is what stops the clock in free and mission runs: Update() raises
// nothing while the event has no handlers. It drops the handlers of other code as well, so they
// have to connect later.
void KX_GameplayManager::ClearClock() {
    currentTimer = 0;
    OnCheckingGame(GetGame()).Clear();
    Show(raceFinishLineObj.Get(), false);
}

// Connects handlers without starting anything; StartGame() raises OnGameStart afterwards. An
// offline run takes its mode from the mission asset, a room from its properties. A room with an
// unknown mode gets no start routine, so raceStarted stays false there.
void KX_GameplayManager::InitializeGameMode(bool isOfflineMode) {
    Game& game = GetGame();
    KX_GameplayManagerEvents& e = game.Get<KX_GameplayManagerEvents>();
    if (isOfflineMode) {
        MissionData* missions = Missions();
        const auto mode = missions ? missions->selectedGameMode : MissionData::GameMode::Free;
        ClearClock();
        if (mode == MissionData::GameMode::Free)
            e.OnGameStart.Connect(
                this, [this] { StartRoutine(StartFree()); }, 1);
        else
            e.OnGameStart.Connect(
                this, [this] { StartRoutine(StartMission()); }, 2);
        Show(trafficSystem.Get(), true);
        return;
    }
    NetworkService& net = game.Get<NetworkService>();
    const std::string mode = RoomGameMode(net);
    Log("Current room game mode is: " + mode);
    if (IsFreeStyleRoomMode(mode)) {
        ClearClock();
        e.OnGameStart.Connect(
            this, [this] { StartRoutine(StartFree()); }, 1);
        // The default "NotLogin" becomes "Login" on the first visit to a free-style room, while a
        // stored "Done" is final.
        if (game.Prefs().Get(kLoginMPFreeMode) != "Done")
            (void)game.Prefs().Set(kLoginMPFreeMode, std::string("Login"));
    } else if (mode == kRoomModeRace) {
        currentTimer = 0;
        // Counted once at set-up. The prize is multiplied by this number, so a player leaving in
        // mid-race does not lower it.
        playersNumber = static_cast<int>(net.PlayerList().size());
        Show(raceFinishLineObj.Get(), true);
        e.OnCheckingGame.Connect(this, &KX_GameplayManager::RaceModeTimer);
        e.OnGameStart.Connect(
            this, [this] { StartRoutine(CheckPlayersAreReady()); }, 3);
        // The payment hangs on this handler: FinishRace_RaceMode() merely raises the event, and
        // the handler stops the car and adds the coins.
        e.OnRaceFinished.Connect(this, &KX_GameplayManager::OnRaceFinished_RaceMode);
        playerOrder = 1;
        // 31 is the last index of the 32 checkpoints counted from 0, so the one that follows it,
        // wrapping round, is 0.
        lastPassedCheckPointIndex = 31;
        totalCheckpointNumber = 32;
    } else if (mode == kRoomModeParkour) {
        currentTimer = 0;
        // Parkour combines the two others: it has a clock and a prize like a race, but starts
        // through StartFree(), without waiting for the other players.
        e.OnCheckingGame.Connect(this, &KX_GameplayManager::ParkourModeTimer);
        e.OnGameStart.Connect(
            this, [this] { StartRoutine(StartFree()); }, 1);
        e.OnRaceFinished.Connect(this, &KX_GameplayManager::OnRaceFinished_ParkourMode);
    }
    e.OnPlayerSpawned.Connect(
        this,
        [this](KX_PlayerManager* p) {
            auto* view = p ? p->Owner().GetComponent<NetworkView>() : nullptr;
            // The same car may also be announced by the buffered call from SpawnInRoom().
            // NetworkPlayerSpawned() ignores an id it already has, so the two ways in do not list
            // a player twice.
            if (view) NetworkPlayerSpawned(view->ViewId());
        },
        4);
    if (GameObject* traffic = trafficSystem.Get()) game.Destroy(traffic);
}

void KX_GameplayManager::Update() {
    Game& game = GetGame();
    // Both conditions hold the clock: before the start and after the finish raceStarted is false,
    // and modes without a timer have no handler.
    if (raceStarted && !OnCheckingGame(game).Empty()) OnCheckingGame(game).Raise();
}

void KX_GameplayManager::CountUp(float& time) { time += GetGame().Time().deltaTime; }
void KX_GameplayManager::CountDown(float& time) { time -= GetGame().Time().deltaTime; }
// The mode timers are meant as OnCheckingGame handlers, called once a frame, so the sum of the
// frame times is the run's length in seconds. Race and parkour count up from 0; the drift timer
// counts down to the 0 that CheckGameIn_DriftMode() tests.
void KX_GameplayManager::RaceModeTimer() { currentTimer += GetGame().Time().deltaTime; }
void KX_GameplayManager::ParkourModeTimer() { currentTimer += GetGame().Time().deltaTime; }
void KX_GameplayManager::DriftModeTimer() { currentTimer -= GetGame().Time().deltaTime; }

// The short start: the gameplay panel, one physics step, one frame, then BeginRun(), with no
// countdown. Free runs and parkour rooms use it.
Routine KX_GameplayManager::StartFree() {
    Game& game = GetGame();
    if (KX_UICanvasManager* hud = KX_UICanvasManager::Instance(game)) {
        hud->OpenGameplayPanel();
        Show(hud->startingCountdownPanel.Get(), false);
    }
    co_await NextFixedUpdate{};
    if (CarController* car = currentPlayerCar.Get()) car->setAsPlayerVehicle(false, true);
    co_await NextFrame{};
    BeginRun();
}

void KX_GameplayManager::BeginRun() {
    Game& game = GetGame();
    OnRaceStarted(game).Raise();
    // The mission manager is reached by type name, so this code does not depend on its class. A
    // scene without one skips the step, and a failed call is reported without stopping the run.
    if (game.FindComponentByTypeName("SPMissionManager", false)) {
        std::string error;
        if (!CallAction(game, "SPMissionManager.StartMission", {}, nullptr, error))
            game.ReportError("KX_GameplayManager: " + error);
    }
    if (CarController* car = currentPlayerCar.Get()) car->setAsPlayerVehicle(true, true);
    // Set last, so the clock does not move until the handlers have run and the car is released.
    raceStarted = true;
}

// Like StartFree(), but with the drift window hidden and an information panel shown for 3 seconds
// before BeginRun(). The HUD is fetched again after the wait instead of being kept across it.
Routine KX_GameplayManager::StartMission() {
    Game& game = GetGame();
    if (KX_UICanvasManager* hud = KX_UICanvasManager::Instance(game)) {
        hud->OpenGameplayPanel();
        Show(hud->startingCountdownPanel.Get(), false);
        Show(hud->driftStatsWindow.Get(), false);
    }
    co_await NextFixedUpdate{};
    if (CarController* car = currentPlayerCar.Get()) car->setAsPlayerVehicle(false, true);
    if (KX_UICanvasManager* hud = KX_UICanvasManager::Instance(game)) hud->StartInfo(3);
    co_await Seconds{3};
    BeginRun();
}

Routine KX_GameplayManager::StartRace() {
    Game& game = GetGame();
    NetworkService& net = game.Get<NetworkService>();
    co_await Until{[this] { return allPlayersReadyToStart; }};
    // Each client sees the last ready flag when the stream brings it, up to a stream interval
    // plus the latency apart; counting from there would release the cars that far apart too.
    // So the banner and the countdown run from one moment every client computes alike: the
    // last player's ready time on the room's clock, plus a margin for the news to spread.
    const double seenAt = net.Time();
    // Waits until every ready time is known, but for 2 seconds at most (4 times the 0.5 margin),
    // so one silent client cannot hold the race back for good.
    co_await Until{[&] { return SharedRaceStart() || net.Time() - seenAt > kRaceStartMargin * 4; }};
    // Read once and kept, so ready times that change or players who leave later cannot move a
    // start that is already being counted.
    const std::optional<double> shared = SharedRaceStart();
    if (!shared) Log("KX_GameplayManager -> no ready time from every player; starting alone");
    if (shared) co_await Until{[&] { return net.Time() >= *shared; }};
    if (KX_UICanvasManager* hud = KX_UICanvasManager::Instance(game)) {
        hud->OpenGameplayPanel();
        hud->StartInfo(3);
    }
    if (shared)
        co_await Until{[&] { return net.Time() >= *shared + 3; }};
    else
        co_await Seconds{3};
    if (KX_UICanvasManager* hud = KX_UICanvasManager::Instance(game))
        hud->SwitchPanel(hud->startingCountdownPanel.Get(), true);
    // With an agreed moment of 12.9 the banner opens then and the countdown starts at 15.9: "3"
    // until 16.9, "2" until 17.9, "1" until 18.9, and the cars go on the first frame after that.
    // Without one, the count starts from the present room time.
    const double start = shared ? *shared + 3 : net.Time();
    int lastShown = -1;
    for (;;) {
        const double elapsed = net.Time() - start;
        if (elapsed > 3.0) break;
        int number = -1;
        if (elapsed >= 0 && elapsed < 1)
            number = 3;
        else if (elapsed >= 1 && elapsed < 2)
            number = 2;
        else if (elapsed >= 2 && elapsed < 3)
            number = 1;
        // The text is set when the number changes, not on every frame. The number comes from the
        // clock and not from a step counter, so after a long frame a number may be left out but
        // the start is not delayed.
        if (number > 0 && number != lastShown) {
            const std::string text = std::to_string(number);
            Log(text);
            if (KX_UICanvasManager* hud = KX_UICanvasManager::Instance(game))
                hud->SetStartingCountdown(text);
            lastShown = number;
        }
        co_await NextFrame{};
    }
    OnRaceStarted(game).Raise();
    if (CarController* car = currentPlayerCar.Get()) car->setAsPlayerVehicle(true, true);
    raceStarted = true;
    Log("Race Started ! (Game mode: NOT free)");
}

// ------------------------------------------------------------------------------ finishing

void KX_GameplayManager::FinishRace_RaceMode() { OnRaceFinished(GetGame()).Raise(LocalPlayer()); }
// Raises the event for the local player and leaves stopping the car and paying to
// OnRaceFinished_ParkourMode(), which InitializeGameMode() connects in parkour rooms.
void KX_GameplayManager::FinishRace_ParkourMode() {
    OnRaceFinished(GetGame()).Raise(LocalPlayer());
}

void KX_GameplayManager::OnRaceFinished_RaceMode(KX_PlayerManager* player) {
    if (CarController* car = currentPlayerCar.Get()) car->controlEnabled = false;
    raceStarted = false;
    // Kept in the field as well as paid out, so the amount can still be read after the race.
    raceModePlayerReward = CalculatePlayerRaceModePrize(player);
    KX_API::AddCurrency(GetGame(), raceModePlayerReward);
}

void KX_GameplayManager::OnRaceFinished_ParkourMode(KX_PlayerManager*) {
    if (CarController* car = currentPlayerCar.Get()) car->controlEnabled = false;
    raceStarted = false;
    parkourModePlayerReward = CalculatePlayerParkourModePrize();
    KX_API::AddCurrency(GetGame(), parkourModePlayerReward);
}

// Factor by position, times the room size, times 125: third of 4 players gets 4 * 4 * 125 = 2000,
// and seventh of 7 gets 0.5 * 7 * 125 = 437.5, cut to 437. No player or a position without a
// factor earns 0.
int KX_GameplayManager::CalculatePlayerRaceModePrize(KX_PlayerManager* player) {
    if (!player) return 0;
    const int position = player->playerOrder;
    constexpr int kPositions = static_cast<int>(std::size(kRacePrizeFactors));
    // Positions count from 1 and the table from 0, so this test is also what keeps the index below
    // inside the table.
    if (position < 1 || position > kPositions) {
        GetGame().ReportError("KX_GameplayManager: finishing position " + std::to_string(position) +
                              " has no prize (1.." + std::to_string(kPositions) + ")");
        return 0;
    }
    const double prize = double(kRacePrizeFactors[position - 1]) * playersNumber * 125.0;
    return static_cast<int>(std::clamp(prize, -2147483648.0, 2147483647.0));
}

// A fixed amount, independent of the time taken.
int KX_GameplayManager::CalculatePlayerParkourModePrize() { return 9090; }

void KX_GameplayManager::Retry_ParkourMode() {
    Game& game = GetGame();
    auto* respawn = game.FindObjectOfType<ParkourRespawnManager>();
    // The area index and the completed flag are put back before RespawnPlayer() is called, so the
    // respawn already sees a fresh run. Coins paid for the earlier finish are kept.
    if (respawn) respawn->selectedAreaIndex = -1;
    if (auto* parkour = game.FindObjectOfType<ParkourManager>()) parkour->completed = false;
    if (CarController* car = currentPlayerCar.Get()) car->controlEnabled = true;
    raceStarted = true;
    currentTimer = 0;
    if (respawn) respawn->RespawnPlayer();
    if (KX_UICanvasManager* hud = KX_UICanvasManager::Instance(game)) hud->OnRetryParkourMode();
}

void KX_GameplayManager::FinishRace() {
    Log("Race Completed");
    KX_PlayerManager* player = LocalPlayer();
    if (CarController* car = currentPlayerCar.Get()) car->controlEnabled = false;
    if (player) {
        // Scoring is switched off before the total is read, so the paid amount is the final one.
        player->canScore = false;
        // Fractions of a coin are dropped: 149.9 pays 149. In race and parkour rooms the event
        // raised below also reaches that mode's own finish handler.
        KX_API::AddCurrency(GetGame(), static_cast<int>(std::trunc(player->SubTotalCoins())));
    }
    OnRaceFinished(GetGame()).Raise(player);
}

void KX_GameplayManager::FinishRace_DriftMode() {
    if (CarController* car = currentPlayerCar.Get()) car->controlEnabled = false;
    raceStarted = false;
    OnRaceFinished(GetGame()).Raise(LocalPlayer());
}

// Ends the run when the countdown is used up, and otherwise keeps the players ranked by points.
// With fewer than two known players there is nothing to rank; equal scores keep their order, as
// the sort is stable.
void KX_GameplayManager::CheckGameIn_DriftMode() {
    // The vehicle package reports no broken stability system, so only the clock ends the run.
    if (currentTimer <= 0) FinishRace_DriftMode();
    if (allNetworkPlayers.size() > 1)
        std::stable_sort(allNetworkPlayersInOrder.begin(), allNetworkPlayersInOrder.end(),
                         [](const Ref<KX_PlayerManager>& a, const Ref<KX_PlayerManager>& b) {
                             return SortByTotalPoints(a.Get(), b.Get()) < 0;
                         });
    Log("KX_GameplayManager -> Update -> CheckGameIn_DriftMode : Running!");
}

// Works like a three-way comparison with the larger score first: 500 against 300 gives -1, so 500
// is placed ahead. NaN must not reach the sort, because it compares false with everything and
// would break the ordering the sort depends on.
int KX_GameplayManager::SortByTotalPoints(KX_PlayerManager* p1, KX_PlayerManager* p2) {
    // Descending points; a player that is gone or reads NaN sorts as the smallest.
    auto points = [](KX_PlayerManager* p) {
        const float v = p ? p->SubTotalPoints() : NAN;
        return std::isnan(v) ? -INFINITY : v;
    };
    const float a = points(p1), b = points(p2);
    return b < a ? -1 : (b > a ? 1 : 0);
}

// ------------------------------------------------------------------------------ pause and leave

void KX_GameplayManager::Pause() {
    Log("Paused");
    paused = !paused;
    OnRacePaused(GetGame()).Raise(paused);
}

void KX_GameplayManager::Quit() {
    auto action1 = [this] {
        NetworkService& net = GetGame().Get<NetworkService>();
        // The despawn call goes out through the room, so it has to be made before the room is
        // left.
        if (!isGameInSingleMode) DeSpawnPlayer();
        if (Status s = net.LeaveRoom(); !s) {
            // Nothing to leave (the offline room was never joined): nobody would report the
            // leave, so it is taken as done.
            Log("KX_GameplayManager -> " + s.error);
            OnLeftRoom();
        }
    };
    auto action2 = [this] {
        if (KX_UICanvasManager* hud = KX_UICanvasManager::Instance(GetGame()))
            Show(hud->optionsPanel.Get(), false);
    };
    StartRoutine(InterstitialAdOpen(action1, action2));
}

// Both functions are taken by value, because the lambdas in Quit() are gone by the time the wait
// ends.
Routine KX_GameplayManager::InterstitialAdOpen(std::function<void()> action1,
                                               std::function<void()> action2) {
    co_await Seconds{0};
    if (action1) action1();
    (void)action2;  // the advertisement's close action: no advertisement is shown here
}

void KX_GameplayManager::Restart() {
    Log("Restarting");
    Game& game = GetGame();
    // Loads the active scene again, so a new manager goes through Awake() and sets the run up from
    // the beginning.
    game.Scenes().LoadScene(game.Scenes().ActiveSceneIndex());
}

void KX_GameplayManager::OnLeftRoom() {
    Game& game = GetGame();
    NetworkService& net = game.Get<NetworkService>();
    // Marks the spawn point as unassigned in the local copy of the properties, so that
    // SpawnInRoom() searches for a free one in the next room instead of reusing this room's index.
    if (net.InRoom())
        net.SetPlayerPropertiesLocally(net.LocalActor(),
                                       {{"SpawnPoint", int32_t(kSpawnPointUnassigned)}});
    NotifyAndLoadScene(0, true);
}

void KX_GameplayManager::OnLeftLobby() { NotifyAndLoadScene(0, true); }

// Prefers the persistent loader, which gets its arguments as text. When it is absent, or its call
// fails, the scene is loaded directly, so leaving does not depend on it.
void KX_GameplayManager::NotifyAndLoadScene(int sceneIndex, bool isNetworked) {
    Game& game = GetGame();
    if (game.FindComponentByTypeName("PersistentCarrier", true)) {
        std::string error;
        if (CallAction(game, "PersistentCarrier.NotifyAndLoadScene",
                       {{std::to_string(sceneIndex)}, {isNetworked ? "true" : "false"}}, nullptr,
                       error))
            return;
        game.ReportError("KX_GameplayManager: " + error);
    }
    // No scene loader in this game (a gameplay scene started on its own): load it directly.
    game.Scenes().LoadScene(sceneIndex);
}

// ------------------------------------------------------------------------------ handling mode

void KX_GameplayManager::ChangeCarModeButton(GameObject* btn) { StartRoutine(ChangeCarMode(btn)); }

Routine KX_GameplayManager::ChangeCarMode(GameObject* btnObject) {
    Game& game = GetGame();
    Ref<GameObject> btnRef(btnObject);
    CarController* car = currentPlayerCar.Get();
    // The handling may change only at 5 km/h or less. Above that the player gets a message and the
    // routine ends before anything is locked, so there is nothing to undo.
    if (car && car->SpeedKmh() > 5) {
        const std::string text = game.Get<LocalizationService>().GetText("Slow Down (Text)");
        std::string error;
        if (!CallAction(game, "KX_UIInformer.Info", {{text, true}}, nullptr, error)) Log(text);
        co_await NextFrame{};
        co_return;
    }
    auto* button = btnObject ? btnObject->GetComponent<Button>() : nullptr;
    // Held as a Ref because two seconds pass before the button is enabled again, and it may be
    // destroyed in that time.
    Ref<Button> buttonRef(button);
    if (button) button->SetInteractable(false);
    if (car) car->controlEnabled = false;
    GameObject* child0 = btnObject ? btnObject->Child(0) : nullptr;
    GameObject* child1 = btnObject ? btnObject->Child(1) : nullptr;
    // The button's two children show the current mode, and the visible one decides the switch:
    // child 1 leads to preset 2, child 0 to preset 6, the same two that Awake() chooses between.
    // With neither visible the preset stays, but the waits below still run.
    if (child1 && child1->ActiveSelf()) {
        Show(child0, true);
        Show(child1, false);
        (void)CarController::applyBehaviourPreset(game, 2);
    } else if (child0 && child0->ActiveSelf()) {
        Show(child0, false);
        Show(child1, true);
        (void)CarController::applyBehaviourPreset(game, 6);
    }
    co_await Seconds{1};
    // Control returns after 1 second and the button after 2, so a second press cannot overlap this
    // change.
    if (CarController* c = currentPlayerCar.Get()) c->controlEnabled = true;
    co_await Seconds{1};
    if (Button* b = buttonRef.Get()) b->SetInteractable(true);
    co_await NextFrame{};
}

// ------------------------------------------------------------------------------ roster

void KX_GameplayManager::NetworkPlayerSpawned(int viewID) {
    if (allNetworkPlayers.count(viewID)) return;
    NetworkView* view = GetGame().Get<NetworkService>().FindView(viewID);
    KX_PlayerManager* p = view ? view->Owner().GetComponent<KX_PlayerManager>() : nullptr;
    if (!p) return;
    allNetworkPlayers[viewID] = p;
    allNetworkPlayersInOrder.push_back(p);
}

void KX_GameplayManager::NetworkPlayerDeSpawned(int viewID) {
    auto it = allNetworkPlayers.find(viewID);
    if (it == allNetworkPlayers.end()) return;
    KX_PlayerManager* p = it->second.Get();
    allNetworkPlayers.erase(it);
    std::erase_if(allNetworkPlayersInOrder,
                  [p](const Ref<KX_PlayerManager>& r) { return p && r.Get() == p; });
}

// Announces by view id that the local car is leaving, buffered like the spawn, so that a late
// joiner gets both calls. Without a view on the car or on the manager, nothing is sent.
void KX_GameplayManager::DeSpawnPlayer() {
    KX_PlayerManager* p = LocalPlayer();
    auto* carView = p ? p->Owner().GetComponent<NetworkView>() : nullptr;
    auto* own = Owner().GetComponent<NetworkView>();
    if (carView && own)
        (void)own->Rpc("NetworkPlayerDeSpawned", net::RpcTarget::AllBuffered, carView->ViewId());
}

void KX_GameplayManager::CheckForNullPlayers() {
    // Delayed by two frame times, about 0.033 s at 60 frames a second, so a car that is just being
    // destroyed has time to go before the references are tested.
    Invoke(
        [this] {
            std::erase_if(allNetworkPlayersInOrder,
                          [](const Ref<KX_PlayerManager>& r) { return r.Get() == nullptr; });
        },
        2 * GetGame().Time().deltaTime);
}

// First waits until there is a player manager for every player in the room, then checks the ready
// flags once a frame. The flag it sets is seen on the next pass, which starts StartRace() and ends
// this routine.
Routine KX_GameplayManager::CheckPlayersAreReady() {
    Log("Checking all player are connected or not !");
    Game& game = GetGame();
    co_await Until{[&game] {
        return game.FindObjectsOfType<KX_PlayerManager>().size() ==
               game.Get<NetworkService>().PlayerList().size();
    }};
    allPlayersConnected = true;
    Log("All players connected to the game !");
    for (;;) {
        if (allPlayersReadyToStart) {
            StartRoutine(StartRace());
            Log("All players ready to game !");
            co_return;
        }
        const bool all = std::all_of(
            allNetworkPlayersInOrder.begin(), allNetworkPlayersInOrder.end(),
            [](const Ref<KX_PlayerManager>& r) { return r.Get() && r.Get()->readyToStart; });
        if (all) allPlayersReadyToStart = true;
        co_await NextFrame{};
    }
}

// Registered as an RPC, so one call can move the count on every client; it starts from the 1 set
// for a race room.
void KX_GameplayManager::IncreasePlayerOrder() { playerOrder += 1; }

void KX_GameplayManager::DenemeSpawn(GameObject* transform) {
    CarController* car = currentPlayerCar.Get();
    if (!car || !transform) return;
    car->Teleport(transform->Position(), transform->Rotation());
    // Cleared after the teleport, so the car does not carry its old speed into the new place.
    car->SetVelocity({}, {});
}

}  // namespace kx
