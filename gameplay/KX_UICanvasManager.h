#pragma once
// The gameplay scene's on-screen layer, as far as the first playable run needs it: the gameplay,
// options and countdown panels the gameplay manager opens, the start banner, and a plain speed
// and drift read-out. The race and parkour windows, result lists and animations come later.
#include <string>
#include <vector>

#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/NamedRefs.h"
#include "core/runtime/Ref.h"
#include "missions/MissionData.h"

namespace kx {

class Button;
class Canvas;
class GameObject;
class KX_PlayerManager;
class Text;

class KX_UICanvasManager : public Component {
    KX_COMPONENT(KX_UICanvasManager, Component)

    /// The scene's HUD: the remembered one while it lives, else the one of the loaded scene.
    static KX_UICanvasManager* Instance(Game& game);

    /// Found on the same object when the HUD is created; off until play starts.
    Ref<Canvas> canvas;
    /// The local player, remembered from the gameplay manager's spawn.
    Ref<KX_PlayerManager> player;
    /// The single-player selection; cleared when the HUD starts in a room.
    AssetRef<MissionData> SPMissionData;
    Ref<GameObject> gamePlayPanel;
    Ref<GameObject> gameOverPanel;
    Ref<GameObject> optionsPanel;
    Ref<GameObject> currentPointsPanel;
    Ref<GameObject> totalPointsPanel;
    Ref<GameObject> startingCountdownPanel;
    Ref<GameObject> parkourFinishedPanel;
    Ref<GameObject> driftStatsWindow;
    Ref<Button> changeCarMode;
    Ref<Button> respawnButton;
    Ref<Text> currentPoints;  ///< points of the running drift
    Ref<Text> currentCoins;   ///< drift coins banked
    Ref<Text> currentMP;      ///< combo multiplier
    std::vector<Ref<Text>> totalPointsText;
    Ref<Text> startingCountdownText;
    /// The start banner.
    Ref<GameObject> startInfo;
    Ref<Text> parkourMode_finishTimeTxt;
    Ref<Text> parkourMode_finishRewardTxt;
    /// The car's speed in whole km/h.
    Ref<Text> speedText;

    void GameModeInitializing();
    void GameplayManager_OnPlayerSpawned(KX_PlayerManager* Player);
    void GameplayManager_OnRaceStarted();
    void GameplayManager_OnRacePaused(bool state);
    void PlayerManager_OnScoreAchieved(KX_PlayerManager* Player);
    void OpenGameplayPanel();
    void SwitchPanel(GameObject* obj, bool active);
    /// Shows the banner for `duration` seconds.
    void StartInfo(float duration);
    void SetStartingCountdown(std::string text);
    void OnRetryParkourMode();
    void Restart();
    void Quit();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

private:
    void CommonWiring(const char* line);
    bool driftReadOut_ = false;
    Handle startInfoHide_{};
};

}  // namespace kx
