#pragma once
// The one manager of a gameplay scene: it decides whether the run is offline or in a room, loads
// the layout the room asks for, spawns the local car, wires the game mode's start routine,
// checking callback and finish handler to its events, starts the run and ends it (finish, quit,
// restart, room left). The other gameplay components read its fields and hear its events.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/network/StateStream.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"
#include "core/runtime/NamedRefs.h"
#include "core/runtime/Ref.h"
#include "missions/MissionData.h"

namespace kx {

class Button;
class CarController;
class GameObject;
class KX_PlayerManager;

class KX_GameplayManager : public Component {
    KX_COMPONENT(KX_GameplayManager, Component)
    KX_NESTED_ENUM(GameType, Race, Drift)

    /// The scene's manager: the remembered one while it lives, else the one of the loaded scene.
    static KX_GameplayManager* Instance(Game& game);
    int SelectedPlayerCarIndex() const { return selectedPlayerCarIndex; }

    Ref<CarController> currentPlayerCar;
    int selectedPlayerCarIndex = 0;
    /// Spawn places; element 0 is the single-player spawn and where an out-of-bounds car goes.
    std::vector<Ref<GameObject>> spawnPoints;
    GameType gameType = GameType::Race;
    bool raceStarted = false;
    bool paused = false;
    float targetTime = 100;
    float currentTimer = 0;  ///< s, the mode clock
    bool isTimerActive = false;
    bool isNight = false;
    bool isGameInSingleMode = false;
    bool allPlayersConnected = false;
    bool allPlayersReadyToStart = false;
    bool playerReadyToStart = false;
    int spawnPointIndex = 0;
    bool isPlayerSpawned = false;
    Ref<GameObject> trafficSystem;
    /// The single-player selection; empty reads the shipped catalogue.
    AssetRef<MissionData> missionData;
    Ref<GameObject> raceFinishLineObj;
    int playersNumber = 0;
    int lastPassedCheckPointIndex = 0;
    int totalCheckpointNumber = 0;
    int playerOrder = 0;
    int raceModePlayerReward = 0;
    std::vector<Ref<GameObject>> parkours;
    int parkourModePlayerReward = 0;
    /// Raised by the minimap when a car it tracks has gone.
    Event<KX_GameplayManager> OnPlayerForceQuit;
    std::vector<Ref<KX_PlayerManager>> allNetworkPlayersInOrder;
    /// Keyed by the view id of the car's NetworkView.
    std::map<int, Ref<KX_PlayerManager>> allNetworkPlayers;

    // Class-wide events, held by the Game.
    static Event<KX_GameplayManager, KX_PlayerManager*>& OnPlayerSpawned(Game& game);
    static Event<KX_GameplayManager>& OnRaceStarted(Game& game);
    static Event<KX_GameplayManager, KX_PlayerManager*>& OnRaceFinished(Game& game);
    static Event<KX_GameplayManager, bool>& OnRacePaused(Game& game);
    static Event<KX_GameplayManager>& OnConnectedPlayerCountChanged(Game& game);
    static Event<KX_GameplayManager>& OnCheckingGame(Game& game);
    static Event<KX_GameplayManager>& OnGameStart(Game& game);
    static Event<KX_GameplayManager, StateStream&>& OnSerializeView(Game& game);

    // --- operations ---
    void ResetEvents();
    void StartGame();
    void LoadMap();
    void SpawnPlayer(bool state);
    void InitializeGameMode(bool isOfflineMode);
    void CountUp(float& time);
    void CountDown(float& time);
    void RaceModeTimer();
    void ParkourModeTimer();
    void DriftModeTimer();
    void FinishRace_RaceMode();
    void FinishRace_ParkourMode();
    void OnRaceFinished_RaceMode(KX_PlayerManager* player);
    void OnRaceFinished_ParkourMode(KX_PlayerManager* player);
    int CalculatePlayerRaceModePrize(KX_PlayerManager* player);
    int CalculatePlayerParkourModePrize();
    void Retry_ParkourMode();
    void FinishRace();
    void FinishRace_DriftMode();
    void CheckGameIn_DriftMode();
    void Pause();
    void Quit();
    void Restart();
    void OnLeftRoom();
    void OnLeftLobby();
    void ChangeCarModeButton(GameObject* btn);
    static void InvokePlayerCountChange(Game& game);
    void InvokeOnPlayerForceQuit();
    void NetworkPlayerSpawned(int viewID);
    void NetworkPlayerDeSpawned(int viewID);
    void DeSpawnPlayer();
    void CheckForNullPlayers();
    static int SortByTotalPoints(KX_PlayerManager* p1, KX_PlayerManager* p2);
    void IncreasePlayerOrder();
    void DenemeSpawn(GameObject* transform);

    Routine StartFree();
    Routine StartMission();
    Routine StartRace();
    Routine LoadStats();
    Routine CheckPlayersAreReady();
    Routine InterstitialAdOpen(std::function<void()> action1, std::function<void()> action2);
    Routine WaitAFrameAndDo(std::function<void()> method);
    Routine ChangeCarMode(GameObject* btn);

    void Awake() override;
    void Start() override;
    void Update() override;

private:
    template <Routine (KX_GameplayManager::*R)()>
    void Run() {
        StartRoutine((this->*R)());
    }
    // The end of every start: the event, a mission if the scene has one, and the car let go.
    void BeginRun();
    void SpawnOffline();
    void SpawnInRoom();
    void ClearClock();
    void StartPlayerCountWatch();
    KX_PlayerManager* LocalPlayer() const;
    /// The room-clock moment every client starts the race's banner at, once every player's
    /// ready time is known here.
    std::optional<double> SharedRaceStart() const;
    MissionData* Missions();
    /// Through the scene loader when the scene has one, else straight to the scene manager.
    void NotifyAndLoadScene(int sceneIndex, bool isNetworked);
    void PlayOffline();
    size_t lastSeenPlayerCount_ = 0;
    bool playerCountSeen_ = false;
};

/// The manager's class-wide events in each Game.
struct KX_GameplayManagerEvents {
    Event<KX_GameplayManager, KX_PlayerManager*> OnPlayerSpawned;
    Event<KX_GameplayManager> OnRaceStarted;
    Event<KX_GameplayManager, KX_PlayerManager*> OnRaceFinished;
    Event<KX_GameplayManager, bool> OnRacePaused;
    Event<KX_GameplayManager> OnConnectedPlayerCountChanged;
    Event<KX_GameplayManager> OnCheckingGame;
    Event<KX_GameplayManager> OnGameStart;
    Event<KX_GameplayManager, StateStream&> OnSerializeView;
};

}  // namespace kx
