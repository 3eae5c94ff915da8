#pragma once
// Online play without a server named: when the player first goes online the game starts the
// same server as kxdrive-server on a thread of its own, answering LAN discovery probes, so one
// machine hosts and the others on the network join it (found by ServerBrowser, or by address).
// This game's rooms and chat reach it over UDP as every other player's do.
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/Status.h"
#include "core/network/NetworkService.h"
#include "core/runtime/Connection.h"

namespace kx {

class Game;
class EnetNetwork;

struct OnlineOptions {
    /// HOST:PORT of a kxdrive-server to play on; empty: host the game here.
    std::string server;
    /// Override the profile's kx_HostAddress, kx_HostPort and kx_DiscoveryPort (empty or -1:
    /// the profile's). A discovery port of 0 takes any free port.
    std::string hostAddress;
    int hostPort = -1;
    int discoveryPort = -1;
    /// Answer no discovery probes.
    bool noDiscovery = false;
    /// Where this game's ServerBrowser sends its probe (empty: the profile's
    /// kx_DiscoveryAddress).
    std::string discoveryAddress;
};

class OnlineHost {
public:
    explicit OnlineHost(Game& game);
    ~OnlineHost();
    OnlineHost(const OnlineHost&) = delete;
    OnlineHost& operator=(const OnlineHost&) = delete;

    /// The settings the next Start uses.
    void SetOptions(const OnlineOptions& options) { options_ = options; }
    /// Start the server unless it runs. Fails (and says why) for a bad setting or a port in use;
    /// a discovery port in use only costs the discovery, with a log line.
    Status Start();
    /// Stop the server: its players are told goodbye.
    void Stop();
    bool Running() const { return running_ != nullptr; }
    /// The rooms' port, 0 when not running.
    uint16_t Port() const;
    /// The discovery port, 0 when it answers no probes.
    uint16_t DiscoveryPort() const;
    /// A binding that starts the server at the first connection and reaches it.
    NetBinding Binding();

private:
    struct Hosted;
    void DrainLog();

    Game& game_;
    OnlineOptions options_;
    std::unique_ptr<Hosted> running_;
    std::shared_ptr<EnetNetwork> network_;
    ScopedConnection frame_;
};

/// Bind the game's rooms and chat for online play: to `options.server` when one is named,
/// otherwise to the server this game hosts; and aim its ServerBrowser. Fails for a server that
/// is not HOST:PORT.
Status UseOnlinePlay(Game& game, const OnlineOptions& options);

}  // namespace kx
