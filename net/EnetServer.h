#pragma once
// The room server over ENet (UDP): one host, one thread. Each packet is one message of the wire
// codec on a reliable channel, so each connection delivers in order. A packet that does not
// decode, or a client over its message rate, ends that client's connection with a logged reason
// and touches no one else. `kxdrive-server` is this class with a command line; tests run it in
// a thread of their own on a free loopback port.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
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
    /// ENet takes at most 4095 peers per host.
    size_t maxClients = 4095;
    /// Messages one client may send per second on average, and in one burst.
    double messagesPerSecond = 300;
    double messageBurst = 600;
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
    /// Handle what arrives within `timeoutMs` (at least one wait), and send the answers.
    void Service(uint32_t timeoutMs);
    /// Serve until Stop, then say goodbye to every client.
    void Run();
    /// From any thread (a signal watcher, a test): Run returns soon after.
    void Stop() { stop_ = true; }
    /// Seconds since the server started, on a monotonic clock: network time. Any thread.
    double Clock() const;
    /// Run `task` after every Service, on the serving thread, with the rooms' lobby (LAN
    /// discovery answers from it). Set before Run.
    void AlsoServe(std::function<void(const Lobby&)> task) { alsoServe_ = std::move(task); }

private:
    struct Peer {
        _ENetPeer* peer = nullptr;
        RoomServer::ClientId id = 0;
        std::string address;
        double tokens = 0;
        double lastRefill = 0;
        bool closing = false;  // disconnect asked for: nothing more is read or sent
    };
    EnetServer(ServerConfig rooms, EnetServerOptions options);
    void Handle(_ENetEvent& event);
    void Deliver(RoomServer::ClientId id, const ServerMessage& message);
    /// End one client: tell it why, disconnect it once what is queued is sent.
    void Drop(Peer& p, const std::string& why, bool tell);
    void FinishCloses();
    void Log(const std::string& line) const;

    EnetServerOptions options_;
    std::chrono::steady_clock::time_point start_;
    std::function<void(const std::string&)> log_;
    std::unique_ptr<RoomServer> rooms_;
    std::unique_ptr<ChatServer> chat_;
    _ENetHost* host_ = nullptr;
    uint16_t port_ = 0;
    std::map<RoomServer::ClientId, Peer> peers_;
    std::vector<RoomServer::ClientId> toClose_;  // the room server asked, during a Receive
    std::vector<uint8_t> buffer_;
    std::atomic<bool> stop_ = false;
    std::function<void(const Lobby&)> alsoServe_;
};

}  // namespace kx::net
