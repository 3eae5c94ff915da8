#pragma once
// The game's side of LAN discovery (`game.Get<ServerBrowser>()`): send the probe to the local
// networks' broadcast addresses (or the profile's kx_DiscoveryAddress) and list the servers that
// answer, probing again a few times over the search since UDP may lose a datagram. Answers are
// read once per frame; a malformed one is logged and ignored.
#include <memory>
#include <string>
#include <vector>

#include "core/base/Status.h"
#include "core/runtime/Connection.h"
#include "core/runtime/Event.h"
#include "net/Discovery.h"

namespace kx {

class Game;

class ServerBrowser {
public:
    /// Seconds between probes of one search.
    static constexpr double kProbeInterval = 0.5;

    explicit ServerBrowser(Game& game);
    ~ServerBrowser();
    ServerBrowser(const ServerBrowser&) = delete;
    ServerBrowser& operator=(const ServerBrowser&) = delete;

    /// Where a search goes by default, instead of the profile's settings (empty, -1: those).
    void AimAt(std::string address, int port) {
        defaultAddress_ = std::move(address);
        defaultPort_ = port;
    }
    /// Search for `seconds` of the machine's clock (answers come in real time). `address` and
    /// `port` default to AimAt's or the profile's settings; the list starts empty.
    Status Search(double seconds = 2, std::string address = {}, int port = -1);
    void StopSearch();
    bool Searching() const { return search_ != nullptr; }
    /// Every server that answered this search, in the order they first did.
    const std::vector<net::FoundServer>& Servers() const { return servers_; }

    Event<ServerBrowser, net::FoundServer> onServerFound;
    Event<ServerBrowser> onSearchDone;

private:
    void Step();

    Game& game_;
    ScopedConnection frame_;
    std::unique_ptr<net::DiscoverySearch> search_;
    std::vector<net::FoundServer> servers_;
    std::string defaultAddress_;
    int defaultPort_ = -1;
    double endsAt_ = 0;
    double nextProbe_ = 0;
};

}  // namespace kx
