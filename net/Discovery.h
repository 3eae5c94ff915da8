#pragma once
// LAN discovery: a client sends one UDP probe to the local network's broadcast address (or any
// address), and each server there answers with where to connect, its regions and its room
// count. Both sides check every datagram: a malformed probe or answer is dropped with a log
// line. A probe is as long as the longest answer, so a forged sender gains nothing by it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Status.h"
#include "net/Lobby.h"

namespace kx::net {

class UdpSocket;

/// The port servers listen for probes on unless told otherwise (the rooms' port is 5055).
inline constexpr uint16_t kDiscoveryPort = 5056;
/// Every probe is exactly this long; an answer is never longer.
inline constexpr size_t kProbeBytes = 256;

struct DiscoveryProbe {
    std::string appId = "kxdrive";
};

struct DiscoveryAnswer {
    std::string appId;
    std::string appVersion;
    /// Where the rooms listen, empty for every address of the machine; the client connects to
    /// the address the answer came from.
    std::string address;
    uint16_t port = 0;
    std::vector<std::string> regions;
    uint32_t roomCount = 0;
};

std::vector<uint8_t> EncodeProbe(const DiscoveryProbe& probe);
Status DecodeProbe(const uint8_t* data, size_t size, DiscoveryProbe& out);
/// Fails for an answer over its bounds (names of 64 bytes, 16 regions, kProbeBytes in all).
Status EncodeAnswer(const DiscoveryAnswer& answer, std::vector<uint8_t>& out);
Status DecodeAnswer(const uint8_t* data, size_t size, DiscoveryAnswer& out);

/// The server's side: answers probes on a UDP port of its own, from the thread that serves the
/// rooms (it reads their lobby).
class DiscoveryResponder {
public:
    struct Options {
        std::string address = "0.0.0.0";
        uint16_t port = kDiscoveryPort;  ///< 0: any free port (Port() says which)
        /// Where the rooms are, as answered ("" for every address of the machine).
        std::string roomsAddress;
        uint16_t roomsPort = 5055;
        std::string appId = "kxdrive";
        std::string appVersion = "1";
        /// Answers per second at most, so the server is no amplifier for a flood.
        double answersPerSecond = 200;
    };
    /// Null (and `error`) when the port cannot be had.
    static std::unique_ptr<DiscoveryResponder> Start(Options options,
                                                     std::function<void(const std::string&)> log,
                                                     std::string& error);
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    uint16_t Port() const;
    /// Answer what has arrived, without waiting. `now` is a monotonic clock in seconds.
    void Poll(const Lobby& lobby, double now);

private:
    DiscoveryResponder() = default;
    Options options_;
    std::function<void(const std::string&)> log_;
    std::unique_ptr<UdpSocket> socket_;
    double tokens_ = 0;
    double lastRefill_ = 0;
};

/// A server that answered, as the client lists it.
struct FoundServer {
    std::string host;  ///< the address the answer came from: where to connect
    uint16_t port = 0;
    std::string listenAddress;  ///< the one the server named, "" for every address
    std::string appVersion;
    std::vector<std::string> regions;
    uint32_t roomCount = 0;
};

/// The broadcast address of each local IPv4 network that is up (loopback left out), as the
/// machine's interfaces say; empty when there is none. Reading them sends nothing.
std::vector<std::string> LocalBroadcastAddresses();

/// The client's side: one UDP socket that sends probes and gathers the answers.
class DiscoverySearch {
public:
    /// Servers one search lists at most: answers from many forged senders cannot grow it.
    static constexpr size_t kMaxServers = 256;
    /// Null (and `error`) when no socket can be had or an address is no IPv4 address. Each probe
    /// goes to every address.
    static std::unique_ptr<DiscoverySearch> Start(const std::vector<std::string>& addresses,
                                                  uint16_t port, std::string appId,
                                                  std::function<void(const std::string&)> log,
                                                  std::string& error);
    ~DiscoverySearch();
    DiscoverySearch(const DiscoverySearch&) = delete;
    DiscoverySearch& operator=(const DiscoverySearch&) = delete;

    /// Send the probe (again: UDP may lose one).
    void SendProbe();
    /// Read the answers that have arrived; each server is listed once, with its latest answer.
    /// Returns how many servers were new.
    size_t Poll();
    const std::vector<FoundServer>& Servers() const { return servers_; }
    /// The port the answers come back to.
    uint16_t LocalPort() const;

private:
    DiscoverySearch() = default;
    std::string appId_;
    std::function<void(const std::string&)> log_;
    std::unique_ptr<UdpSocket> socket_;
    std::vector<uint32_t> hosts_;  // network order, as ENet keeps them
    uint16_t port_ = 0;
    std::vector<FoundServer> servers_;
    bool fullLogged_ = false;
};

}  // namespace kx::net
