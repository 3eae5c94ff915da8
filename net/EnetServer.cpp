#include "net/EnetServer.h"

#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "net/Wire.h"

namespace kx::net {

namespace {

// Channel 0 carries every message: reliable and in order, state writes unreliable among them.
constexpr size_t kChannels = 2;
// A batch of state writes stays within one datagram of ENet's default 1400-byte MTU: an
// unreliable packet larger than that would go as reliable fragments.
constexpr size_t kUnreliableBatchBytes = 1200;
constexpr size_t kMaxThreads = 64;
// A tick is sent in slices of about two milliseconds: each servicing of an ENet host visits
// all of its peers, so shorter slices cost more than they save.
constexpr double kSliceSeconds = 0.002;
constexpr size_t kMaxSlices = 10;
// Within a slice, the socket is read after this many clients' batches.
constexpr size_t kSendsBetweenReads = 256;
// Reads are at least this far apart: each visits all of a host's peers (about 7 ns a peer
// here), so reading on every datagram would cost a busy server more than the datagrams.
constexpr double kReadGapSeconds = 0.001;
// And at most this far: ENet's own timers (resends, pings, timeouts) run only in a read.
constexpr double kServiceSeconds = 0.01;
// A shard without clients has nothing to send in its slices: it waits this long for a datagram.
constexpr double kIdleSeconds = 0.02;

std::string AddressText(const ENetAddress& a) {
    char ip[64] = "?";
    enet_address_get_host_ip(&a, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(a.port);
}

RoomServer::ClientId IdOf(const ENetPeer* peer) {
    return RoomServer::ClientId(reinterpret_cast<uintptr_t>(peer->data));
}

sockaddr_in SocketAddress(const ENetAddress& a) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(a.port);
    sin.sin_addr.s_addr = a.host;  // ENet keeps it in network order
    return sin;
}

/// Whether nothing else holds the address: a shared (SO_REUSEPORT) bind would not say.
bool Free(const ENetAddress& a) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    const sockaddr_in sin = SocketAddress(a);
    const bool ok = bind(s, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0;
    close(s);
    return ok;
}

}  // namespace

/// One ENet host and the thread that serves it: its clients' packets in, their batches out.
class EnetServer::Shard {
public:
    Shard(EnetServer& server, ENetHost* host, size_t index)
        : s_(server), host_(host), index_(index) {}
    ~Shard() { enet_host_destroy(host_); }

    /// Under the rules' lock: what the rules said to this shard's clients, all at once, so that
    /// what one read caused goes out in one tick.
    void Take(std::vector<Pending>& staged) {
        std::lock_guard lock(mutex_);
        for (auto& p : staged) pending_.push_back(std::move(p));
        staged.clear();
    }

    /// Serve until the server stops, then say goodbye; how many clients were told.
    size_t Run() {
        // The tick is cut into slices, each flushing the clients of one slot: every client
        // still gets at most one batch a tick, but the sends come in small runs with the
        // socket read between them, so no state waits behind a whole tick's sends.
        const size_t slices = SlicesPerTick();
        const double slice = s_.options_.tickSeconds / double(slices);
        // The slot due is the clock's: slots a long slice ran over are sent at once after it,
        // so a client's batch waits at most about a tick whatever the load.
        const auto slotAt = [&](double t) { return uint64_t(t / slice); };
        uint64_t done = slotAt(s_.Clock());
        double lastRead = -1;
        while (!s_.stop_) {
            const double nextSlice = double(done + 1) * slice;
            // Reads are spaced: each services the host, which visits all of its peers twice.
            const double earliest = lastRead + kReadGapSeconds;
            if (s_.Clock() < earliest) {
                SleepUntil(std::min(earliest, nextSlice));
            } else if (WaitReadable(peers_.empty() ? std::max(nextSlice, s_.Clock() + kIdleSeconds)
                                                   : nextSlice) ||
                       s_.Clock() - lastRead >= kServiceSeconds) {
                // Also when nothing came: ENet resends and times out only while serviced.
                Read();
                lastRead = s_.Clock();
            }
            const uint64_t due = slotAt(s_.Clock());
            for (uint64_t k = done + 1; k <= due && k <= done + slices; ++k) {
                Tick(size_t(k % slices));
                if (k % slices == 0 && index_ == 0 && s_.alsoServe_) {
                    std::lock_guard lock(s_.rulesMutex_);
                    s_.alsoServe_(*s_.rooms_);
                }
            }
            done = std::max(done, due);
        }
        size_t n = 0;
        const auto sayGoodbye = [&] {
            for (auto& [id, p] : peers_) {
                const ENetPeerState state = p.peer->state;
                if (state != ENET_PEER_STATE_CONNECTED && state != ENET_PEER_STATE_DISCONNECT_LATER)
                    continue;  // told already, or gone
                enet_peer_disconnect(p.peer, 0);
                ++n;
            }
        };
        sayGoodbye();
        // A short while for the goodbyes to go out and be acknowledged; a client that connects
        // meanwhile is told too, rather than left to time out.
        const double until = s_.Clock() + 0.5;
        while (!peers_.empty() && s_.Clock() < until) {
            WaitReadable(s_.Clock() + 0.01);
            Read();
            sayGoodbye();
            for (size_t k = 0; k < slices; ++k) Tick(k);
        }
        return n;
    }

private:
    /// One packet to go at the end of the tick: a message, or a batch of several.
    struct Outgoing {
        bool reliable = true;
        size_t count = 0;
        std::vector<uint8_t> bytes;
    };
    struct Peer {
        ENetPeer* peer = nullptr;
        RoomServer::ClientId id = 0;
        std::string address;
        double tokens = 0;      // messages it may still send
        double byteTokens = 0;  // bytes it may still send
        double lastRefill = 0;
        size_t slot = 0;       // the slice of the tick its batches go in
        bool closing = false;  // disconnect asked for: nothing more is read or sent
        std::vector<Outgoing> out;
    };
    /// What one read asks of the rules, applied in order under one taking of their lock.
    struct Action {
        enum class Kind : uint8_t { Messages, Close, Gone } kind;
        RoomServer::ClientId id;
        size_t begin = 0, end = 0;  // Messages: its range of read_
    };

    void SleepUntil(double t) {
        const double wait = t - s_.Clock();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }

    /// Wait until the socket has a datagram or the clock reaches `until`.
    bool WaitReadable(double until) {
        const double wait = std::max(0.0, until - s_.Clock());
        pollfd fd{host_->socket, POLLIN, 0};
        timespec ts{};
        ts.tv_sec = time_t(wait);
        ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
        return ppoll(&fd, 1, &ts, nullptr) > 0 && (fd.revents & POLLIN);
    }

    /// Service the host once (it sends what is queued, reads up to 256 datagrams and runs its
    /// timers), handle every event that gave, then take the rules' lock once for all of it.
    void Read() {
        ENetEvent e;
        int r = enet_host_service(host_, &e, 0);
        while (r > 0) {
            Handle(e);
            // What that one servicing queued, without visiting the peers again.
            r = enet_host_check_events(host_, &e);
        }
        if (r < 0) s_.Log("the network failed while serving");
        Apply();
    }

    void Handle(ENetEvent& e) {
        switch (e.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                Peer p;
                {
                    // Before what else this read brought: the rules see the client open
                    // before they see its messages.
                    std::lock_guard lock(s_.rulesMutex_);
                    p.id = s_.rooms_->Open();
                    s_.shardOf_[p.id] = this;
                }
                p.peer = e.peer;
                p.address = AddressText(e.peer->address);
                // ENet's throttle drops unreliable packets when round trips vary, as they do
                // with a tick; states are few and bounded by the byte rate, so none is dropped
                // on purpose (the peer is told the same for its own sends).
                enet_peer_throttle_configure(e.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                             ENET_PEER_PACKET_THROTTLE_SCALE, 0);
                p.tokens = s_.options_.messageBurst;
                p.byteTokens = s_.options_.byteBurst;
                p.lastRefill = s_.Clock();
                p.slot = nextSlot_++ % SlicesPerTick();
                e.peer->data = reinterpret_cast<void*>(uintptr_t(p.id));
                s_.Log("client " + std::to_string(p.id) + " connected from " + p.address +
                       (s_.shards_.size() > 1 ? " to thread " + std::to_string(index_) : ""));
                peers_[p.id] = std::move(p);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                auto it = peers_.find(IdOf(e.peer));
                if (it != peers_.end() && !it->second.closing)
                    Receive(it->second, e.packet->data, e.packet->dataLength);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                const RoomServer::ClientId id = IdOf(e.peer);
                auto it = peers_.find(id);
                if (it == peers_.end()) break;
                if (!it->second.closing) s_.Log("client " + std::to_string(id) + " disconnected");
                // A closing client has left the rules already (it is in no shard's list).
                actions_.push_back({Action::Kind::Gone, id, 0, 0});
                peers_.erase(it);
                e.peer->data = nullptr;
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
        if (e.packet) enet_packet_destroy(e.packet);
    }

    /// Under no lock: the read's actions go to the rules in the order they came.
    void Apply() {
        if (actions_.empty()) return;
        {
            std::lock_guard lock(s_.rulesMutex_);
            // A client the rules let go, in this read or an earlier one whose close this
            // shard has not sent yet, is in no shard: nothing more it sent reaches them.
            const auto isOpen = [&](RoomServer::ClientId id) { return s_.shardOf_.count(id) != 0; };
            for (const Action& a : actions_) {
                switch (a.kind) {
                    case Action::Kind::Messages:
                        for (size_t i = a.begin; i < a.end && isOpen(a.id); ++i) {
                            if (IsChatMessage(read_[i]))
                                s_.chat_->Receive(a.id, read_[i]);
                            else
                                s_.rooms_->Receive(a.id, read_[i]);
                            // A message the rules closed the client for ends what it sent.
                            s_.CloseRuled();
                        }
                        break;
                    case Action::Kind::Close:
                        s_.rooms_->Close(a.id);
                        s_.chat_->Close(a.id);
                        s_.shardOf_.erase(a.id);
                        s_.CloseRuled();
                        break;
                    case Action::Kind::Gone:
                        if (isOpen(a.id)) {
                            s_.rooms_->Close(a.id);
                            s_.chat_->Close(a.id);
                            s_.CloseRuled();
                        }
                        s_.shardOf_.erase(a.id);
                        break;
                }
            }
            s_.EndRules();
        }
        actions_.clear();
        read_.clear();
    }

    void Receive(Peer& p, const uint8_t* data, size_t size) {
        const double now = s_.Clock();
        const double elapsed = now - p.lastRefill;
        const EnetServerOptions& o = s_.options_;
        p.lastRefill = now;
        p.tokens = std::min(o.messageBurst, p.tokens + elapsed * o.messagesPerSecond);
        p.byteTokens = std::min(o.byteBurst, p.byteTokens + elapsed * o.bytesPerSecond);
        const auto tooMuch = [&](const std::string& what) {
            s_.Log("client " + std::to_string(p.id) + " (" + p.address + ") sent " + what +
                   "; disconnected");
            Drop(p, "disconnected: " + what, true);
        };
        p.byteTokens -= double(size);
        if (p.byteTokens < 0)
            return tooMuch("more than " + std::to_string(int64_t(o.bytesPerSecond)) +
                           " bytes a second");
        const std::string overRate =
            "more than " + std::to_string(int(o.messagesPerSecond)) + " messages a second";
        // A batch may hold no more messages than the rate still allows: decoding stops there,
        // before a packet of tiny entries turns into a large allocation.
        if (p.tokens < 1) return tooMuch(overRate);
        const auto allowed = size_t(p.tokens);
        received_.clear();
        if (Status s = DecodePacket(data, size, received_, allowed); !s) {
            if (received_.empty() && s.error == TooManyMessagesError(allowed))
                return tooMuch(overRate);
            s_.Log("client " + std::to_string(p.id) + " (" + p.address +
                   ") sent a malformed message: " + s.error + "; disconnected");
            return Drop(p, "the server could not read a message: " + s.error, true);
        }
        p.tokens -= double(received_.size());
        const size_t begin = read_.size();
        for (ClientMessage& m : received_) read_.push_back(std::move(m));
        actions_.push_back({Action::Kind::Messages, p.id, begin, read_.size()});
    }

    void Queue(Peer& p, bool reliable, const std::vector<uint8_t>& message) {
        const size_t limit = reliable ? kMaxMessageBytes : kUnreliableBatchBytes;
        auto batchedSize = [&](const Outgoing& o) {
            return (o.count == 1 ? 1 + BatchedSize(o.bytes.size()) : o.bytes.size()) +
                   BatchedSize(message.size());
        };
        if (p.out.empty() || p.out.back().reliable != reliable ||
            batchedSize(p.out.back()) > limit) {
            if (p.out.empty()) waiting_[p.slot].push_back(p.id);
            p.out.push_back({reliable, 0, {}});
        }
        Outgoing& o = p.out.back();
        if (o.count == 0) {
            // A message alone goes as it is, without the batch's framing.
            o.bytes = message;
        } else {
            if (o.count == 1) {
                std::vector<uint8_t> batch;
                AppendToBatch(o.bytes.data(), o.bytes.size(), batch);
                o.bytes.swap(batch);
            }
            AppendToBatch(message.data(), message.size(), o.bytes);
        }
        ++o.count;
    }

    /// Hand a peer's held packets to ENet; false when ENet would not take one.
    bool FlushPeer(Peer& p) {
        bool ok = true;
        for (const Outgoing& o : p.out) {
            ENetPacket* packet = enet_packet_create(o.bytes.data(), o.bytes.size(),
                                                    o.reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
            if (!packet || enet_peer_send(p.peer, 0, packet) != 0) {
                if (packet) enet_packet_destroy(packet);
                s_.Log("client " + std::to_string(p.id) + ": its send queue is full");
                ok = false;
                break;
            }
        }
        // The list keeps its room for the next tick's packets.
        p.out.clear();
        return ok;
    }

    /// End one client for this shard's own reason: tell it why, disconnect it once what is
    /// held is sent, and take it out of the rules with the rest of the read.
    void Drop(Peer& p, const std::string& why, bool tell) {
        if (p.closing) return;
        if (tell) {
            std::vector<uint8_t> bytes;
            if (Encode(ServerMessage(Refused{why}), bytes)) Queue(p, true, bytes);
        }
        Disconnect(p);
        actions_.push_back({Action::Kind::Close, p.id, 0, 0});
    }

    void Disconnect(Peer& p) {
        // What is held goes first: ENet disconnects once the peer's queue is sent.
        FlushPeer(p);
        p.closing = true;
        enet_peer_disconnect_later(p.peer, 0);
    }

    /// One slice of a tick: what the rules said goes into batches, and the batches of the
    /// slot's clients go out, with the socket read between runs of sends.
    void Tick(size_t slot) {
        {
            std::lock_guard lock(mutex_);
            draining_.swap(pending_);
        }
        for (Pending& d : draining_) {
            auto it = peers_.find(d.id);
            if (it == peers_.end() || it->second.closing) continue;
            if (d.kind == Kind::Close)
                Disconnect(it->second);  // the rules have let it go already
            else
                Queue(it->second, d.kind == Kind::Reliable, *d.bytes);
        }
        draining_.clear();
        // What is read meanwhile may queue for this slot again: that goes in the next tick.
        due_.clear();
        due_.swap(waiting_[slot]);
        size_t sent = 0;
        for (const RoomServer::ClientId id : due_) {
            auto it = peers_.find(id);
            if (it == peers_.end() || it->second.closing) continue;
            if (!FlushPeer(it->second)) {
                Drop(it->second, "", false);
            } else if (++sent % kSendsBetweenReads == 0) {
                // One visit of the peers sends the run; then what came meanwhile is read.
                enet_host_flush(host_);
                pollfd fd{host_->socket, POLLIN, 0};
                if (poll(&fd, 1, 0) > 0) Read();
            }
        }
        enet_host_flush(host_);
        // Drops of clients whose queue was full leave the rules now.
        Apply();
    }

    size_t SlicesPerTick() const {
        return std::clamp<size_t>(size_t(std::lround(s_.options_.tickSeconds / kSliceSeconds)), 1,
                                  kMaxSlices);
    }

    EnetServer& s_;
    ENetHost* host_;
    size_t index_;
    std::unordered_map<RoomServer::ClientId, Peer> peers_;
    // Per slot, the peers with packets held for its slice; the slot being sent.
    std::vector<std::vector<RoomServer::ClientId>> waiting_ =
        std::vector<std::vector<RoomServer::ClientId>>(kMaxSlices);
    std::vector<RoomServer::ClientId> due_;
    size_t nextSlot_ = 0;
    std::vector<ClientMessage> received_;  // one packet's
    std::vector<ClientMessage> read_;      // one read's, for its actions
    std::vector<Action> actions_;
    std::mutex mutex_;
    std::vector<Pending> pending_, draining_;
};

EnetServer::EnetServer(ServerConfig rooms, EnetServerOptions options)
    : options_(std::move(options)), start_(std::chrono::steady_clock::now()), log_(rooms.log) {
    if (!rooms.clock) rooms.clock = [this] { return Clock(); };
    // The rules log under their lock, the shards under none: one log at a time.
    rooms.log = [this](const std::string& line) { Log(line); };
    const auto deliver = [this](RoomServer::ClientId id, const ServerMessage& m) {
        Deliver(id, m);
    };
    const auto group = [this](const std::vector<RoomServer::ClientId>& ids,
                              const ServerMessage& m) { DeliverGroup(ids, m); };
    const auto close = [this](RoomServer::ClientId id, const std::string&) {
        // Told during a Receive: the shard disconnects it, the rules let it go after.
        closedByRules_.push_back(id);
        Stage(id, Kind::Close, nullptr);
    };
    chat_ = std::make_unique<ChatServer>(rooms, deliver, close);
    rooms_ = std::make_unique<RoomServer>(std::move(rooms), deliver, close, group);
}

std::unique_ptr<EnetServer> EnetServer::Start(ServerConfig rooms, EnetServerOptions options,
                                              std::string& error) {
    if (options.maxClients < 1 || options.maxClients > ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        error = "at most " + std::to_string(ENET_PROTOCOL_MAXIMUM_PEER_ID) + " clients, asked " +
                std::to_string(options.maxClients);
        return nullptr;
    }
    if (options.threads < 1 || options.threads > kMaxThreads) {
        error = "1.." + std::to_string(kMaxThreads) + " threads, asked " +
                std::to_string(options.threads);
        return nullptr;
    }
    if (!(options.messagesPerSecond > 0) || !(options.messageBurst >= 1)) {
        error = "a message rate above 0 and a burst of at least 1";
        return nullptr;
    }
    if (!(options.bytesPerSecond > 0) || !(options.byteBurst >= double(kMaxMessageBytes))) {
        error = "a byte rate above 0 and a burst of at least " + std::to_string(kMaxMessageBytes) +
                " bytes (one packet)";
        return nullptr;
    }
    if (!(options.tickSeconds > 0) || !(options.tickSeconds <= 1)) {
        error = "a tick of more than 0 and at most 1 second";
        return nullptr;
    }
    if (enet_initialize() != 0) {
        error = "ENet could not start";
        return nullptr;
    }
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, options.address.c_str()) != 0) {
        enet_deinitialize();
        error = "not an address to listen on: '" + options.address + "'";
        return nullptr;
    }
    address.port = options.port;
    std::unique_ptr<EnetServer> s(new EnetServer(std::move(rooms), options));
    const std::string inUse =
        "cannot listen on " + AddressText(address) + " (in use, or not this machine's)";
    if (options.threads > 1 && address.port != 0 && !Free(address)) {
        error = inUse;
        return nullptr;
    }
    for (size_t i = 0; i < options.threads; ++i) {
        ENetHost* host = nullptr;
        if (options.threads == 1) {
            host = enet_host_create(&address, options.maxClients, kChannels, 0, 0);
        } else if ((host = enet_host_create(nullptr, options.maxClients, kChannels, 0, 0))) {
            // The shards share the port; the kernel sends each client's datagrams to one of
            // them, always the same.
            const int one = 1;
            const sockaddr_in sin = SocketAddress(address);
            if (setsockopt(host->socket, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
                bind(host->socket, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) {
                enet_host_destroy(host);
                host = nullptr;
            }
        }
        if (!host) {
            error = inUse;
            return nullptr;
        }
        s->shards_.push_back(std::make_unique<Shard>(*s, host, i));
        host->maximumPacketSize = kMaxMessageBytes;
        // ENet's 256 KiB receive buffer holds a few milliseconds of a busy server's datagrams;
        // what overflows is resent only after a round trip timeout. The kernel caps this at
        // rmem_max.
        enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, int(options.socketBufferBytes));
        enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, int(options.socketBufferBytes));
        if (i == 0) {
            // Port 0 took a free port: the other shards take the same.
            ENetAddress bound{};
            enet_socket_get_address(host->socket, &bound);
            s->port_ = address.port = bound.port;
        }
    }
    return s;
}

EnetServer::~EnetServer() {
    shards_.clear();
    enet_deinitialize();
}

double EnetServer::Clock() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void EnetServer::Log(const std::string& line) const {
    std::lock_guard lock(logMutex_);
    if (log_) log_(line);
}

void EnetServer::Stage(RoomServer::ClientId id, Kind kind,
                       std::shared_ptr<const std::vector<uint8_t>> bytes) {
    auto it = shardOf_.find(id);
    if (it == shardOf_.end()) return;
    auto& staged = staged_[it->second];
    if (staged.empty()) stagedShards_.push_back(it->second);
    staged.push_back({id, kind, std::move(bytes)});
}

void EnetServer::CloseRuled() {
    while (!closedByRules_.empty()) {
        const RoomServer::ClientId id = closedByRules_.back();
        closedByRules_.pop_back();
        rooms_->Close(id);
        chat_->Close(id);
        // Its close is staged already; what the rules say to it from now on goes nowhere.
        shardOf_.erase(id);
    }
}

void EnetServer::EndRules() {
    CloseRuled();
    for (Shard* shard : stagedShards_) shard->Take(staged_[shard]);
    stagedShards_.clear();
}

void EnetServer::Deliver(RoomServer::ClientId id, const ServerMessage& message) {
    if (!shardOf_.count(id)) return;
    encoded_.clear();
    if (Status s = EncodeInPieces(message, encoded_); !s) {
        if (auto* list = std::get_if<RoomListUpdate>(&message); list && list->rooms.size() > 1) {
            // A room list carries changed rooms: its halves, one after the other, say the same.
            const auto half = list->rooms.begin() + std::ptrdiff_t(list->rooms.size() / 2);
            Deliver(id, RoomListUpdate{{list->rooms.begin(), half}});
            return Deliver(id, RoomListUpdate{{half, list->rooms.end()}});
        }
        // Nothing a client sent should make the server speak beyond the codec's bounds; if it
        // does, that client cannot follow its room any more.
        Log("client " + std::to_string(id) + ": cannot send " + MessageName(message) + ": " +
            s.error);
        closedByRules_.push_back(id);
        return Stage(id, Kind::Close, nullptr);
    }
    const auto kind =
        std::holds_alternative<StateUpdate>(message) ? Kind::Unreliable : Kind::Reliable;
    for (auto& bytes : encoded_)
        Stage(id, kind, std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

void EnetServer::DeliverGroup(const std::vector<RoomServer::ClientId>& ids,
                              const ServerMessage& message) {
    encoded_.clear();
    if (!EncodeInPieces(message, encoded_)) {
        // Each receiver is told why on its own.
        for (const RoomServer::ClientId id : ids) Deliver(id, message);
        return;
    }
    const auto kind =
        std::holds_alternative<StateUpdate>(message) ? Kind::Unreliable : Kind::Reliable;
    for (auto& bytes : encoded_) {
        const auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        for (const RoomServer::ClientId id : ids) Stage(id, kind, shared);
    }
}

void EnetServer::Run() {
    std::vector<std::thread> others;
    std::vector<size_t> told(shards_.size(), 0);
    for (size_t i = 1; i < shards_.size(); ++i)
        others.emplace_back([&, i] { told[i] = shards_[i]->Run(); });
    told[0] = shards_[0]->Run();
    for (auto& t : others) t.join();
    size_t n = 0;
    for (size_t k : told) n += k;
    Log("stopped; " + std::to_string(n) + " client(s) disconnected");
}

}  // namespace kx::net
