#pragma once
// The ENet client binding: each Game's NetworkService reaches a kxdrive-server over UDP through
// a connection of its own. One EnetNetwork holds the connections of one process's Games, so the
// automation driver can add latency to them and cut one off, as it does on the loopback hub.
// Time here is the machine's monotonic clock: a real server does not wait for game time.
#include <cstdint>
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

namespace kx {

class Game;

class EnetNetwork : public std::enable_shared_from_this<EnetNetwork> {
public:
    /// "HOST:PORT" (a name or an IPv4 address, a port 1..65535).
    static Status ParseAddress(std::string_view text, std::string& host, uint16_t& port);

    /// Make networks with std::make_shared: their connections keep them alive.
    EnetNetwork(std::string host, uint16_t port, uint64_t seed = 1);
    ~EnetNetwork();
    EnetNetwork(const EnetNetwork&) = delete;
    EnetNetwork& operator=(const EnetNetwork&) = delete;

    const std::string& Host() const { return host_; }
    uint16_t Port() const { return port_; }
    /// An extra one-way delay of every message, plus a uniform extra of up to `jitterSeconds`
    /// (each connection still delivers in order); on top of the real network's own.
    Status SetLatency(double seconds, double jitterSeconds = 0);
    /// How long a connection waits for the server to answer (default 5 s) before it is down.
    Status SetConnectTimeout(double seconds);
    /// Cut client `name` off as if its connection died: the server hears at once, the client
    /// finds its link down at its next poll. Fails for a name with no connection up.
    Status Drop(std::string_view name);
    std::vector<std::string> ConnectedNames() const;
    /// Seconds of this process's monotonic clock.
    double Clock() const;

    /// A connection for client `name`; `report` hears of messages this side cannot send.
    std::unique_ptr<NetTransport> Connect(std::string name,
                                          std::function<void(const std::string&)> report = {});

private:
    class Transport;

    std::string host_;
    uint16_t port_ = 0;
    double start_ = 0;
    double connectTimeout_ = 5;
    SimulatedDelay delay_;
    uint32_t nextLink_ = 1;
    std::map<uint32_t, Transport*> links_;
};

/// The NetworkService binding that connects a Game through `network`, named as its instance.
std::function<std::unique_ptr<NetTransport>(Game&)> EnetBinding(
    std::shared_ptr<EnetNetwork> network);

}  // namespace kx
