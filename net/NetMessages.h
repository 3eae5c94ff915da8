#pragma once
// What a client and the room server say to each other. The loopback hub hands these structs over
// as they are; the wire codec turns the same structs into bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/Math.h"
#include "net/NetValue.h"

namespace kx::net {

/// Scene views (the gameplay manager's, the HUD's, the lobby's) have fixed ids below this; a
/// player's instantiated views take ids from actor * kViewIdsPerActor + 1 upwards.
inline constexpr int32_t kViewIdsPerActor = 1000;

enum class RpcTarget : uint8_t { All, AllBuffered, Others };
const char* RpcTargetName(RpcTarget t);

enum class JoinFailure : uint8_t {
    RoomMissing,  ///< no room of that name in the region
    RoomFull,
    RoomClosed,
    NameTaken,   ///< create: a room of that name exists
    NoOpenRoom,  ///< join random: nothing open with a free slot
    BadRequest,  ///< a name too long, too many rooms, not connected, already in a room
};
const char* JoinFailureName(JoinFailure f);

enum class RoomOp : uint8_t { Create, Join, JoinRandom };

struct RoomOptions {
    uint8_t maxPlayers = 0;  ///< 0: no limit
    bool visible = true;
    bool open = true;
    /// A leaver's buffered calls and objects are removed when they leave.
    bool cleanupCacheOnLeave = true;
    /// Room properties that the lobby's room list carries.
    std::vector<std::string> lobbyProperties;
    PropertyTable initialProperties;
};

struct PlayerInfo {
    int32_t actor = 0;
    std::string nickname;
    PropertyTable properties;
};

/// A room as the lobby lists it.
struct RoomInfo {
    std::string name;
    bool open = true;
    bool visible = true;
    bool removed = false;  ///< gone, closed to the list or hidden: drop it from the list
    uint8_t playerCount = 0;
    uint8_t maxPlayers = 0;
    PropertyTable properties;  ///< only the lobby-listed ones
};

// --- both ways -------------------------------------------------------------------------------

/// An RPC: to the server from its sender, then from the server with `sender` stamped.
struct RpcCall {
    int32_t viewId = 0;
    std::string method;
    RpcTarget target = RpcTarget::All;
    std::vector<NetValue> args;
    int32_t sender = 0;  ///< whatever a client puts here, the server writes the true sender
};

/// A network-instantiated object; its creator owns it.
struct Instantiation {
    int32_t viewId = 0;
    std::string prefab;
    Vec3 position{};
    Quat rotation{};
    int32_t owner = 0;  ///< stamped by the server, as RpcCall::sender
};

/// One write of a view's state stream by its owner.
struct StateUpdate {
    int32_t viewId = 0;
    std::vector<NetValue> values;
    int32_t sender = 0;  ///< stamped by the server
};

/// The master's network-wide scene load.
struct SceneChange {
    std::string scene;
};

// --- client to server ------------------------------------------------------------------------

struct Hello {
    std::string appId;
    std::string appVersion;
    std::string nickname;
    std::string region;
};
struct JoinLobby {};
struct LeaveLobby {};
struct CreateRoom {
    std::string name;
    RoomOptions options;
};
struct JoinRoom {
    std::string name;
};
struct JoinRandomRoom {};
struct LeaveRoom {
    /// Accepted; the slot is not kept yet, the player simply leaves.
    bool becomeInactive = false;
};
/// `actor` 0 sets the room's properties, otherwise that player's (only one's own).
struct SetProperties {
    int32_t actor = 0;
    PropertyTable values;
};
/// The master opens, closes, shows or hides the room.
struct SetRoomFlags {
    std::optional<bool> open;
    std::optional<bool> visible;
};
struct Ping {
    double clientTime = 0;
};

// --- chat, client to server: a connection of its own, which starts with a ChatConnect ---------

struct ChatConnect {
    std::string appId;
    std::string appVersion;
    std::string userId;
};
struct ChatSubscribe {
    std::vector<std::string> channels;
    /// How many of each channel's kept lines to send back; -1 for all the server keeps.
    int32_t history = -1;
};
struct ChatUnsubscribe {
    std::vector<std::string> channels;
};
/// Only to a channel the sender is subscribed to.
struct ChatPublish {
    std::string channel;
    std::string text;
};

using ClientMessage =
    std::variant<Hello, JoinLobby, LeaveLobby, CreateRoom, JoinRoom, JoinRandomRoom, LeaveRoom,
                 SetProperties, SetRoomFlags, RpcCall, Instantiation, StateUpdate, SceneChange,
                 Ping, ChatConnect, ChatSubscribe, ChatUnsubscribe, ChatPublish>;

/// Whether the message is for the chat server rather than the room server.
inline bool IsChatMessage(const ClientMessage& m) {
    return std::holds_alternative<ChatConnect>(m) || std::holds_alternative<ChatSubscribe>(m) ||
           std::holds_alternative<ChatUnsubscribe>(m) || std::holds_alternative<ChatPublish>(m);
}

// --- server to client ------------------------------------------------------------------------

struct Welcome {
    std::vector<std::string> regions;
};
/// The connection is refused (a version mismatch, a bad nickname); it is closed after this.
struct Refused {
    std::string reason;
};
struct LobbyJoined {};
struct LobbyLeft {};
struct RoomListUpdate {
    std::vector<RoomInfo> rooms;  ///< the changed rooms only
};
struct JoinedRoom {
    std::string name;
    bool created = false;
    uint8_t maxPlayers = 0;
    bool open = true;
    bool visible = true;
    PropertyTable properties;
    std::vector<PlayerInfo> players;  ///< by actor number
    int32_t localActor = 0;
    int32_t master = 0;
    std::string scene;  ///< the master's last network-wide scene, empty for none
};
struct JoinFailed {
    RoomOp op = RoomOp::Join;
    JoinFailure code = JoinFailure::RoomMissing;
    std::string reason;
};
struct LeftRoom {};
struct PlayerEntered {
    PlayerInfo player;
};
struct PlayerLeft {
    int32_t actor = 0;
};
struct MasterChanged {
    int32_t actor = 0;
};
struct PropertiesChanged {
    int32_t actor = 0;  ///< 0: the room's
    PropertyTable values;
    int32_t sender = 0;
};
struct RoomFlagsChanged {
    bool open = true;
    bool visible = true;
};
struct ViewsDestroyed {
    std::vector<int32_t> viewIds;
};
struct Pong {
    double clientTime = 0;
    double serverTime = 0;
};
/// The server would not do what was asked; the reason says what and why.
struct OpRefused {
    std::string reason;
};

// --- chat, server to client (Refused and OpRefused serve the chat as well) ------------------

/// One published line; `id` counts up within its channel, so every subscriber sees one order.
struct ChatLine {
    int32_t id = 0;
    std::string sender;  ///< the user id, stamped by the server
    std::string text;
};
struct ChatConnected {
    std::string userId;
};
struct ChatSubscribed {
    std::string channel;
    std::vector<ChatLine> history;   ///< oldest first
    std::vector<std::string> users;  ///< who hears the channel now, this client included
};
struct ChatUnsubscribed {
    std::string channel;
};
struct ChatDelivered {
    std::string channel;
    ChatLine line;
};
/// Another user began to hear a channel this client hears.
struct ChatUserSubscribed {
    std::string channel;
    std::string user;
};
/// Another user stopped hearing a channel this client hears.
struct ChatUserUnsubscribed {
    std::string channel;
    std::string user;
    bool disconnected = false;  ///< its connection ended, rather than it unsubscribing
};

// --- framing, server to client --------------------------------------------------------------

/// One piece of a message too long for one packet (a room joined with many players and their
/// properties): the pieces come one after another and the client joins them before decoding.
/// Only the ENet binding sees these; the room server never sends one.
struct MessagePiece {
    int32_t total = 0;  ///< bytes of the whole message, the same in each of its pieces
    std::vector<uint8_t> bytes;
};

using ServerMessage =
    std::variant<Welcome, Refused, LobbyJoined, LobbyLeft, RoomListUpdate, JoinedRoom, JoinFailed,
                 LeftRoom, PlayerEntered, PlayerLeft, MasterChanged, PropertiesChanged,
                 RoomFlagsChanged, RpcCall, Instantiation, StateUpdate, ViewsDestroyed, SceneChange,
                 Pong, OpRefused, ChatConnected, ChatSubscribed, ChatUnsubscribed, ChatDelivered,
                 ChatUserSubscribed, ChatUserUnsubscribed, MessagePiece>;

}  // namespace kx::net
