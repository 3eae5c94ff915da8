#pragma once
// The room server's rules, with no transport: membership, actor numbers, the master client,
// properties, the buffered calls of each room, sender stamping and the lobby's room lists. The
// loopback hub, offline mode and the ENet server all drive this one class; it is not thread-safe
// (one per network thread), and trusts nothing a client sends.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/Lobby.h"
#include "net/NetMessages.h"

namespace kx::net {

struct ServerLimits {
    size_t maxNameLength = 64;  ///< room names, nicknames, regions, app ids, prefab and scene names
    size_t maxRooms = 4096;     ///< rooms of the whole server
    size_t maxPropertyBytes = 16 * 1024;  ///< of one room's or one player's table
    size_t maxBufferedPerClient = 1024;   ///< buffered calls and objects one player keeps
    // One RPC's arguments or one state write: kMaxArgsBytes, not a setting, since the clients
    // check the same number before they send.
    // The chat server's: user ids and channel names are bounded by maxNameLength.
    size_t chatHistory = 20;         ///< lines each channel keeps for later subscribers
    size_t maxChatBytes = 500;       ///< of one published line
    size_t maxChannelsPerUser = 32;  ///< subscribed at once
    size_t maxChannels = 4096;       ///< of the whole server
    size_t maxChannelUsers = 1000;   ///< subscribed to one channel at once
    double chatPerSecond = 10;       ///< lines and subscription changes one user makes per second
    double chatBurst = 20;           ///< and in one burst
};

struct ServerConfig {
    std::string appId = "kxdrive";
    /// Clients of another version are refused with a reason the player can read.
    std::string appVersion = "1";
    std::vector<std::string> regions = {"EU", "TR", "SA", "CAE", "KR"};
    ServerLimits limits;
    /// The server's clock in seconds, for network time; monotonic.
    std::function<double()> clock;
    /// Why the server refused something or dropped someone, for its log.
    std::function<void(const std::string&)> log;
};

class RoomServer final : public Lobby {
public:
    using ClientId = uint32_t;
    /// Deliver one message to one client, in order.
    using Sender = std::function<void(ClientId, const ServerMessage&)>;
    /// End a client's connection (after it was refused); the transport calls Close later or not.
    using Closer = std::function<void(ClientId, const std::string& reason)>;
    /// Deliver one message to several clients, in order: a transport that encodes it once.
    using GroupSender = std::function<void(const std::vector<ClientId>&, const ServerMessage&)>;

    /// Without `group`, what goes to a room goes through `send` once per member.
    RoomServer(ServerConfig config, Sender send, Closer close, GroupSender group = {});
    ~RoomServer() override;
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    /// A new connection. Its first message must be a Hello.
    ClientId Open();
    /// One message from `client`; what is refused is answered with OpRefused and logged.
    void Receive(ClientId client, const ClientMessage& message);
    /// The connection is gone (closed, timed out or dropped): the client leaves its room.
    void Close(ClientId client);

    const ServerConfig& Config() const { return config_; }
    size_t RoomCount() const override;
    const std::vector<std::string>& Regions() const override { return config_.regions; }
    std::vector<RoomInfo> ListRooms(const std::string& region) const override;
    size_t ClientCount() const;
    /// The lobby's view of one room (empty name when there is none), for tests and a directory.
    RoomInfo DescribeRoom(const std::string& region, const std::string& name) const;
    /// How many buffered objects and calls a room keeps, for tests.
    size_t BufferedCount(const std::string& region, const std::string& name) const;

private:
    struct Room;
    struct Client;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    ServerConfig config_;
};

}  // namespace kx::net
