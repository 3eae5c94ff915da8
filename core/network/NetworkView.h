#pragma once
// The network identity of one object: its view id (the same on every client), its owner, the
// RPCs its components receive (the `Rpc` entries of their descriptions) and the state stream its
// observed components write (owner) or read (everyone else).
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/Status.h"
#include "core/network/StateStream.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "net/NetMessages.h"

namespace kx {

/// A component whose state travels in its view's stream: the owner's copy writes, the others
/// read, at the service's serialization rate.
class NetworkObservable {
public:
    virtual ~NetworkObservable() = default;
    virtual void OnSerializeView(StateStream& stream) = 0;
};

class NetworkView : public Component {
    KX_COMPONENT(NetworkView, Component)

    /// A scene view's fixed id, 1..999, given in data. Views made by network instantiation get
    /// theirs from their creator and ignore this.
    int viewId = 0;

    /// The id shared by every client; 0 while the view is not registered.
    int ViewId() const { return registered_ ? id_ : 0; }
    bool IsSceneView() const { return id_ > 0 && id_ < net::kViewIdsPerActor; }
    /// This client writes the view's state: its creator's, or the master's for a scene view.
    bool IsMine() const;
    /// The creator's actor number; 0 for a scene view (the room's).
    int OwnerActor() const { return owner_; }
    std::string OwnerNickname() const;

    /// Call RPC `method` (a `Rpc` of a component on this object) on the chosen clients. All and
    /// AllBuffered run here at once; AllBuffered is kept for later joiners. Arguments are bool,
    /// int, float, string or an enum, checked against the RPC's parameters before anything is
    /// sent.
    template <class... A>
    Status Rpc(std::string_view method, net::RpcTarget target, const A&... args) {
        return RpcValues(method, target, {ToValue(args)...});
    }
    Status RpcValues(std::string_view method, net::RpcTarget target,
                     std::vector<net::NetValue> args);

    /// The last error of a received state stream (empty when the last one read cleanly), or on
    /// the owner of a write the stream cannot carry.
    const std::string& StreamError() const { return streamError_; }

    void Awake() override;
    void OnDestroy() override;

private:
    friend class NetworkService;
    template <class A>
    static net::NetValue ToValue(const A& a) {
        if constexpr (std::is_same_v<A, bool>)
            return a;
        else if constexpr (std::is_enum_v<A> || std::is_integral_v<A>)
            return static_cast<int32_t>(a);
        else if constexpr (std::is_same_v<A, float> || std::is_same_v<A, double>)
            return static_cast<float>(a);
        else
            return std::string(std::string_view(a));
    }
    std::vector<NetworkObservable*> Observed() const;

    int32_t id_ = 0;
    int32_t owner_ = 0;
    bool registered_ = false;
    bool streamErrorReported_ = false;
    std::string streamError_;
    StateStreamEncoder streamOut_;
    StateStreamDecoder streamIn_;
};

}  // namespace kx
