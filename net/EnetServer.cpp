#include "net/EnetServer.h"

#include <enet/enet.h>

#include <algorithm>

#include "net/Wire.h"

namespace kx::net {

namespace {

// Channel 0 carries every message, reliable and in order.
constexpr size_t kChannels = 2;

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
    buffer_.clear();
    if (Status s = Encode(message, buffer_); !s) {
        // Nothing a client sent should make the server speak beyond the codec's bounds; if it
        // does, that client cannot follow its room any more.
        Log("client " + std::to_string(id) + ": cannot send " + MessageName(message) + ": " +
            s.error);
        return Drop(it->second, "the server could not send " + std::string(MessageName(message)),
                    false);
    }
    ENetPacket* packet =
        enet_packet_create(buffer_.data(), buffer_.size(), ENET_PACKET_FLAG_RELIABLE);
    if (!packet || enet_peer_send(it->second.peer, 0, packet) != 0) {
        if (packet) enet_packet_destroy(packet);
        Log("client " + std::to_string(id) + ": its send queue is full");
        Drop(it->second, "", false);
    }
}

void EnetServer::Drop(Peer& p, const std::string& why, bool tell) {
    if (p.closing) return;
    if (tell) Deliver(p.id, Refused{why});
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
            it->second.closing = true;
            enet_peer_disconnect_later(it->second.peer, 0);
        }
        rooms_->Close(id);
        chat_->Close(id);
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
            p.lastRefill = Clock();
            e.peer->data = reinterpret_cast<void*>(uintptr_t(id));
            peers_[id] = p;
            Log("client " + std::to_string(id) + " connected from " + p.address);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            auto it = peers_.find(IdOf(e.peer));
            if (it == peers_.end() || it->second.closing) break;
            Peer& p = it->second;
            const double now = Clock();
            p.tokens = std::min(options_.messageBurst,
                                p.tokens + (now - p.lastRefill) * options_.messagesPerSecond);
            p.lastRefill = now;
            if (p.tokens < 1) {
                const std::string why = "more than " +
                                        std::to_string(int(options_.messagesPerSecond)) +
                                        " messages a second";
                Log("client " + std::to_string(p.id) + " (" + p.address + ") sent " + why +
                    "; disconnected");
                Drop(p, "disconnected: " + why, true);
                break;
            }
            p.tokens -= 1;
            ClientMessage m;
            if (Status s = Decode(e.packet->data, e.packet->dataLength, m); !s) {
                Log("client " + std::to_string(p.id) + " (" + p.address +
                    ") sent a malformed message: " + s.error + "; disconnected");
                Drop(p, "the server could not read a message: " + s.error, true);
                break;
            }
            if (IsChatMessage(m))
                chat_->Receive(p.id, m);
            else
                rooms_->Receive(p.id, m);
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

void EnetServer::Service(uint32_t timeoutMs) {
    ENetEvent e;
    int r = enet_host_service(host_, &e, timeoutMs);
    // Everything that has arrived, then the answers go out together.
    while (r > 0) {
        Handle(e);
        r = enet_host_service(host_, &e, 0);
    }
    if (r < 0) Log("the network failed while serving");
    enet_host_flush(host_);
    if (alsoServe_) alsoServe_(*rooms_);
}

void EnetServer::Run() {
    while (!stop_) Service(10);
    const size_t n = peers_.size();
    for (auto& [id, p] : peers_) enet_peer_disconnect(p.peer, 0);
    // A short while for the goodbyes to go out and be acknowledged.
    const double until = Clock() + 0.5;
    while (!peers_.empty() && Clock() < until) Service(10);
    Log("stopped; " + std::to_string(n) + " client(s) disconnected");
}

}  // namespace kx::net
