#pragma once
// The game's side of the room service, one per Game (`game.Get<NetworkService>()`): connection
// states, the lobby and its room list, rooms and players, the master client, custom properties,
// RPCs and network instantiation through NetworkViews, network-wide scene loads, network time and
// offline mode. The server is the authority: what it says is applied when it arrives, once per
// frame after the game's routines, and the events below are raised then.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Status.h"
#include "core/network/NetTransport.h"
#include "core/runtime/Connection.h"
#include "core/runtime/Describe.h"
#include "core/runtime/EnumTable.h"
#include "core/runtime/Event.h"
#include "net/NetMessages.h"

namespace kx {

class Game;
class GameObject;
class NetworkView;
struct AsyncOperation;

KX_ENUM(ClientState, Disconnected, Connecting, ConnectedToMaster, InLobby, Joining, Joined, Leaving)
KX_ENUM(DisconnectCause, None, ClientQuit, Refused, ConnectionLost)

const char* ClientStateName(ClientState s);
const char* DisconnectCauseName(DisconnectCause c);

struct ConnectSettings {
    std::string appId = "kxdrive";
    std::string appVersion = "1";
    std::string nickname;
    /// "EU", "TR", "SA", "CAE" or "KR"; one server may serve several.
    std::string region = "EU";
};

using NetPlayer = net::PlayerInfo;

/// The room this client is in, as far as the server has said.
struct NetRoom {
    std::string name;
    uint8_t maxPlayers = 0;
    bool open = true;
    bool visible = true;
    net::PropertyTable properties;
    std::vector<NetPlayer> players;  ///< by actor number
    int32_t master = 0;
};

/// How a binding reaches a server: the loopback hub's, the ENet client's.
using NetBinding = std::function<std::unique_ptr<NetTransport>(Game&)>;

class NetworkService {
    KX_TYPE(NetworkService)

    explicit NetworkService(Game& game);
    ~NetworkService();
    NetworkService(const NetworkService&) = delete;
    NetworkService& operator=(const NetworkService&) = delete;

    // --- connection ---
    /// The binding Connect uses; set by the game's start-up (or a test) before connecting.
    void UseBinding(NetBinding binding) { binding_ = std::move(binding); }
    bool HasBinding() const { return bool(binding_); }
    /// Connect to the server through the binding; onConnectedToMaster or onDisconnected follows.
    Status Connect(const ConnectSettings& settings);
    /// Play alone: a one-player server inside this client, so every gameplay path runs
    /// unchanged (create a room, instantiate, RPC, properties). Connected at once.
    Status ConnectOffline(const ConnectSettings& settings = {});
    bool OfflineMode() const { return offline_; }
    /// Leave the room (onLeftRoom) and the server (onDisconnected with ClientQuit).
    void Disconnect();
    ClientState State() const { return state_; }
    bool IsConnected() const;
    bool InLobby() const { return state_ == ClientState::InLobby; }
    bool InRoom() const { return state_ == ClientState::Joined || state_ == ClientState::Leaving; }
    DisconnectCause LastDisconnectCause() const { return cause_; }
    /// What the server or the link said when the connection ended, for the player.
    const std::string& LastDisconnectReason() const { return causeText_; }
    const std::string& Nickname() const { return settings_.nickname; }
    const std::string& Region() const { return settings_.region; }

    // --- lobby ---
    Status JoinLobby();
    Status LeaveLobby();
    /// The lobby's rooms, kept up to date from the server's changes.
    const std::vector<net::RoomInfo>& RoomList() const { return roomList_; }

    // --- rooms ---
    Status CreateRoom(std::string name, net::RoomOptions options = {});
    Status JoinRoom(std::string name);
    Status JoinRandomRoom();
    Status LeaveRoom(bool becomeInactive = false);
    /// Null outside a room.
    const NetRoom* CurrentRoom() const { return InRoom() ? &room_ : nullptr; }
    int32_t LocalActor() const { return InRoom() ? localActor_ : 0; }
    const NetPlayer* LocalPlayer() const { return FindPlayer(LocalActor()); }
    const NetPlayer* FindPlayer(int32_t actor) const;
    /// The players by actor number; empty outside a room.
    const std::vector<NetPlayer>& PlayerList() const;
    int32_t MasterActor() const { return InRoom() ? room_.master : 0; }
    bool IsMasterClient() const { return InRoom() && room_.master == localActor_; }
    /// The master opens or closes, shows or hides the room.
    Status SetRoomOpen(bool open);
    Status SetRoomVisible(bool visible);

    // --- custom properties ---
    /// Sent to the server, which applies and broadcasts them; every client, this one included,
    /// sees the change when it comes back (onRoomPropertiesChanged, onPlayerPropertiesChanged).
    Status SetRoomProperties(net::PropertyTable values);
    Status SetLocalPlayerProperties(net::PropertyTable values);
    /// Change only this client's copy: nothing is sent and no event is raised.
    void SetRoomPropertiesLocally(const net::PropertyTable& values);
    void SetPlayerPropertiesLocally(int32_t actor, const net::PropertyTable& values);

    // --- objects ---
    /// Build prefab data/prefabs/NAME.json here and on every client of the room, owned by this
    /// client, with the same view id everywhere. Its root must carry a NetworkView. Null (and
    /// `error`) when not in a room or the prefab is bad.
    GameObject* Instantiate(std::string_view prefab, Vec3 position, Quat rotation,
                            std::string* error = nullptr);
    NetworkView* FindView(int32_t viewId) const;
    /// The actor whose RPC is running now (0 outside one), as the server stamped it.
    int32_t CurrentRpcSender() const { return rpcSender_; }

    // --- scenes ---
    /// The master loads scene NAME here and on every client of the room; later joiners load it
    /// on joining. Messages that arrive meanwhile wait until the scene is in.
    Status LoadScene(std::string_view name);
    Status LoadSceneByName(std::string name);
    /// Follow the master's scene loads (and load the room's scene on joining).
    bool automaticallySyncScene = true;

    // --- time and streams ---
    /// Seconds of the server's clock, estimated over several round trips from this client's
    /// monotonic clock; 0 while disconnected.
    double Time() const;
    /// The last measured round trip, seconds.
    double RoundTripTime() const { return lastRtt_; }
    /// State streams per second of every view this client owns (default 10).
    Status SetSerializationRate(float perSecond);
    float SerializationRate() const { return sendRate_; }

    // --- events ---
    Event<NetworkService> onConnectedToMaster;
    Event<NetworkService, DisconnectCause> onDisconnected;
    Event<NetworkService> onJoinedLobby;
    Event<NetworkService> onLeftLobby;
    Event<NetworkService, std::vector<net::RoomInfo>> onRoomListUpdate;
    Event<NetworkService> onCreatedRoom;
    Event<NetworkService> onJoinedRoom;
    Event<NetworkService> onLeftRoom;
    Event<NetworkService, net::JoinFailure, std::string> onCreateRoomFailed;
    Event<NetworkService, net::JoinFailure, std::string> onJoinRoomFailed;
    Event<NetworkService, net::JoinFailure, std::string> onJoinRandomFailed;
    Event<NetworkService, NetPlayer> onPlayerEntered;
    Event<NetworkService, NetPlayer> onPlayerLeft;
    Event<NetworkService, NetPlayer> onMasterClientSwitched;
    /// The changed keys only.
    Event<NetworkService, net::PropertyTable> onRoomPropertiesChanged;
    Event<NetworkService, NetPlayer, net::PropertyTable> onPlayerPropertiesChanged;

    /// Hand a message to the server as it is, unchecked: for tests of what the server refuses.
    void SendRaw(net::ClientMessage message);

    // --- the same as operations, for scripts and layouts (`call NetworkService.CreateRoom`) ---
    /// Connect as `nickname` to `region` ("EU", "TR", "SA", "CAE" or "KR").
    Status ConnectToRegion(std::string nickname, std::string region);
    /// A room of at most `maxPlayers` (0..255, 0: no limit), visible, open, cleaned up on leave,
    /// with `properties` as its custom properties, each also listed in the lobby. `properties`
    /// is "KEY=VALUE,KEY=VALUE": a whole number is an int32, true or false a bool, another
    /// number a double, a value in single quotes or any other text a string.
    Status CreateRoomWithProperties(std::string name, int maxPlayers, std::string properties);
    /// Why the last create or join did not happen, as the server said; empty after a success.
    const std::string& LastJoinFailure() const { return joinFailure_; }

private:
    friend class NetworkView;
    void Step();
    void Handle(net::ServerMessage& message);
    void Lost(DisconnectCause cause, std::string reason);
    void FinishLeaving();
    void Send(net::ClientMessage message);
    Status NeedRoom(const char* what) const;
    void Attach(NetworkView& view);
    void Detach(NetworkView& view);
    Status SendRpc(NetworkView& view, std::string_view method, net::RpcTarget target,
                   std::vector<net::NetValue> args);
    void RunRpc(NetworkView& view, const net::RpcCall& call);
    void SerializeViews();
    void SyncScene(const std::string& scene);
    void InstantiateRemote(const net::Instantiation& m);
    NetPlayer* FindPlayerMutable(int32_t actor);

    Game& game_;
    ScopedConnection frame_;
    NetBinding binding_;
    std::unique_ptr<NetTransport> transport_;
    ConnectSettings settings_;
    bool offline_ = false;
    ClientState state_ = ClientState::Disconnected;
    DisconnectCause cause_ = DisconnectCause::None;
    std::string causeText_;
    std::string joinFailure_;
    bool inLobby_ = false;
    std::vector<net::RoomInfo> roomList_;
    NetRoom room_;
    int32_t localActor_ = 0;
    std::vector<net::ServerMessage> inbox_;
    std::shared_ptr<AsyncOperation> sceneLoad_;  // messages wait while it runs
    std::map<int32_t, NetworkView*> views_;
    struct PendingView {
        int32_t id = 0;
        int32_t owner = 0;
        bool taken = false;
    };
    PendingView* pendingView_ = nullptr;
    int32_t nextLocalView_ = 1;
    int32_t rpcSender_ = 0;
    float sendRate_ = 10;
    double sinceSend_ = 0;
    double lastSerialize_ = -1;
    // Network time: offset of the server's clock from the local one, from the fastest round trip.
    double offset_ = 0;
    double bestRtt_ = -1;
    double lastRtt_ = 0;
    int pingsAnswered_ = 0;
    double nextPing_ = 0;
};

}  // namespace kx
