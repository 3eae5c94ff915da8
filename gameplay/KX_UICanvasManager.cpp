/*
 * Drives the in-game HUD: which panels show, and the speed and drift labels. Awake hides the
 * canvas and several panels, OnEnable connects the handlers that the offline or room mode needs,
 * and OnDisable disconnects them. The spawn event delivers the car, and LateUpdate then copies its
 * values into the labels. The canvas stays off until the race starts or OpenGameplayPanel is
 * called. driftReadOut_ gates the drift labels and is set only offline, outside missions, with
 * drift mode stored as on.
 */
#include "gameplay/KX_UICanvasManager.h"

#include <algorithm>
#include <cmath>

#include "core/network/NetworkService.h"
#include "core/runtime/Singleton.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Button.h"
#include "core/ui/Canvas.h"
#include "core/ui/Text.h"
#include "gameplay/KX_GameplayManager.h"
#include "gameplay/KX_PlayerManager.h"
#include "gameplay/KX_Settings.h"
#include "gameplay/ProfileKeys.h"
#include "gameplay/RoomModes.h"
#include "vehicle/CarController.h"

namespace kx {

namespace {

// Null is accepted, so callers can pass a panel reference that was not assigned.
void Show(GameObject* o, bool on) {
    if (o) o->SetActive(on);
}
void Show(Component* c, bool on) {
    // Switches the whole object that carries the component, not the component alone.
    if (c) c->Owner().SetActive(on);
}
// A whole number as the read-outs show it ("F0": rounded, no decimals).
std::string Whole(float v) {
    // Casting NaN or an infinity to an integer is undefined in C++, so these are caught first.
    if (!std::isfinite(v)) return "0";
    // In the default rounding mode halves go to the even number: 2.5 gives 2 and 3.5 gives 4.
    return std::to_string(static_cast<long long>(std::nearbyint(v)));
}
void SetLabel(Text* label, std::string text) {
    // An unchanged text is skipped, so LateUpdate can call this each frame and the label is set
    // only when its text differs.
    if (label && label->text != text) label->SetText(std::move(text));
}

}  // namespace

void KX_UICanvasManager::Describe(TypeBuilder<KX_UICanvasManager>& type) {
    KX_FIELDS(type, canvas, player, SPMissionData, gamePlayPanel, gameOverPanel, optionsPanel,
              currentPointsPanel, totalPointsPanel, startingCountdownPanel, parkourFinishedPanel,
              driftStatsWindow, changeCarMode, respawnButton, currentPoints, currentCoins,
              currentMP, totalPointsText, startingCountdownText, startInfo,
              parkourMode_finishTimeTxt, parkourMode_finishRewardTxt, speedText);
    KX_OPERATIONS(type, GameModeInitializing, GameplayManager_OnRaceStarted,
                  GameplayManager_OnRacePaused, OpenGameplayPanel, SwitchPanel, StartInfo,
                  SetStartingCountdown, OnRetryParkourMode, Restart, Quit);
}

KX_UICanvasManager* KX_UICanvasManager::Instance(Game& game) {
    return SceneInstance<KX_UICanvasManager>(game);
}

void KX_UICanvasManager::Awake() {
    canvas = Owner().GetComponent<Canvas>();
    // Only the Canvas component is switched off. The object stays active, so this component can
    // still receive the race start that turns the canvas on.
    if (Canvas* c = canvas.Get()) c->SetEnabled(false);
    Show(startInfo.Get(), false);
    Show(gamePlayPanel.Get(), false);
    Show(gameOverPanel.Get(), false);
    Show(startingCountdownPanel.Get(), false);
    Show(parkourFinishedPanel.Get(), false);
    SetLabel(startingCountdownText.Get(), "");
}

void KX_UICanvasManager::OnEnable() { GameModeInitializing(); }

void KX_UICanvasManager::CommonWiring(const char* line) {
    // These three connections are shared by the offline and free-style modes; the drift score
    // listener is added separately.
    Log(line);
    Game& game = GetGame();
    KX_GameplayManager::OnPlayerSpawned(game).Connect(
        this, &KX_UICanvasManager::GameplayManager_OnPlayerSpawned);
    KX_GameplayManager::OnRaceStarted(game).Connect(
        this, &KX_UICanvasManager::GameplayManager_OnRaceStarted);
    KX_GameplayManager::OnRacePaused(game).Connect(
        this, &KX_UICanvasManager::GameplayManager_OnRacePaused);
}

void KX_UICanvasManager::GameModeInitializing() {
    Log("KX_UICanvasManager -> initialize started !");
    Game& game = GetGame();
    NetworkService& net = game.Get<NetworkService>();
    // Cleared on each pass, so a HUD enabled again in another mode does not keep the drift labels
    // running.
    driftReadOut_ = false;
    if (net.OfflineMode() || !net.InRoom()) {
        CommonWiring("KX_UICanvasManager -> OFFLINE game mode initialize !");
        MissionData* missions = SPMissionData.Get(game);
        // Missing mission data takes the same path as the Free mode.
        if (missions && missions->selectedGameMode != MissionData::GameMode::Free) {
            Show(changeCarMode.Get(), false);
        } else {
            Show(changeCarMode.Get(), true);
            // In drift mode the car change control that was just shown is hidden again, and the
            // drift window takes its place on screen.
            if (game.Prefs().Get(keys::DriftMode) == 1) {
                driftReadOut_ = true;
                KX_PlayerManager::OnDriftScoreAchieved(game).Connect(
                    this, &KX_UICanvasManager::PlayerManager_OnScoreAchieved);
                Show(changeCarMode.Get(), false);
                Show(driftStatsWindow.Get(), true);
            }
        }
        Show(respawnButton.Get(), false);
        return;
    }
    // Dropped in a room, so a mission picked for an offline run does not carry over.
    SPMissionData = AssetRef<MissionData>();
    const std::string mode = RoomGameMode(net);
    if (IsFreeStyleRoomMode(mode)) {
        CommonWiring("KX_UICanvasManager -> FREE game mode initialize !");
        Show(changeCarMode.Get(), game.Prefs().Get(keys::DriftMode) != 1);
        Show(respawnButton.Get(), false);
    }
    // Race and parkour rooms get their windows with the online modes.
}

void KX_UICanvasManager::OnDisable() {
    // Depending on the mode none, three or four of these were connected; all four are disconnected
    // regardless.
    Game& game = GetGame();
    KX_GameplayManager::OnPlayerSpawned(game).Disconnect(
        this, &KX_UICanvasManager::GameplayManager_OnPlayerSpawned);
    KX_GameplayManager::OnRaceStarted(game).Disconnect(
        this, &KX_UICanvasManager::GameplayManager_OnRaceStarted);
    KX_GameplayManager::OnRacePaused(game).Disconnect(
        this, &KX_UICanvasManager::GameplayManager_OnRacePaused);
    KX_PlayerManager::OnDriftScoreAchieved(game).Disconnect(
        this, &KX_UICanvasManager::PlayerManager_OnScoreAchieved);
}

void KX_UICanvasManager::GameplayManager_OnPlayerSpawned(KX_PlayerManager* Player) {
    // Until player is set, LateUpdate returns early and the read-outs keep their text.
    player = Player;
}

void KX_UICanvasManager::GameplayManager_OnRaceStarted() {
    if (Canvas* c = canvas.Get()) c->SetEnabled(true);
    Show(gamePlayPanel.Get(), true);
    SwitchPanel(startingCountdownPanel.Get(), false);
}

void KX_UICanvasManager::GameplayManager_OnRacePaused(bool state) {
    Show(optionsPanel.Get(), state);
}

void KX_UICanvasManager::PlayerManager_OnScoreAchieved(KX_PlayerManager* Player) {
    if (!Player) return;
    // The event comes after the chain was banked and emptied, so SubTotalPoints equals the banked
    // total here.
    Show(totalPointsPanel.Get(), true);
    for (const Ref<Text>& label : totalPointsText)
        SetLabel(label.Get(), Whole(Player->SubTotalPoints()));
}

void KX_UICanvasManager::OpenGameplayPanel() {
    if (Canvas* c = canvas.Get()) c->SetEnabled(true);
    Show(gamePlayPanel.Get(), true);
    Show(gameOverPanel.Get(), false);
}

void KX_UICanvasManager::SwitchPanel(GameObject* obj, bool active) {
    if (!obj) return;
    obj->SetActive(active);
    Log(obj->Name() + "is active : " + (active ? "True" : "False"));
}

void KX_UICanvasManager::StartInfo(float duration) {
    GameObject* banner = startInfo.Get();
    if (!banner) return;
    banner->SetActive(true);
    // A hide still pending from an earlier call is cancelled, so the newest call decides. With a
    // duration of 3, calls at 0 s and 2 s hide the banner at 5 s, not at 3 s.
    CancelInvoke(startInfoHide_);
    // The hide runs later and holds a Ref, so it does nothing if the banner is gone by then. A
    // negative duration is raised to 0.
    Ref<GameObject> ref(banner);
    startInfoHide_ = Invoke(
        [ref] {
            if (GameObject* b = ref.Get()) b->SetActive(false);
        },
        std::max(0.0f, duration));
}

void KX_UICanvasManager::SetStartingCountdown(std::string text) {
    SetLabel(startingCountdownText.Get(), std::move(text));
}

void KX_UICanvasManager::OnRetryParkourMode() {
    Show(parkourFinishedPanel.Get(), false);
    SetLabel(parkourMode_finishTimeTxt.Get(), "");
    SetLabel(parkourMode_finishRewardTxt.Get(), "");
}

void KX_UICanvasManager::Restart() {
    if (KX_GameplayManager* gm = KX_GameplayManager::Instance(GetGame())) gm->Restart();
}

void KX_UICanvasManager::Quit() {
    if (KX_GameplayManager* gm = KX_GameplayManager::Instance(GetGame())) gm->Quit();
}

void KX_UICanvasManager::LateUpdate() {
    KX_PlayerManager* p = player.Get();
    if (!p) return;
    CarController* car = p->GetCarController();
    // The speed is shown without its sign and cut to a whole number: reversing at -12.7 reads 12
    // km/h.
    if (car)
        SetLabel(speedText.Get(),
                 std::to_string(static_cast<long long>(std::trunc(std::fabs(car->SpeedKmh())))) +
                     " km/h");
    if (!driftReadOut_) return;
    // The points are those of the running chain, while the coins are the banked ones and move only
    // when a chain is banked.
    SetLabel(currentPoints.Get(), Whole(p->currentDriftPoints));
    SetLabel(currentCoins.Get(), Whole(p->totalDriftCoins));
    SetLabel(currentMP.Get(), std::to_string(p->currentMP) + " X");
    // The panel shows while the timer is above driftTime, which includes the grace time after a
    // drift stops. Comparing with ActiveSelf first means SetActive is called only on a change.
    if (const KX_Settings* s = KX_Settings::Instance(GetGame()))
        if (GameObject* panel = currentPointsPanel.Get();
            panel && panel->ActiveSelf() != (p->totalDriftTime > s->driftTime))
            panel->SetActive(p->totalDriftTime > s->driftTime);
}

}  // namespace kx
