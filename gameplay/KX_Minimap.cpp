/*
 * Keeps the player reference and the guests list in step with the gameplay manager's roster. The
 * count event, connected from OnEnable to OnDisable, schedules RefreshPlayers, which rebuilds both
 * from scratch. Between rebuilds LateUpdate drops guests whose reference reads null and tells the
 * manager.
 */
#include "gameplay/KX_Minimap.h"

#include <algorithm>

#include "core/network/NetworkView.h"
#include "core/runtime/TypeBuilder.h"
#include "gameplay/KX_GameplayManager.h"
#include "gameplay/KX_PlayerManager.h"

namespace kx {

void KX_Minimap::Describe(TypeBuilder<KX_Minimap>& type) {
    KX_FIELDS(type, player, guests);
    KX_OPERATIONS(type, RefreshPlayers);
}

void KX_Minimap::OnEnable() {
    KX_GameplayManager::OnConnectedPlayerCountChanged(GetGame()).Connect(
        this, &KX_Minimap::OnPlayerCountChanged);
}

void KX_Minimap::OnDisable() {
    KX_GameplayManager::OnConnectedPlayerCountChanged(GetGame()).Disconnect(
        this, &KX_Minimap::OnPlayerCountChanged);
}

void KX_Minimap::OnPlayerCountChanged() {
    // The roster's newest car may not have set itself up yet.
    Invoke([this] { RefreshPlayers(); }, 2 * GetGame().Time().deltaTime);
}

void KX_Minimap::RefreshPlayers() {
    KX_GameplayManager* gm = KX_GameplayManager::Instance(GetGame());
    if (!gm) return;
    player = Ref<KX_PlayerManager>();
    guests.clear();
    for (const Ref<KX_PlayerManager>& r : gm->allNetworkPlayersInOrder) {
        KX_PlayerManager* p = r.Get();
        if (!p) continue;
        auto* view = p->Owner().GetComponent<NetworkView>();
        // A car without a NetworkView counts as local. If several cars qualify, the last one in
        // roster order stays as player.
        if (!view || view->IsMine())
            player = p;
        else
            guests.push_back(p);
    }
}

void KX_Minimap::LateUpdate() {
    // With guests A, null, B the survivors move to the front and the tail to erase starts at index
    // 2.
    const auto gone = std::remove_if(guests.begin(), guests.end(),
                                     [](const Ref<KX_PlayerManager>& g) { return !g.Get(); });
    if (gone == guests.end()) return;
    guests.erase(gone, guests.end());
    if (KX_GameplayManager* gm = KX_GameplayManager::Instance(GetGame()))
        gm->InvokeOnPlayerForceQuit();
}

}  // namespace kx
