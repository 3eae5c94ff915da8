#pragma once
// The game's own component on every player car (the local car, other players' cars in a room,
// the showroom cars): drift scoring of the local player, the drift wipe on a hard hit, the ready
// flag and race state that travel in the car's state stream, the name label and speed read-out.
#include <optional>

#include "core/base/Math.h"
#include "core/network/NetworkView.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"
#include "core/runtime/Handle.h"
#include "core/runtime/Ref.h"

namespace kx {

class CarController;
class GameObject;
class Text;
struct Collision;

/// What one frame of drift scoring reads besides the chain itself.
struct DriftFrame {
    float speedKmh = 0;
    bool isDrifting = false;
    float dt = 0;         ///< s
    float distance = 0;   ///< m moved since the last scoring frame
    float driftTime = 3;  ///< the settings' driftTime: seconds of drifting before a chain scores
    int driftPointsMP = 1;
};

class KX_PlayerManager : public Component, public NetworkObservable {
    KX_COMPONENT(KX_PlayerManager, Component)

    /// The car on the same object, found and kept on first use.
    CarController* GetCarController();
    /// The car's modification applier; the garage brings it, so it reads null until then.
    Component* GetModApplier();

    float SubTotalPoints() const { return totalDriftPoints + currentDriftPoints; }
    float SubTotalCoins() const { return currentDriftCoins + totalDriftCoins; }

    Ref<CarController> _carController;
    Ref<Component> _modApplier;
    float totalDriftPoints = 0;    ///< points of every banked chain
    float currentDriftPoints = 0;  ///< points of the running chain
    int currentMP = 1;             ///< combo multiplier of the running chain
    float totalDriftCoins = 0;     ///< coins of every banked chain (whole numbers)
    float currentDriftCoins = 0;   ///< coins of the running chain (fractional)
    float totalDriftTime = 0;      ///< s; rises while drifting, kept in [0, driftTime + 1.5]
    float totalDriftDistance = 0;  ///< m driven while drifting fast enough
    bool canScore = true;
    float speed = 0;  ///< km/h along the car's heading, measured each physics step
    bool immobilized = false;
    Vec3 lastPosition;
    Ref<Text> playerName;
    Ref<GameObject> playerNameCanvas;
    Ref<Text> digitalSpeedText;
    float n_currentDriftPoints = 0;
    float n_totalDriftPoints = 0;
    bool raceCompleted = false;
    bool readyToStart = false;
    bool isPlayerRightWay = false;
    int playerOrder = 0;
    bool _isFree = false;
    bool _isDrift = false;
    bool _k0 = false;

    // Class-wide events, held by the Game.
    static Event<KX_PlayerManager, KX_PlayerManager*>& OnDriftScoreAchieved(Game& game);
    static Event<KX_PlayerManager>& OnUpdate(Game& game);
    static Event<KX_PlayerManager>& OnFixedUpdate(Game& game);
    static Event<KX_PlayerManager, StateStream&>& OnSerializeViewStream(Game& game);

    void InitializeGameMode();
    void InitializeNicknameCanvas();
    void CheckGroundGap();
    void OnUpdate_DriftMode();
    /// The scoring rules of one frame on this car's chain (timer, points, coins, distance, bank,
    /// multiplier); true when it banked the chain, after raising OnDriftScoreAchieved.
    bool ScoreDriftFrame(const DriftFrame& frame);
    /// A hard enough hit wipes the running chain; the crash sound plays only for a chain worth
    /// more than 10 points and only when the settings list crash clips.
    void WipeDriftOnCollision(const Collision& collision);
    void OnFixedUpdate_DriftMode();
    void ReInitDriftMode();
    void OnWrongWay();
    void OnRightWay();
    void ChangeNicknameText(std::string nickname);
    /// Empties the four class-wide events.
    void ResetEvents();
    void OnSerializeViewStream_RaceMode(StateStream& stream);
    void OnSerializeViewStream_DriftMode(StateStream& stream);

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void OnCollisionEnter(const Collision& collision) override;
    void OnSerializeView(StateStream& stream) override;

private:
    Routine CheckInitializationIsCompleted();
    /// Offline, not in a room, or another player's car.
    bool IsRemoteInRoom();
    bool IsOfflineRun();
    void OfflineSetUp();
    void SubscribeDrift();
    void EmptyEvents();
    void PlayCrashSound();
    void SyncHeadlights();
    Handle _digitalSpeedUpdate{};
    std::optional<bool> headlightsOn_;
};

/// The player manager's class-wide state in each Game.
struct KX_PlayerManagerState {
    Event<KX_PlayerManager, KX_PlayerManager*> OnDriftScoreAchieved;
    Event<KX_PlayerManager> OnUpdate;
    Event<KX_PlayerManager> OnFixedUpdate;
    Event<KX_PlayerManager, StateStream&> OnSerializeViewStream;
};

}  // namespace kx
