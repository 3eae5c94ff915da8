#pragma once
// The room server over ENet (UDP). Clients are spread over one or more shards, each an ENet host
// with a thread of its own on the same port (SO_REUSEPORT: the kernel keeps each client on one
// socket), which receives, checks and decodes its clients' packets and sends to them. The rules
// (the RoomServer and the ChatServer) are one, behind one lock, so a room's players may live in
// any shards. What the rules say to a client is held and goes out as one batch packet (see
// net/Wire) in the client's slice of the tick, so a busy server sends each client one datagram a
// tick instead of one per message, and reads its socket between the slices' sends. Everything is
// reliable and in order on channel 0 except state writes, which are unreliable on the same channel:
// the next write supersedes a lost one, and ENet still delivers a state after the reliable messages
// sent before it. A packet that does not decode, or a client over its message or byte rate, ends
// that client's connection with a logged reason and touches no one else. `kxdrive-server` is this
// class with a command line; tests run it in a thread of their own on a free loopback port.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/ChatServer.h"
#include "net/RoomServer.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace kx::net {

struct EnetServerOptions {
    /// The address to listen on: "0.0.0.0" for every interface, "127.0.0.1" for this machine.
    std::string address = "0.0.0.0";
    /// 0: any free port (Port() says which).
    uint16_t port = 5055;
    /// Clients of one shard: ENet takes at most 4095 peers per host.
    size_t maxClients = 4095;
    /// Shards: hosts and threads on the port, 1..64.
    size_t threads = 1;
    /// Messages one client may send per second on average, and in one burst.
    double messagesPerSecond = 300;
    double messageBurst = 600;
    /// Bytes one client may send per second on average, and in one burst (at least one packet
    /// of the codec's largest, so any single message gets through).
    double bytesPerSecond = 128 * 1024;
    double byteBurst = 512 * 1024;
    /// How long a shard gathers what it sends before the tick sends it: latency against the
    /// number of datagrams (and of system calls) per message.
    double tickSeconds = 0.01;
    /// The socket's receive and send buffers (the kernel may give less).
    size_t socketBufferBytes = 8 * 1024 * 1024;
};

class EnetServer {
public:
    /// Listens at once; null (and `error`) when the address or port cannot be had.
    static std::unique_ptr<EnetServer> Start(ServerConfig rooms, EnetServerOptions options,
                                             std::string& error);
    ~EnetServer();
    EnetServer(const EnetServer&) = delete;
    EnetServer& operator=(const EnetServer&) = delete;

    /// The port listened on.
    uint16_t Port() const { return port_; }
    /// Serve until Stop, then say goodbye to every client; the shards run in threads of their
    /// own, the first in the caller's.
    void Run();
    /// From any thread (a signal watcher, a test): Run returns soon after.
    void Stop() { stop_ = true; }
    /// Seconds since the server started, on a monotonic clock: network time. Any thread.
    double Clock() const;
    /// Run `task` after every Service, on the serving thread, with the rooms' lobby (LAN
    /// discovery answers from it). Set before Run.
    void AlsoServe(std::function<void(const Lobby&)> task) { alsoServe_ = std::move(task); }

private:
    class Shard;
    enum class Kind : uint8_t { Reliable, Unreliable, Close };
    /// What the rules said to one client (or that it is closed), on its way to its shard.
    struct Pending {
        RoomServer::ClientId id;
        Kind kind;
        // Shared by every receiver of one message: it is encoded once.
        std::shared_ptr<const std::vector<uint8_t>> bytes;
    };
    EnetServer(ServerConfig rooms, EnetServerOptions options);
    /// Under the rules' lock: what the rules say to a client is staged for its shard.
    void Deliver(RoomServer::ClientId id, const ServerMessage& message);
    void DeliverGroup(const std::vector<RoomServer::ClientId>& ids, const ServerMessage& message);
    void Stage(RoomServer::ClientId id, Kind kind,
               std::shared_ptr<const std::vector<uint8_t>> bytes);
    /// Under the rules' lock: the clients the rules closed leave them and their shards' lists.
    void CloseRuled();
    /// Under the rules' lock, before it is let go: CloseRuled, and what was staged goes to the
    /// shards.
    void EndRules();
    void Log(const std::string& line) const;

    EnetServerOptions options_;
    std::chrono::steady_clock::time_point start_;
    std::function<void(const std::string&)> log_;
    mutable std::mutex logMutex_;
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<Shard>> shards_;
    std::atomic<bool> stop_ = false;

    // The rules and what only they touch, all behind rulesMutex_.
    std::mutex rulesMutex_;
    std::unique_ptr<RoomServer> rooms_;
    std::unique_ptr<ChatServer> chat_;
    std::unordered_map<RoomServer::ClientId, Shard*> shardOf_;
    std::vector<RoomServer::ClientId> closedByRules_;  // during the current Receive
    std::vector<std::vector<uint8_t>> encoded_;
    std::unordered_map<Shard*, std::vector<Pending>> staged_;
    std::vector<Shard*> stagedShards_;
    std::function<void(const Lobby&)> alsoServe_;  // on shard 0, under rulesMutex_
};

}  // namespace kx::net
