/*
 * Runs a player car's drift scoring, its placement at start-up and the state it sends to other
 * players. Start picks the game mode and with it connects handlers to the class-wide events or
 * clears them; Update and FixedUpdate then raise those events. A scoring frame goes from
 * OnUpdate_DriftMode, which gathers speed, distance and settings, to ScoreDriftFrame, which grows
 * the running chain or banks it and raises OnDriftScoreAchieved. A hard collision can wipe the
 * chain in between. The events live in KX_PlayerManagerState, one per Game, so clearing them drops
 * the handlers of all cars.
 */
#include "gameplay/KX_PlayerManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "core/audio/Audio.h"
#include "core/audio/AudioClip.h"
#include "core/audio/AudioSource.h"
#include "core/graphics/Light.h"
#include "core/network/NetworkService.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/Singleton.h"
#include "core/runtime/TypeBuilder.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsContacts.h"
#include "core/scenephysics/PhysicsSystem.h"
#include "core/tween/ValueWatch.h"
#include "core/ui/Text.h"
#include "gameplay/KX_GameplayManager.h"
#include "gameplay/KX_Settings.h"
#include "gameplay/KX_UICanvasManager.h"
#include "gameplay/NavigatorPlayer.h"
#include "gameplay/NicknameText.h"
#include "gameplay/ProfileKeys.h"
#include "gameplay/RoomModes.h"
#include "missions/MissionData.h"
#include "vehicle/CarController.h"
#include "vehicle/CarWheel.h"

namespace kx {

namespace {

constexpr std::string_view kDriftAssisterLayer = "KX_DriftAssister";
// The ground probe must not find the car itself, nor its assister, nor other cars.
constexpr uint32_t kGroundProbeLayers = kDefaultRaycastLayers & ~(1u << 8) & ~(1u << 13);

// The combo multiplier of a chain worth floor(points / 1000) = k thousand points; the steps in
// between keep the multiplier the chain already had.
bool MultiplierOf(long long k, int& mp) {
    // At k = 4 this returns false, and a chain that got 3 at k = 3 keeps it until k = 5 gives 4. k
    // = 0 sets 1 again, which is how a banked or wiped chain loses its multiplier.
    switch (k) {
        case 0:
            mp = 1;
            return true;
        case 1:
            mp = 2;
            return true;
        case 3:
            mp = 3;
            return true;
        case 5:
            mp = 4;
            return true;
        case 10:
            mp = 5;
            return true;
        case 20:
            mp = 10;
            return true;
        // Values above 20 land here too, so 10 is the highest multiplier.
        default:
            return false;
    }
}

// A float as the log shows it: the shortest text that reads back as the same value.
std::string ShortFloat(float v) {
    char buf[32];
    // to_chars writes no terminating zero, so the string is built from the range that ends at end.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

}  // namespace

void KX_PlayerManager::Describe(TypeBuilder<KX_PlayerManager>& type) {
    KX_FIELDS(type, _carController, _modApplier, totalDriftPoints, currentDriftPoints, currentMP,
              totalDriftCoins, currentDriftCoins, totalDriftTime, totalDriftDistance, canScore,
              speed, immobilized, lastPosition, playerName, playerNameCanvas, digitalSpeedText,
              n_currentDriftPoints, n_totalDriftPoints, raceCompleted, readyToStart,
              isPlayerRightWay, playerOrder, _isFree, _isDrift, _k0);
    type.Property("SubTotalPoints", &KX_PlayerManager::SubTotalPoints);
    type.Property("SubTotalCoins", &KX_PlayerManager::SubTotalCoins);
    KX_OPERATIONS(type, InitializeGameMode, InitializeNicknameCanvas, CheckGroundGap,
                  OnUpdate_DriftMode, OnFixedUpdate_DriftMode, ReInitDriftMode, OnWrongWay,
                  OnRightWay, ChangeNicknameText, ResetEvents);
    for (const char* e :
         {"OnDriftScoreAchieved", "OnUpdate", "OnFixedUpdate", "OnSerializeViewStream"})
        type.Info().events.push_back(EventInfo{e, {}});
}

// Handlers connected here hear every car of this Game, since the event is shared; the car that
// banked is passed as the argument.
Event<KX_PlayerManager, KX_PlayerManager*>& KX_PlayerManager::OnDriftScoreAchieved(Game& game) {
    return game.Get<KX_PlayerManagerState>().OnDriftScoreAchieved;
}
Event<KX_PlayerManager>& KX_PlayerManager::OnUpdate(Game& game) {
    return game.Get<KX_PlayerManagerState>().OnUpdate;
}
Event<KX_PlayerManager>& KX_PlayerManager::OnFixedUpdate(Game& game) {
    return game.Get<KX_PlayerManagerState>().OnFixedUpdate;
}
Event<KX_PlayerManager, StateStream&>& KX_PlayerManager::OnSerializeViewStream(Game& game) {
    return game.Get<KX_PlayerManagerState>().OnSerializeViewStream;
}

CarController* KX_PlayerManager::GetCarController() {
    // The search is repeated while the reference reads null, so a controller added later is still
    // found.
    if (!_carController.Get()) _carController = Owner().GetComponent<CarController>();
    return _carController.Get();
}

Component* KX_PlayerManager::GetModApplier() {
    if (!_modApplier.Get()) _modApplier = Owner().GetComponentByTypeName("KX_ModApplier");
    return _modApplier.Get();
}

// ------------------------------------------------------------------------------ lifecycle

void KX_PlayerManager::Awake() {
    Game& game = GetGame();
    // Outside the menu the minimap shows the car.
    if (game.Scenes().ActiveSceneIndex() != 0 && !Owner().GetComponent<NavigatorPlayer>())
        Owner().AddComponent<NavigatorPlayer>();
    if (CarController* car = GetCarController())
        for (const Ref<CarWheel>& w : car->wheels)
            if (CarWheel* wheel = w.Get()) wheel->setup.forceAppPointDistance = 0.15f;

    GameObject* assister = game.CreateObject("Drift Assister", Owner().GetScene());
    // Built while inactive, so that the layer, the box size and the trigger flag are in place
    // before the object is switched on at the end.
    assister->SetActive(false);
    assister->SetParent(&Owner(), false);
    assister->SetLocalPosition({0, 0.5f, 3});
    assister->SetLocalRotation(Quat::Identity());
    // A missing layer is reported but does not stop the set-up: the assister is still built and
    // keeps the layer it was created with.
    if (const std::optional<int> layer = game.Layers().Find(kDriftAssisterLayer))
        assister->SetLayer(*layer);
    else
        game.ReportError("KX_PlayerManager: data/layers.json has no layer '" +
                         std::string(kDriftAssisterLayer) + "' for the Drift Assister");
    if (auto* box = assister->AddComponent<BoxCollider>()) {
        box->size = {2, 0.5f, 0.5f};
        // A sensor in front of the car: it must not change how the car hits things.
        box->isTrigger = true;
    }
    assister->SetActive(true);
}

void KX_PlayerManager::OnEnable() {
    // Gives the first scoring frame a point to measure its distance from, and after a re-enable
    // leaves out what the car moved while disabled.
    lastPosition = Owner().Position();
    CheckGroundGap();
    InitializeNicknameCanvas();
    Game& game = GetGame();
    // The handle outlasts a disable, so enabling the car again does not add a second watch while
    // the first is still active.
    if (digitalSpeedText.Get() && !game.Get<ValueWatch>().IsActive(_digitalSpeedUpdate)) {
        // Both lambdas hold a Ref and test it on each call, so once the component is gone the
        // speed reads 0 and no label is touched.
        Ref<KX_PlayerManager> self(this);
        _digitalSpeedUpdate = game.Get<ValueWatch>().Watch(
            Id(),
            [self]() -> float {
                KX_PlayerManager* p = self.Get();
                CarController* car = p ? p->GetCarController() : nullptr;
                return car ? car->SpeedKmh() : 0.0f;
            },
            [self](const float& kmh) {
                KX_PlayerManager* p = self.Get();
                // The speed is cut toward zero, not rounded: 87.9 shows as 87.
                if (Text* label = p ? p->digitalSpeedText.Get() : nullptr)
                    label->SetText(std::to_string(static_cast<long long>(std::trunc(kmh))));
            });
    }
}

void KX_PlayerManager::Start() {
    InitializeGameMode();
    // Only the local car waits for the gameplay manager. In race and drift streams another
    // player's car takes readyToStart from what its owner sends.
    if (auto* view = Owner().GetComponent<NetworkView>(); view && view->IsMine())
        StartRoutine(CheckInitializationIsCompleted());
}

void KX_PlayerManager::Update() {
    SyncHeadlights();
    OnUpdate(GetGame()).Raise();
    if (_isDrift) OnUpdate_DriftMode();
}

void KX_PlayerManager::FixedUpdate() {
    OnFixedUpdate(GetGame()).Raise();
    if (_isDrift) OnFixedUpdate_DriftMode();
}

void KX_PlayerManager::SyncHeadlights() {
    // The car's lamps burn while a beam is on: at night for the local car (the stored time of
    // day), and as other players' cars report it through their stream.
    CarController* car = GetCarController();
    if (!car) return;
    const bool on = car->lowBeamOn || car->highBeamOn;
    // headlightsOn_ is empty before the first pass, so the lamps are set once even when both beams
    // are off. After that the search through the child objects runs only when the state changes.
    if (headlightsOn_ && *headlightsOn_ == on) return;
    headlightsOn_ = on;
    std::vector<Light*> lights;
    Owner().GetComponentsInChildren(lights, true);
    for (Light* l : lights)
        if (l->type != LightType::Directional) l->SetEnabled(on);
}

// ------------------------------------------------------------------------------ set-up

bool KX_PlayerManager::IsOfflineRun() {
    NetworkService& net = GetGame().Get<NetworkService>();
    // Being online but outside a room counts as offline too, so scoring and the name label treat
    // such a car as single-player.
    return net.OfflineMode() || !net.InRoom();
}

bool KX_PlayerManager::IsRemoteInRoom() {
    if (IsOfflineRun()) return false;
    auto* view = Owner().GetComponent<NetworkView>();
    // A car without a NetworkView counts as local, so its collisions can still wipe its chain.
    return view && !view->IsMine();
}

void KX_PlayerManager::EmptyEvents() {
    // OnDriftScoreAchieved is left alone here, so a listener such as the HUD stays connected
    // through a change of mode. ResetEvents is the call that clears it as well.
    KX_PlayerManagerState& s = GetGame().Get<KX_PlayerManagerState>();
    s.OnUpdate.Clear();
    s.OnFixedUpdate.Clear();
    s.OnSerializeViewStream.Clear();
}

void KX_PlayerManager::ResetEvents() {
    EmptyEvents();
    GetGame().Get<KX_PlayerManagerState>().OnDriftScoreAchieved.Clear();
}

void KX_PlayerManager::SubscribeDrift() {
    Game& game = GetGame();
    // Scoring runs on the frame event and the speed measurement on the physics event, so drift
    // mode needs both connections.
    OnUpdate(game).Connect(this, &KX_PlayerManager::OnUpdate_DriftMode);
    OnFixedUpdate(game).Connect(this, &KX_PlayerManager::OnFixedUpdate_DriftMode);
}

void KX_PlayerManager::InitializeGameMode() {
    Game& game = GetGame();
    NetworkService& net = game.Get<NetworkService>();
    auto* view = Owner().GetComponent<NetworkView>();
    if (!net.OfflineMode() && net.InRoom() && view && view->IsMine()) {
        const std::string mode = RoomGameMode(net);
        if (IsFreeStyleRoomMode(mode)) {
            EmptyEvents();
            Log("KX_PlayerManager -> Initialize game mode is FREE");
        } else if (mode == kRoomModeRace) {
            (void)CarController::applyBehaviourPreset(game, 6);
            // The frame and physics events are emptied, so no drift step stays connected in a
            // race. The stream event is not emptied; the race handler is added to it.
            KX_PlayerManagerState& s = game.Get<KX_PlayerManagerState>();
            s.OnUpdate.Clear();
            s.OnFixedUpdate.Clear();
            s.OnSerializeViewStream.Connect(this,
                                            &KX_PlayerManager::OnSerializeViewStream_RaceMode);
            Log("KX_PlayerManager -> Initialize game mode is RACE");
        }
        // A room mode that matches neither branch also ends here, with the events untouched and
        // nothing logged.
        return;
    }
    // Emptied at once, so that handlers connected earlier do not run during the wait for
    // OfflineSetUp.
    EmptyEvents();
    // About five frames later, when the HUD has set itself up.
    Invoke([this] { OfflineSetUp(); }, 5 * game.Time().deltaTime);
}

void KX_PlayerManager::OfflineSetUp() {
    Game& game = GetGame();
    KX_UICanvasManager* hud = KX_UICanvasManager::Instance(game);
    MissionData* missions = hud ? hud->SPMissionData.Get(game) : nullptr;
    // Without a HUD or its mission data no drift handler is connected, and the events stay as they
    // are.
    if (!missions) return;
    // Drift scoring needs both the Free game mode and a stored DriftMode of 1. A mission, or
    // another stored value, empties the events.
    if (missions->selectedGameMode != MissionData::GameMode::Free ||
        game.Prefs().Get(keys::DriftMode) != 1)
        EmptyEvents();
    else
        SubscribeDrift();
    Log("KX_PlayerManager -> Initialize game mode is OFFLINE MODE");
}

Routine KX_PlayerManager::CheckInitializationIsCompleted() {
    // Cleared before the wait, because OnUpdate_DriftMode scores nothing in a room while this flag
    // is false.
    readyToStart = false;
    co_await Until{[this] {
        // The manager is looked up again at each check, and a missing one counts as not ready, so
        // the wait goes on until one exists and reports ready.
        KX_GameplayManager* gm = KX_GameplayManager::Instance(GetGame());
        return gm && gm->playerReadyToStart;
    }};
    readyToStart = true;
}

void KX_PlayerManager::ReInitDriftMode() {
    // Connects without emptying the events first, so other handlers stay in place.
    SubscribeDrift();
    Log("KX_PlayerManager -> Re-Initialized game mode is DRIFT");
}

void KX_PlayerManager::InitializeNicknameCanvas() {
    // The label shows only above another player's car in a room. Scene 0, an offline run, a car
    // without a view and the local car all hide it.
    GameObject* holder = playerNameCanvas.Get();
    if (!holder) return;
    Game& game = GetGame();
    if (game.Scenes().ActiveSceneIndex() == 0) {
        holder->SetActive(false);
        return;
    }
    auto* view = Owner().GetComponent<NetworkView>();
    // The null test has to stand before IsMine, and getting past this line guarantees the view
    // that OwnerNickname needs below.
    if (IsOfflineRun() || !view || view->IsMine()) {
        holder->SetActive(false);
        return;
    }
    holder->SetActive(true);
    if (Text* label = playerName.Get()) SetNicknameLabel(*label, view->OwnerNickname());
}

void KX_PlayerManager::ChangeNicknameText(std::string nickname) {
    if (Text* label = playerName.Get()) SetNicknameLabel(*label, nickname);
}

void KX_PlayerManager::CheckGroundGap() {
    // Places the car at ride height above the ground under one wheel: wheel 0 of the controller,
    // or else a CarWheel found among the children. With no wheel, or no hit within 10 units
    // straight down, the car stays where it is.
    CarController* car = GetCarController();
    CarWheel* wheel = car ? car->Wheel(0) : nullptr;
    if (!wheel) wheel = Owner().GetComponentInChildren<CarWheel>();
    if (!wheel) return;
    const Vec3 from = wheel->Owner().Position();
    auto hit = GetGame().Get<PhysicsSystem>().Raycast(from, {0, -1, 0}, 10, kGroundProbeLayers);
    if (!hit) return;
    const Vec3 p = Owner().Position();
    // With the ground at 0, the car at 1.0, the wheel at 0.6, a radius of 0.35 and a suspension
    // distance of 0.2, y is 0 + 0.4 + 0.35 + 0.1 = 0.85. The wheel centre then sits at 0.45, its
    // radius plus half the suspension distance above the ground. x and z are kept.
    const float y = hit->point.y + std::fabs(p.y - from.y) + wheel->setup.radius +
                    0.5f * wheel->setup.suspensionDistance;
    Owner().SetPosition({p.x, y, p.z});
}

void KX_PlayerManager::OnWrongWay() {
    isPlayerRightWay = false;
    Log("The player is WRONG way !");
}

void KX_PlayerManager::OnRightWay() {
    isPlayerRightWay = true;
    Log("The player is RIGHT way !");
}

// ------------------------------------------------------------------------------ drift scoring

void KX_PlayerManager::OnUpdate_DriftMode() {
    CarController* car = GetCarController();
    if (!car) return;
    // Offline the ready flag is not asked for. In a room scoring waits for it and runs for the
    // local car only, so other players' cars are not scored here.
    if (!IsOfflineRun()) {
        auto* view = Owner().GetComponent<NetworkView>();
        if (!readyToStart || !view || !view->IsMine()) return;
    }
    Game& game = GetGame();
    const KX_Settings* settings = KX_Settings::Instance(game);
    if (!settings) return;
    Log("OnUpdate_DriftMode : Running !");
    const Vec3 now = Owner().Position();
    DriftFrame frame;
    frame.speedKmh = car->SpeedKmh();
    frame.isDrifting = car->IsDrifting();
    frame.dt = game.Time().deltaTime;
    frame.distance = Distance(lastPosition, now);
    frame.driftTime = settings->driftTime;
    frame.driftPointsMP = settings->driftPointsMP;
    ScoreDriftFrame(frame);
    // The early returns above skip this, so the next distance spans the frames that were not
    // scored.
    lastPosition = now;
}

bool KX_PlayerManager::ScoreDriftFrame(const DriftFrame& f) {
    const float T = f.driftTime;
    // The timer rises by dt while the car drifts at 25 km/h or more and falls by dt otherwise.
    // With T = 3 a chain from an empty timer earns nothing until three seconds have built up.
    if (canScore && f.speedKmh >= 25 && f.isDrifting) {
        totalDriftTime += f.dt;
        if (totalDriftTime >= T) {
            // With driftPointsMP 100, multiplier 2 and dt 0.02 the frame adds 0.02 * 200 = 4
            // points. The product is formed in long long because two large ints could overflow an
            // int.
            currentDriftPoints +=
                f.dt * static_cast<float>(static_cast<long long>(f.driftPointsMP) * currentMP);
            currentDriftCoins += currentDriftPoints / 1000;
        }
        totalDriftDistance += f.distance;
    } else {
        totalDriftTime -= f.dt;
    }
    // The 1.5 s above T is a grace time. With T = 3 a full timer of 4.5 can run down for 1.5 s
    // before it drops below T, so a short break in the drift does not end the chain.
    totalDriftTime = std::clamp(totalDriftTime, 0.0f, T + 1.5f);

    bool banked = false;
    // The chain is banked in the first frame that finds the timer below T. A wiped chain has 0
    // points and so never gets in here.
    if (currentDriftPoints > 0 && totalDriftTime < T) {
        Log("Current drift point is " + ShortFloat(currentDriftPoints));
        totalDriftPoints += currentDriftPoints;
        currentDriftPoints = 0;
        // Round half to even, as the game always has.
        totalDriftCoins += std::nearbyint(currentDriftCoins);
        currentDriftCoins = 0;
        banked = true;
        // Raised after points and coins have moved, so a listener sees the finished totals and an
        // empty chain. currentMP still holds the old multiplier, since it is updated below.
        OnDriftScoreAchieved(GetGame()).Raise(this);
    }
    // Worked out after the points were added, so a new multiplier first counts in the next frame.
    // A chain of 3200 points gives k = 3 and multiplier 3; a chain just banked gives k = 0 and
    // multiplier 1.
    MultiplierOf(static_cast<long long>(std::floor(currentDriftPoints / 1000)), currentMP);
    return banked;
}

void KX_PlayerManager::OnFixedUpdate_DriftMode() {
    CarController* car = GetCarController();
    if (!car) return;
    Log("KX_PlayerManager -> OnFixedUpdate");
    // Motion across the heading adds nothing, and reversing gives a negative value. A car sliding
    // at 20 m/s, 60 degrees off its heading, reads 20 * 0.5 * 3.6 = 36.
    speed = Dot(car->Velocity(), Owner().Forward()) * 3.6f;
    // OnUpdate_DriftMode scores nothing for a remote car, so its points are taken from the n_
    // fields instead.
    if (IsRemoteInRoom()) {
        totalDriftPoints = n_totalDriftPoints;
        currentDriftPoints = n_currentDriftPoints;
    }
}

void KX_PlayerManager::OnCollisionEnter(const Collision& collision) {
    WipeDriftOnCollision(collision);
}

void KX_PlayerManager::WipeDriftOnCollision(const Collision& collision) {
    if (IsRemoteInRoom()) return;
    Game& game = GetGame();
    const KX_Settings* settings = KX_Settings::Instance(game);
    if (!settings || !settings->resetDriftPointsAfterCollision) return;
    // The strength below is measured on the first contact only, so at least one must exist.
    if (collision.contacts.empty()) return;
    const Vec3 v = collision.relativeVelocity;
    const Vec3 up = Owner().Up();
    const Vec3 n = collision.contacts.front().normal;
    // a is 0 when the contact normal runs along the car's up axis, as on flat ground, and 1 when
    // it is square to it, as at a wall. A landing at 10 m/s therefore has strength 0, while a
    // head-on wall hit at 10 m/s has 10. Meeting the wall at 45 degrees gives about 7.
    const float a = 1 - std::fabs(Dot(up, n));
    const Vec3 w = v * a;
    const float m = w.Length();
    // For a vector of almost no length the direction becomes zero, which avoids a division by zero
    // and makes the strength 0.
    const Vec3 d = m > 0.00001f ? w * (1 / m) : Vec3{};
    const float strength = m * std::fabs(Dot(n, d));
    // A strength equal to the minimum still wipes, so with minimumCollision at 0 even a strength
    // of 0 gets through.
    if (strength < settings->minimumCollision) return;
    if (settings->ignoreLayers.Contains(collision.otherLayer)) return;
    // Tested before the chain is cleared, because the test reads its points.
    if (currentDriftPoints > 10) PlayCrashSound();
    // With the timer at 0 as well, the next chain must build up the full driftTime again before it
    // scores.
    totalDriftTime = 0;
    currentDriftPoints = 0;
}

void KX_PlayerManager::PlayCrashSound() {
    Game& game = GetGame();
    const KX_Settings* settings = KX_Settings::Instance(game);
    // No crash clips: the wipe still happens, silently.
    if (!settings || settings->crashedAudioClips.empty()) return;
    // The list has at least one clip here, so the range for the random index is not empty.
    const auto count = static_cast<int>(settings->crashedAudioClips.size());
    const ClipRef& clip = settings->crashedAudioClips[game.RandomRange(0, count)];
    if (clip.Empty()) return;
    GameObject* sfx = game.CreateObject("Crashed SFX", Owner().GetScene());
    // Kept inactive until the source has its clip and settings. playOnAwake is off, so the sound
    // starts only through the Play call below.
    sfx->SetActive(false);
    sfx->SetParent(&Owner(), false);
    auto* source = sfx->AddComponent<AudioSource>();
    if (!source) {
        // Without a source the object would stay behind as an empty child of the car.
        game.Destroy(sfx);
        return;
    }
    source->clip = clip;
    source->minDistance = 0;
    source->maxDistance = 0;
    source->volume = 0.75f;
    source->loop = false;
    source->playOnAwake = false;
    sfx->SetActive(true);
    source->Play();
    // The clip's length is the delay before the object is destroyed, so the sound can play to its
    // end. A clip the audio system does not find gives a delay of 0.
    const AudioClip* known = game.Get<AudioSystem>().FindClip(clip.name);
    game.Destroy(sfx, known ? known->length : 0);
}

// ------------------------------------------------------------------------------ state stream

void KX_PlayerManager::OnSerializeView(StateStream& stream) {
    // Both branches must keep the same order and types, because the reader takes the values as
    // they come: a flag, a 32-bit number, a flag.
    if (stream.IsWriting()) {
        stream.Write(raceCompleted);
        stream.Write(static_cast<int32_t>(playerOrder));
        stream.Write(readyToStart);
    } else {
        // Read into a local of the sent type. playerOrder changes only when all three reads
        // succeed, since && stops at the first failure.
        int32_t order = playerOrder;
        if (stream.Read(raceCompleted) && stream.Read(order) && stream.Read(readyToStart))
            playerOrder = order;
    }
}

void KX_PlayerManager::OnSerializeViewStream_RaceMode(StateStream& stream) {
    OnSerializeView(stream);
}

void KX_PlayerManager::OnSerializeViewStream_DriftMode(StateStream& stream) {
    // Carries one flag only, unlike the race stream with its three values, so both ends must be
    // using the same handler.
    if (stream.IsWriting())
        stream.Write(readyToStart);
    else
        stream.Read(readyToStart);
}

}  // namespace kx
