#pragma once
// The in-process network: several Games of one process reach one RoomServer through it, with a
// simulated one-way latency, jitter and dropped connections, all in game time and repeatable
// from a seed. Whoever steps the Games advances the hub by the same time first (the automation
// driver, a test's loop), so a run never depends on the machine's clock.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Status.h"
#include "core/network/NetTransport.h"
#include "core/network/SimulatedDelay.h"
#include "net/ChatServer.h"
#include "net/RoomServer.h"

namespace kx {

class Game;

class LoopbackHub : public std::enable_shared_from_this<LoopbackHub> {
public:
    /// Make hubs with std::make_shared: their connections keep them alive.
    explicit LoopbackHub(net::ServerConfig config = {}, uint64_t seed = 1);
    ~LoopbackHub();
    LoopbackHub(const LoopbackHub&) = delete;
    LoopbackHub& operator=(const LoopbackHub&) = delete;

    /// Every message takes `seconds` plus a uniform extra in [0, jitterSeconds] one way; each
    /// connection still delivers in order, as a reliable channel does.
    Status SetLatency(double seconds, double jitterSeconds = 0);
    /// Cut the connections of client `name` (its rooms' and its chat's) as if they died: the server
    /// drops the player at once, the client finds its link down at its next poll. Fails for a name
    /// with no connection.
    Status Drop(std::string_view name);
    /// Move the hub's clock on and deliver to the server what has arrived by then.
    void Advance(double seconds);
    /// The server's clock, seconds since the hub was made.
    double Now() const { return now_; }
    net::RoomServer& Server() { return *server_; }
    net::ChatServer& Chat() { return *chat_; }
    /// Names of the clients whose connection is up.
    std::vector<std::string> ConnectedNames() const;

    /// A connection for client `name`; `localClock` is that client's own monotonic clock.
    std::unique_ptr<NetTransport> Connect(std::string name, std::function<double()> localClock);

private:
    struct Link;
    class Transport;
    struct Outgoing {
        uint32_t link;
        net::ClientMessage message;
    };
    void ToServer(Link& link, net::ClientMessage message);
    void ToClient(net::RoomServer::ClientId client, net::ServerMessage message, bool closeAfter,
                  const std::string& cause);
    void CloseLink(Link& link, const std::string& cause, bool tellServer);

    double now_ = 0;
    double deliveringAt_ = 0;  // the arrival time of the message the server is handling
    SimulatedDelay delay_;
    uint64_t nextSeq_ = 0;
    uint32_t nextLink_ = 1;
    std::map<uint32_t, std::shared_ptr<Link>> links_;
    std::map<net::RoomServer::ClientId, uint32_t> linkOfClient_;
    std::multimap<std::pair<double, uint64_t>, Outgoing> toServer_;
    std::vector<std::pair<net::RoomServer::ClientId, std::string>> serverCloses_;
    std::unique_ptr<net::RoomServer> server_;
    std::unique_ptr<net::ChatServer> chat_;
};

/// The NetworkService binding that connects a Game through `hub`, named as the Game's instance.
std::function<std::unique_ptr<NetTransport>(Game&)> LoopbackBinding(
    std::shared_ptr<LoopbackHub> hub);

}  // namespace kx
