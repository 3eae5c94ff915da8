/*
 * Carries a client's messages to a server over ENet and brings the answers back, holding each
 * message in a queue until its simulated delay has passed. A connection starts opening as soon as
 * it is made and enters itself in the network's table, where it can be found by name and cut off.
 * Sending encodes and queues; polling then drives ENet, sends what is due and hands over what has
 * arrived, so the owner has to keep polling for a connection to make progress. The connections of
 * one network share its clock and its delay generator.
 */
#include "core/network/EnetNetwork.h"

#include <enet/enet.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <deque>

#include "core/runtime/Game.h"
#include "net/Wire.h"

namespace kx {

namespace {

constexpr size_t kChannels = 2;

double MonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// One connection, which moves from connecting to connected to down, or straight to down. Nothing
// clears down_, so a new attempt needs a new Transport.
class EnetNetwork::Transport final : public NetTransport {
public:
    Transport(std::shared_ptr<EnetNetwork> network, uint32_t link, std::string name,
              std::function<void(const std::string&)> report)
        : net_(std::move(network)),
          link_(link),
          name_(std::move(name)),
          report_(std::move(report)) {
        // The network keeps a bare pointer, which the destructor takes out again. When Open fails
        // the object still exists, already down, and tells why through Cause().
        net_->links_[link_] = this;
        Open();
    }
    ~Transport() override {
        // Close needs the host to get its disconnect out, so it comes before the host is
        // destroyed, and ENet itself is shut down after that. The two checks match how far Open
        // got.
        Close();
        if (host_) enet_host_destroy(host_);
        if (initialized_) enet_deinitialize();
        net_->links_.erase(link_);
    }

    const std::string& Name() const { return name_; }

    void Send(net::ClientMessage message) override {
        if (down_) return;
        std::vector<uint8_t> bytes;
        // A message that cannot be encoded is reported and dropped; the connection stays up.
        if (Status s = net::Encode(message, bytes); !s) {
            if (report_)
                report_("network: cannot send " + std::string(net::MessageName(message)) + ": " +
                        s.error);
            return;
        }
        // A message is never due before the one ahead of it. Sent at 1.00 with a delay of 0.10,
        // the first is due at 1.10; a second sent at 1.02 with 0.05 would be due at 1.07 and is
        // held to 1.10.
        const double due = std::max(net_->Clock() + net_->delay_.Next(), lastOut_);
        lastOut_ = due;
        // A state write is superseded by the next one: it need not be resent or wait for one.
        outbox_.push_back(
            {due, std::move(bytes), !std::holds_alternative<net::StateUpdate>(message)});
        // Before the connection is up, messages wait in the outbox for the first Poll that sees it
        // connected.
        if (connected_) Flush();
    }

    void Poll(std::vector<net::ServerMessage>& out) override {
        if (host_ && !down_) {
            // A timeout of 0 keeps the game's frame from blocking. Handle can end the connection,
            // so down_ is looked at again before each event.
            ENetEvent e;
            while (!down_ && enet_host_service(host_, &e, 0) > 0) Handle(e);
        }
        if (connected_ && !down_) Flush();
        const double now = net_->Clock();
        if (!connected_ && !down_ && now >= connectBy_) {
            Kill("the server at " + net_->host_ + ":" + std::to_string(net_->port_) +
                 " does not answer");
        }
        // Due times do not decrease along the queue, so looking at the front is enough. This also
        // runs when the link is down, to hand over what came before the end.
        while (!inbox_.empty() && inbox_.front().due <= now) {
            out.push_back(std::move(inbox_.front().message));
            inbox_.pop_front();
        }
    }
    // Up while messages that came before the end are still on their way to the game.
    bool Up() const override { return !down_ || !inbox_.empty(); }
    std::string Cause() const override { return cause_; }
    double LocalClock() const override { return net_->Clock(); }
    void Close() override {
        if (peer_ && !down_) {
            // The server hears at once; nothing more is read.
            enet_peer_disconnect_now(peer_, 0);
            // ENet raises no disconnect event after disconnect_now, so the pointer is given up
            // here.
            peer_ = nullptr;
        }
        inbox_.clear();
        if (!down_) Down("closed by the client");
    }
    /// As if the connection died: the server is told at once, the game at its next poll.
    void Kill(const std::string& cause) {
        if (peer_) enet_peer_disconnect_now(peer_, 0);
        peer_ = nullptr;
        // Emptying the inbox makes Up() false at once, whereas a disconnect from the server's side
        // lets queued messages be read first.
        inbox_.clear();
        Down(cause);
    }

private:
    struct Timed {
        double due;
        std::vector<uint8_t> bytes;
        bool reliable;
    };
    struct Incoming {
        double due;
        net::ServerMessage message;
    };

    // Each failure ends in Down rather than an exception, so a caller learns of it from Up() and
    // Cause().
    void Open() {
        const std::string where = net_->host_ + ":" + std::to_string(net_->port_);
        if (enet_initialize() != 0) return Down("ENet could not start");
        initialized_ = true;
        ENetAddress a{};
        if (enet_address_set_host(&a, net_->host_.c_str()) != 0)
            return Down("cannot find the server " + where);
        a.port = net_->port_;
        // No address to listen on, room for one peer, and no bandwidth limit in either direction.
        host_ = enet_host_create(nullptr, 1, kChannels, 0, 0);
        if (!host_) return Down("cannot open a network connection");
        host_->maximumPacketSize = net::kMaxMessageBytes;
        peer_ = enet_host_connect(host_, &a, kChannels, 0);
        if (!peer_) return Down("cannot connect to " + where);
        // A server that does not answer for a few seconds is gone, for a player waiting on it.
        enet_peer_timeout(peer_, 0, 3000, 8000);
        // Puts the connect request on the wire now instead of at the first Poll.
        enet_host_flush(host_);
        // The timeout is read once: opened at 2.0 with the default 5, the connection has until
        // 7.0, and a later SetConnectTimeout does not move that.
        connectBy_ = net_->Clock() + net_->connectTimeout_;
    }

    // The first cause is kept, and later calls change nothing. Unsent messages are dropped, but
    // the inbox is left for Poll to drain.
    void Down(std::string cause) {
        if (down_) return;
        down_ = true;
        cause_ = std::move(cause);
        outbox_.clear();
    }

    // Call only while connected and not down, since peer_ is used unchecked.
    void Flush() {
        const double now = net_->Clock();
        bool sent = false;
        while (!outbox_.empty() && outbox_.front().due <= now) {
            auto& b = outbox_.front().bytes;
            // ENet copies the bytes, so the outbox entry can go as soon as the packet is sent.
            ENetPacket* p = enet_packet_create(
                b.data(), b.size(), outbox_.front().reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
            if (!p || enet_peer_send(peer_, 0, p) != 0) {
                // ENet owns a packet once the send succeeds; after a failed send it is still ours
                // to free. Kill then empties the outbox, which leaves b dangling, so the loop has
                // to be left at once.
                if (p) enet_packet_destroy(p);
                return Kill("the connection to the server failed");
            }
            outbox_.pop_front();
            sent = true;
        }
        // enet_peer_send only queues, so one flush sends the whole batch.
        if (sent) enet_host_flush(host_);
    }

    void Handle(ENetEvent& e) {
        const std::string where = net_->host_ + ":" + std::to_string(net_->port_);
        switch (e.type) {
            case ENET_EVENT_TYPE_CONNECT:
                connected_ = true;
                break;
            case ENET_EVENT_TYPE_RECEIVE: {
                // One packet may hold several messages, or a piece of one.
                received_.clear();
                // packets_ lives as long as the connection, so a piece left over from one packet
                // can be completed by the next.
                const Status s = packets_.Read(e.packet->data, e.packet->dataLength, received_);
                enet_packet_destroy(e.packet);
                if (!s) {
                    Kill("the server sent a message this game cannot read: " + s.error);
                    break;
                }
                for (auto& m : received_) {
                    // The simulated delay counts from when the message is read here, with the same
                    // in-order rule as for sending.
                    const double due = std::max(net_->Clock() + net_->delay_.Next(), lastIn_);
                    lastIn_ = due;
                    inbox_.push_back({due, std::move(m)});
                }
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT:
                // ENet has already reset the peer, so Close and Kill must not touch it again.
                peer_ = nullptr;
                Down(connected_ ? "the connection to the server was lost"
                                : "the server at " + where + " does not answer");
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }

    std::shared_ptr<EnetNetwork> net_;
    uint32_t link_;
    std::string name_;
    std::function<void(const std::string&)> report_;
    bool initialized_ = false;
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false;
    bool down_ = false;
    std::string cause_;
    std::deque<Timed> outbox_;
    std::deque<Incoming> inbox_;
    net::ServerPackets packets_;
    std::vector<net::ServerMessage> received_;
    double lastOut_ = 0;
    double lastIn_ = 0;
    double connectBy_ = 0;
};

Status EnetNetwork::ParseAddress(std::string_view text, std::string& host, uint16_t& port) {
    const auto fail = [&] {
        return Status::Failure("a server is HOST:PORT with a port 1..65535, found '" +
                               std::string(text.substr(0, 80)) + "'");
    };
    // The last colon splits the text: "localhost:7000" gives "localhost" and "7000". An empty host
    // or an empty port is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return fail();
    const std::string_view p = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    // "80x" stops before the end, "70000" is out of range, and a number too big for unsigned sets
    // ec.
    if (ec != std::errc() || end != p.data() + p.size() || value < 1 || value > 65535)
        return fail();
    host = std::string(text.substr(0, colon));
    // A colon left in the host, as in "::1:80", is refused. By then host has been overwritten,
    // while port changes only on success.
    if (host.find_first_of(" :/") != std::string::npos) return fail();
    port = uint16_t(value);
    return Status::Success();
}

EnetNetwork::EnetNetwork(std::string host, uint16_t port, uint64_t seed)
    : host_(std::move(host)), port_(port), start_(MonotonicSeconds()), delay_(seed) {}

EnetNetwork::~EnetNetwork() = default;

double EnetNetwork::Clock() const { return MonotonicSeconds() - start_; }

// Messages already queued keep their due times.
Status EnetNetwork::SetLatency(double seconds, double jitterSeconds) {
    return delay_.Set(seconds, jitterSeconds);
}

Status EnetNetwork::SetConnectTimeout(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 600)
        return Status::Failure("a connect timeout is 0..600 seconds");
    connectTimeout_ = seconds;
    return Status::Success();
}

Status EnetNetwork::Drop(std::string_view name) {
    // A client may hold two connections, its rooms' and its chat's: both die.
    bool any = false;
    for (auto& [id, t] : links_) {
        // Kill leaves links_ alone, as only the destructor erases an entry, so the loop can go on.
        // A link that is down but still has messages to read counts as up.
        if (t->Name() == name && t->Up()) {
            t->Kill("the connection to the server timed out");
            any = true;
        }
    }
    if (!any) return Status::Failure("no client named " + std::string(name) + " is connected");
    return Status::Success();
}

std::vector<std::string> EnetNetwork::ConnectedNames() const {
    std::vector<std::string> out;
    for (const auto& [id, t] : links_)
        if (t->Up()) out.push_back(t->Name());
    return out;
}

std::unique_ptr<NetTransport> EnetNetwork::Connect(std::string name,
                                                   std::function<void(const std::string&)> report) {
    return std::make_unique<Transport>(shared_from_this(), nextLink_++, std::move(name),
                                       std::move(report));
}

std::function<std::unique_ptr<NetTransport>(Game&)> EnetBinding(
    std::shared_ptr<EnetNetwork> network) {
    return [network = std::move(network)](Game& game) {
        // The report callback holds the Game by reference, so the Game has to outlive the
        // connection.
        return network->Connect(game.InstanceName(),
                                [&game](const std::string& why) { game.ReportError(why); });
    };
}

}  // namespace kx
