#include "net/EnetServer.h"

#include <enet/enet.h>

#include <algorithm>
#include <cmath>

#include "net/Wire.h"

namespace kx::net {

namespace {

// Channel 0 carries every message: reliable and in order, state writes unreliable among them.
constexpr size_t kChannels = 2;
// A batch of state writes stays within one datagram of ENet's default 1400-byte MTU: an
// unreliable packet larger than that would go as reliable fragments.
constexpr size_t kUnreliableBatchBytes = 1200;

std::string AddressText(const ENetAddress& a) {
    char ip[64] = "?";
    enet_address_get_host_ip(&a, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(a.port);
}

RoomServer::ClientId IdOf(const ENetPeer* peer) {
    return RoomServer::ClientId(reinterpret_cast<uintptr_t>(peer->data));
}

}  // namespace

EnetServer::EnetServer(ServerConfig rooms, EnetServerOptions options)
    : options_(std::move(options)), start_(std::chrono::steady_clock::now()), log_(rooms.log) {
    if (!rooms.clock) rooms.clock = [this] { return Clock(); };
    chat_ = std::make_unique<ChatServer>(
        rooms, [this](RoomServer::ClientId id, ServerMessage m) { Deliver(id, m); },
        [this](RoomServer::ClientId id, const std::string&) { toClose_.push_back(id); });
    rooms_ = std::make_unique<RoomServer>(
        std::move(rooms), [this](RoomServer::ClientId id, ServerMessage m) { Deliver(id, m); },
        [this](RoomServer::ClientId id, const std::string&) { toClose_.push_back(id); });
}

std::unique_ptr<EnetServer> EnetServer::Start(ServerConfig rooms, EnetServerOptions options,
                                              std::string& error) {
    if (options.maxClients < 1 || options.maxClients > ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        error = "at most " + std::to_string(ENET_PROTOCOL_MAXIMUM_PEER_ID) + " clients, asked " +
                std::to_string(options.maxClients);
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
    s->host_ = enet_host_create(&address, options.maxClients, kChannels, 0, 0);
    if (!s->host_) {
        error = "cannot listen on " + AddressText(address) + " (in use, or not this machine's)";
        return nullptr;
    }
    s->host_->maximumPacketSize = kMaxMessageBytes;
    // ENet's 256 KiB receive buffer holds a few milliseconds of a busy server's datagrams; what
    // overflows is resent only after a round trip timeout. The kernel caps this at rmem_max.
    enet_socket_set_option(s->host_->socket, ENET_SOCKOPT_RCVBUF, int(options.socketBufferBytes));
    enet_socket_set_option(s->host_->socket, ENET_SOCKOPT_SNDBUF, int(options.socketBufferBytes));
    ENetAddress bound{};
    enet_socket_get_address(s->host_->socket, &bound);
    s->port_ = bound.port;
    return s;
}

EnetServer::~EnetServer() {
    if (host_) enet_host_destroy(host_);
    enet_deinitialize();
}

double EnetServer::Clock() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void EnetServer::Log(const std::string& line) const {
    if (log_) log_(line);
}

void EnetServer::Deliver(RoomServer::ClientId id, const ServerMessage& message) {
    auto it = peers_.find(id);
    if (it == peers_.end() || it->second.closing) return;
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
        return Drop(it->second, "the server could not send " + std::string(MessageName(message)),
                    false);
    }
    const bool reliable = !std::holds_alternative<StateUpdate>(message);
    for (const auto& bytes : encoded_) Queue(it->second, reliable, bytes);
}

void EnetServer::Queue(Peer& p, bool reliable, const std::vector<uint8_t>& message) {
    const size_t limit = reliable ? kMaxMessageBytes : kUnreliableBatchBytes;
    auto batchedSize = [&](const Outgoing& o) {
        return (o.count == 1 ? 1 + BatchedSize(o.bytes.size()) : o.bytes.size()) +
               BatchedSize(message.size());
    };
    if (p.out.empty() || p.out.back().reliable != reliable || batchedSize(p.out.back()) > limit) {
        if (p.out.empty()) waiting_.push_back(p.id);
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

void EnetServer::FlushPeer(Peer& p) {
    std::vector<Outgoing> out;
    out.swap(p.out);
    for (const Outgoing& o : out) {
        ENetPacket* packet = enet_packet_create(o.bytes.data(), o.bytes.size(),
                                                o.reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (!packet || enet_peer_send(p.peer, 0, packet) != 0) {
            if (packet) enet_packet_destroy(packet);
            Log("client " + std::to_string(p.id) + ": its send queue is full");
            return Drop(p, "", false);
        }
    }
}

void EnetServer::Tick() {
    for (const RoomServer::ClientId id : waiting_) {
        auto it = peers_.find(id);
        if (it != peers_.end() && !it->second.closing) FlushPeer(it->second);
    }
    waiting_.clear();
    FinishCloses();
    enet_host_flush(host_);
}

void EnetServer::Drop(Peer& p, const std::string& why, bool tell) {
    if (p.closing) return;
    if (tell) Deliver(p.id, Refused{why});
    // What is held goes first: ENet disconnects once the peer's queue is sent.
    FlushPeer(p);
    if (p.closing) return;
    p.closing = true;
    enet_peer_disconnect_later(p.peer, 0);
    toClose_.push_back(p.id);
}

void EnetServer::FinishCloses() {
    // The room server asks to close while it handles a message; it hears of it afterwards.
    while (!toClose_.empty()) {
        const RoomServer::ClientId id = toClose_.back();
        toClose_.pop_back();
        auto it = peers_.find(id);
        if (it != peers_.end() && !it->second.closing) {
            FlushPeer(it->second);
            it->second.closing = true;
            enet_peer_disconnect_later(it->second.peer, 0);
        }
        rooms_->Close(id);
        chat_->Close(id);
    }
}

void EnetServer::Receive(Peer& p, const uint8_t* data, size_t size) {
    const double now = Clock();
    const double elapsed = now - p.lastRefill;
    p.lastRefill = now;
    p.tokens = std::min(options_.messageBurst, p.tokens + elapsed * options_.messagesPerSecond);
    p.byteTokens = std::min(options_.byteBurst, p.byteTokens + elapsed * options_.bytesPerSecond);
    const auto tooMuch = [&](const std::string& what) {
        Log("client " + std::to_string(p.id) + " (" + p.address + ") sent " + what +
            "; disconnected");
        Drop(p, "disconnected: " + what, true);
    };
    p.byteTokens -= double(size);
    if (p.byteTokens < 0)
        return tooMuch("more than " + std::to_string(int64_t(options_.bytesPerSecond)) +
                       " bytes a second");
    received_.clear();
    if (Status s = DecodePacket(data, size, received_); !s) {
        Log("client " + std::to_string(p.id) + " (" + p.address +
            ") sent a malformed message: " + s.error + "; disconnected");
        return Drop(p, "the server could not read a message: " + s.error, true);
    }
    p.tokens -= double(received_.size());
    if (p.tokens < 0)
        return tooMuch("more than " + std::to_string(int(options_.messagesPerSecond)) +
                       " messages a second");
    for (const ClientMessage& m : received_) {
        if (IsChatMessage(m))
            chat_->Receive(p.id, m);
        else
            rooms_->Receive(p.id, m);
        // A message the server closed the client for ends its batch.
        if (!toClose_.empty() &&
            std::find(toClose_.begin(), toClose_.end(), p.id) != toClose_.end())
            break;
    }
}

void EnetServer::Handle(ENetEvent& e) {
    switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            const RoomServer::ClientId id = rooms_->Open();
            Peer p;
            p.peer = e.peer;
            p.id = id;
            p.address = AddressText(e.peer->address);
            p.tokens = options_.messageBurst;
            p.byteTokens = options_.byteBurst;
            p.lastRefill = Clock();
            e.peer->data = reinterpret_cast<void*>(uintptr_t(id));
            peers_[id] = p;
            Log("client " + std::to_string(id) + " connected from " + p.address);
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
            if (!it->second.closing) {
                Log("client " + std::to_string(id) + " disconnected");
                rooms_->Close(id);
                chat_->Close(id);
            }
            peers_.erase(it);
            e.peer->data = nullptr;
            break;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
    }
    if (e.packet) enet_packet_destroy(e.packet);
    FinishCloses();
}

void EnetServer::Pump(double until) {
    ENetEvent e;
    do {
        const double wait = std::max(0.0, until - Clock());
        const int r = enet_host_service(host_, &e, uint32_t(std::ceil(wait * 1000)));
        if (r < 0) {
            Log("the network failed while serving");
            return;
        }
        if (r > 0) Handle(e);
    } while (Clock() < until);
}

void EnetServer::Service(uint32_t timeoutMs) {
    Pump(Clock() + timeoutMs / 1000.0);
    Tick();
}

void EnetServer::Run() {
    double nextTick = Clock() + options_.tickSeconds;
    while (!stop_) {
        Pump(nextTick);
        Tick();
        // A tick that ran late is not made up for: the next one is a whole tick away.
        nextTick += options_.tickSeconds;
        if (nextTick < Clock()) nextTick = Clock() + options_.tickSeconds;
    }
    const size_t n = peers_.size();
    for (auto& [id, p] : peers_) enet_peer_disconnect(p.peer, 0);
    // A short while for the goodbyes to go out and be acknowledged.
    const double until = Clock() + 0.5;
    while (!peers_.empty() && Clock() < until) Service(10);
    Log("stopped; " + std::to_string(n) + " client(s) disconnected");
}

}  // namespace kx::net
