/*
 * Handles respawning and finishing on a parkour course for the local player's car. Area triggers
 * raise the manager's selectedAreaIndex; dead zones and the HUD button call its RespawnPlayer,
 * which combines that index with the gameplay manager's spawn index to choose a place. Delayed
 * steps run as routines holding a Ref, so they look their target up again after the wait instead
 * of trusting an old pointer.
 */
#include "gameplay/Parkour.h"

#include <string>

#include "core/network/NetworkService.h"
#include "core/network/NetworkView.h"
#include "core/runtime/TypeBuilder.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsContacts.h"
#include "core/ui/Button.h"
#include "gameplay/KX_GameplayManager.h"
#include "gameplay/KX_PlayerManager.h"
#include "vehicle/CarController.h"

namespace kx {

namespace {
constexpr int kPlayerCarLayer = 8;
constexpr float kRespawnHoldSeconds = 0.5f;
constexpr float kRespawnButtonRestSeconds = 5;
}  // namespace

// The layer is tested on the hit object itself, but the player manager is searched for up the
// hierarchy. A car without a network view counts as local only in offline mode or outside a room;
// inside an online room it is refused.
bool IsLocalPlayerCar(Game& game, const TriggerContact& contact) {
    GameObject* hit = contact.other ? &contact.other->Owner() : contact.otherObject;
    if (!hit || hit->Layer() != kPlayerCarLayer) return false;
    auto* player = hit->GetComponentInParent<KX_PlayerManager>();
    if (!player) return false;
    auto* view = player->Owner().GetComponent<NetworkView>();
    if (!view)
        return game.Get<NetworkService>().OfflineMode() || !game.Get<NetworkService>().InRoom();
    return view->IsMine();
}

void ParkourManager::Describe(TypeBuilder<ParkourManager>& type) {
    KX_FIELDS(type, completed, spawnPoints);
}

void ParkourRespawnManager::Describe(TypeBuilder<ParkourRespawnManager>& type) {
    KX_FIELDS(type, areas, selectedAreaIndex);
    KX_OPERATIONS(type, RespawnPlayer);
}

void ParkourRespawnManager::Awake() {
    selectedAreaIndex = -1;
    // List position decides the numbering and overwrites whatever areaIndex the data gave, so
    // `areas` has to be in course order. An empty slot is skipped but still uses up its number.
    for (size_t i = 0; i < areas.size(); ++i)
        if (RespawnArea* a = areas[i].Get()) a->areaIndex = static_cast<int>(i);
}

void ParkourRespawnManager::RespawnPlayer() {
    Game& game = GetGame();
    KX_GameplayManager* gm = KX_GameplayManager::Instance(game);
    CarController* car = gm ? gm->currentPlayerCar.Get() : nullptr;
    if (!car) return;
    const int i = gm->spawnPointIndex;
    const bool atStart = selectedAreaIndex < 0;
    RespawnArea* area = nullptr;
    if (!atStart) {
        area = selectedAreaIndex < static_cast<int>(areas.size()) ? areas[selectedAreaIndex].Get()
                                                                  : nullptr;
        if (!area) {
            game.ReportError("ParkourRespawnManager on " + Owner().Path() + ": respawn area " +
                             std::to_string(selectedAreaIndex) + " is not in areas");
            return;
        }
    }
    // The same spawn index is used in either list: index 2 with area 1 selected gives
    // areas[1]->spawnPoints[2], and with -1 selected gives the start's spawnPoints[2]. An index
    // out of range or an empty slot is reported and the car is left where it is.
    const std::vector<Ref<GameObject>>& places = atStart ? gm->spawnPoints : area->spawnPoints;
    GameObject* place = i >= 0 && i < static_cast<int>(places.size()) ? places[i].Get() : nullptr;
    if (!place) {
        game.ReportError(
            "ParkourRespawnManager on " + Owner().Path() + ": no place " + std::to_string(i) +
            " to respawn at (" +
            (atStart ? std::string("the start") : "area " + std::to_string(selectedAreaIndex)) +
            " has " + std::to_string(places.size()) + ")");
        return;
    }
    car->Teleport(place->Position(), place->Rotation());
    car->SetVelocity({}, {});
    car->controlEnabled = false;
    // The car may be gone before the hold ends, so the callback keeps a Ref and does nothing when
    // it no longer resolves.
    Ref<CarController> held(car);
    StartRoutine(WaitTimeAndDo(
        [held] {
            if (CarController* c = held.Get()) c->controlEnabled = true;
        },
        kRespawnHoldSeconds));
    Log("Player Respawned !");
}

// The parameters are taken by value because the coroutine frame then owns them; a reference could
// dangle once the caller returns during the wait. An empty function is accepted and just waits.
Routine ParkourRespawnManager::WaitTimeAndDo(std::function<void()> method, float duration) {
    co_await Seconds{duration};
    if (method) method();
}

void RespawnArea::Describe(TypeBuilder<RespawnArea>& type) {
    KX_FIELDS(type, areaIndex, spawnPoints, respawnManager);
}

ParkourRespawnManager* RespawnArea::Manager() {
    // The scene's manager may wake after this area does.
    if (!respawnManager.Get())
        respawnManager = GetGame().FindObjectOfType<ParkourRespawnManager>(true);
    return respawnManager.Get();
}

void RespawnArea::OnTriggerEnter(const TriggerContact& contact) {
    ParkourRespawnManager* manager = Manager();
    if (!manager || !IsLocalPlayerCar(GetGame(), contact)) return;
    // Progress only moves forward: after area 3, driving back through area 1 keeps 3, while going
    // from area 0 straight to area 4 selects 4.
    if (manager->selectedAreaIndex < areaIndex) {
        manager->selectedAreaIndex = areaIndex;
        Log("Selected Respawn Area : " + std::to_string(areaIndex));
    }
}

void ParkourDeadZone::Describe(TypeBuilder<ParkourDeadZone>&) {}

void ParkourDeadZone::OnTriggerEnter(const TriggerContact& contact) {
    if (!IsLocalPlayerCar(GetGame(), contact)) return;
    if (auto* manager = GetGame().FindObjectOfType<ParkourRespawnManager>())
        manager->RespawnPlayer();
}

void ParkourFinishLine::Describe(TypeBuilder<ParkourFinishLine>&) {}

void ParkourFinishLine::OnTriggerEnter(const TriggerContact& contact) {
    if (!IsLocalPlayerCar(GetGame(), contact)) return;
    if (KX_GameplayManager* gm = KX_GameplayManager::Instance(GetGame()))
        gm->FinishRace_ParkourMode();
    Log("PARKOUR COMPLETED ############");
}

void RespawnButton::Describe(TypeBuilder<RespawnButton>& type) {
    KX_OPERATIONS(type, RespawnPlayer);
}

void RespawnButton::RespawnPlayer() {
    auto* manager = GetGame().FindObjectOfType<ParkourRespawnManager>();
    if (!manager) return;
    // The rest starts after this call whatever came of it, since RespawnPlayer returns no result.
    // Without a Button on the same object the respawn still happens and the routine's callback has
    // nothing to do.
    manager->RespawnPlayer();
    Ref<Button> button(Owner().GetComponent<Button>());
    if (Button* b = button.Get()) b->SetInteractable(false);
    StartRoutine(WaitTimeAndDo(
        [button] {
            if (Button* b = button.Get()) b->SetInteractable(true);
        },
        kRespawnButtonRestSeconds));
}

Routine RespawnButton::WaitTimeAndDo(std::function<void()> action, float duration) {
    co_await Seconds{duration};
    if (action) action();
}

}  // namespace kx
