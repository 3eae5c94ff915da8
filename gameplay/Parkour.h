#pragma once
// The parkour course of a parkour room: the active layout with its start places, the respawn
// areas along it and their manager, the dead zones that send a car back, the goal, and the HUD's
// respawn button. Every trigger judges only the local player's car.
#include <functional>
#include <vector>

#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"
#include "core/runtime/Routine.h"

namespace kx {

class GameObject;
class RespawnArea;
struct TriggerContact;

/// A collider of the local player's car: on the player cars' layer (8), with a player manager
/// that is this client's own (an offline car has no network identity and is always its own).
bool IsLocalPlayerCar(Game& game, const TriggerContact& contact);

/// One parkour layout; the active one gives the room its start places.
class ParkourManager : public Component {
    KX_COMPONENT(ParkourManager, Component)
    bool completed = false;
    std::vector<Ref<GameObject>> spawnPoints;

    void Awake() override { completed = false; }
};

/// The course's respawn areas and the furthest one the local car has reached.
class ParkourRespawnManager : public Component {
    KX_COMPONENT(ParkourRespawnManager, Component)
    std::vector<Ref<RespawnArea>> areas;
    int selectedAreaIndex = -1;  ///< index into areas; -1 = none, back to the start

    /// Puts the local car at its place of the furthest area reached (or its start place),
    /// standing still, and holds it for half a second.
    void RespawnPlayer();
    Routine WaitTimeAndDo(std::function<void()> method, float duration);

    void Awake() override;
};

/// A trigger along the course; reaching it makes it the respawn area unless a later one was
/// reached before.
class RespawnArea : public Component {
    KX_COMPONENT(RespawnArea, Component)
    int areaIndex = 0;
    std::vector<Ref<GameObject>> spawnPoints;  ///< one per spawn index
    Ref<ParkourRespawnManager> respawnManager;

    void Start() override { Manager(); }
    void OnTriggerEnter(const TriggerContact& contact) override;

private:
    ParkourRespawnManager* Manager();
};

/// Falling in sends the local car back to its respawn place.
class ParkourDeadZone : public Component {
    KX_COMPONENT(ParkourDeadZone, Component)
    void OnTriggerEnter(const TriggerContact& contact) override;
};

/// The goal: the local car's arrival finishes the parkour.
class ParkourFinishLine : public Component {
    KX_COMPONENT(ParkourFinishLine, Component)
    void OnTriggerEnter(const TriggerContact& contact) override;
};

/// On the HUD's respawn button: a respawn, then the button rests for five seconds.
class RespawnButton : public Component {
    KX_COMPONENT(RespawnButton, Component)
    void RespawnPlayer();
    Routine WaitTimeAndDo(std::function<void()> action, float duration);
};

}  // namespace kx
