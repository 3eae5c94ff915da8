/*
 * Works out who owns a view and passes its lifetime and RPCs to the game's NetworkService. Awake
 * hands the view over and OnDestroy withdraws it, as the service keeps plain pointers to views.
 * Ownership is worked out at each call from the service's room, so the answers follow a change of
 * master.
 */
#include "core/network/NetworkView.h"

#include "core/network/NetworkService.h"
#include "core/runtime/GameObject.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

void NetworkView::Describe(TypeBuilder<NetworkView>& type) {
    KX_FIELDS(type, viewId);
    // The same bound IsSceneView tests, so a nonzero id within it counts as a scene view's.
    type.Range("viewId", 0, net::kViewIdsPerActor - 1);
    type.Property("isMine", &NetworkView::IsMine);
    type.Property("ownerActor", &NetworkView::OwnerActor);
    type.Property("ownerNickname", &NetworkView::OwnerNickname);
    type.Property("registeredId", &NetworkView::ViewId);
}

void NetworkView::Awake() { GetGame().Get<NetworkService>().Attach(*this); }

void NetworkView::OnDestroy() { GetGame().Get<NetworkService>().Detach(*this); }

bool NetworkView::IsMine() const {
    const NetworkService& net = GetGame().Get<NetworkService>();
    // Outside a room nobody else could write this view.
    if (!net.InRoom()) return true;
    return IsSceneView() ? net.IsMasterClient() : owner_ == net.LocalActor();
}

std::string NetworkView::OwnerNickname() const {
    const NetworkService& net = GetGame().Get<NetworkService>();
    const NetPlayer* p = net.FindPlayer(IsSceneView() ? net.MasterActor() : owner_);
    return p ? p->nickname : std::string();
}

Status NetworkView::RpcValues(std::string_view method, net::RpcTarget target,
                              std::vector<net::NetValue> args) {
    return GetGame().Get<NetworkService>().SendRpc(*this, method, target, std::move(args));
}

std::vector<NetworkObservable*> NetworkView::Observed() const {
    std::vector<NetworkObservable*> out;
    // The pointers are borrowed from the components, so the list must not outlive them.
    for (const auto& c : Owner().Components())
        if (auto* o = dynamic_cast<NetworkObservable*>(c.get()); o && !c->IsDestroying())
            out.push_back(o);
    return out;
}

}  // namespace kx
