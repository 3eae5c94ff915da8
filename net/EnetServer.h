#pragma once
// The room server over ENet (UDP): one host, one thread. What the room server says to a client
// during a tick is held and goes out at the tick's end as one batch packet (see net/Wire), so a
// busy server sends each client one datagram a tick instead of one per message. Everything is
// reliable and in order on channel 0 except state writes, which are unreliable on the same
// channel: the next write supersedes a lost one, and ENet still delivers a state after the
// reliable messages sent before it. A packet that does not decode, or a client over its message
// or byte rate, ends that client's connection with a logged reason and touches no one else.
// `kxdrive-server` is this class with a command line; tests run it in a thread of their own on a
// free loopback port.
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
    /// Bytes one client may send per second on average, and in one burst (at least one packet
    /// of the codec's largest, so any single message gets through).
    double bytesPerSecond = 128 * 1024;
    double byteBurst = 512 * 1024;
    /// How long the server gathers what it sends before the tick sends it: latency against the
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
    /// Handle what arrives within `timeoutMs` (at least one wait), then send the answers: a tick.
    void Service(uint32_t timeoutMs);
    /// Serve until Stop, then say goodbye to every client.
    void Run();
    /// From any thread (a signal watcher, a test): Run returns soon after.
    void Stop() { stop_ = true; }
    /// Seconds since the server started, on a monotonic clock: network time. Any thread.
    double Clock() const;

private:
    /// One packet to go at the end of the tick: a message, or a batch of several.
    struct Outgoing {
        bool reliable = true;
        size_t count = 0;
        std::vector<uint8_t> bytes;
    };
    struct Peer {
        _ENetPeer* peer = nullptr;
        RoomServer::ClientId id = 0;
        std::string address;
        double tokens = 0;      // messages it may still send
        double byteTokens = 0;  // bytes it may still send
        double lastRefill = 0;
        bool closing = false;  // disconnect asked for: nothing more is read or sent
        std::vector<Outgoing> out;
    };
    EnetServer(ServerConfig rooms, EnetServerOptions options);
    /// Handle events until the clock reaches `until` (at least one wait).
    void Pump(double until);
    void Handle(_ENetEvent& event);
    void Receive(Peer& p, const uint8_t* data, size_t size);
    void Deliver(RoomServer::ClientId id, const ServerMessage& message);
    void Queue(Peer& p, bool reliable, const std::vector<uint8_t>& message);
    /// Hand a peer's held packets to ENet.
    void FlushPeer(Peer& p);
    /// The end of a tick: every held packet goes out.
    void Tick();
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
    std::vector<RoomServer::ClientId> waiting_;  // peers with packets held for the tick
    std::vector<std::vector<uint8_t>> encoded_;
    std::vector<ClientMessage> received_;
    std::atomic<bool> stop_ = false;
};

}  // namespace kx::net
