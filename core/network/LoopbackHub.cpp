/*
 * Runs a room server and a chat server in this process and passes messages between them and the
 * clients through queues ordered by due time. What clients send waits in one shared queue until
 * Advance moves the clock past its arrival and hands it to the right server; the answers go to the
 * client's own inbox, which its Poll empties. Only Advance moves the clock, so nothing is delayed
 * or delivered by real time. A link is owned by both the hub and its transport, so a client can
 * still read why it ended after the hub has forgotten it.
 */
#include "core/network/LoopbackHub.h"

#include <algorithm>
#include <cmath>

#include "core/runtime/Game.h"

namespace kx {

struct LoopbackHub::Link {
    uint32_t id = 0;
    std::string name;
    // Given out by the room server and used with the chat server as well.
    net::RoomServer::ClientId client = 0;
    std::function<double()> localClock;
    bool up = true;
    std::string cause;
    struct Incoming {
        double due;
        net::ServerMessage message;
        bool closeAfter;  // the server ended the connection after this message
        std::string cause;
    };
    std::deque<Incoming> inbox;
    double lastToServer = 0;  // due times only grow on one connection
    double lastToClient = 0;
};

class LoopbackHub::Transport final : public NetTransport {
public:
    Transport(std::shared_ptr<LoopbackHub> hub, std::shared_ptr<Link> link)
        : hub_(std::move(hub)), link_(std::move(link)) {}
    ~Transport() override { Close(); }

    void Send(net::ClientMessage message) override {
        // What is sent on an ended link is dropped without a word.
        if (link_->up) hub_->ToServer(*link_, std::move(message));
    }
    void Poll(std::vector<net::ServerMessage>& out) override {
        auto& in = link_->inbox;
        while (!in.empty() && in.front().due <= hub_->now_) {
            out.push_back(std::move(in.front().message));
            const bool close = in.front().closeAfter;
            // Taken out before pop_front destroys the entry, as CloseLink needs it afterwards.
            std::string cause = std::move(in.front().cause);
            in.pop_front();
            if (close) {
                // Advance has already closed this client on both servers, so they are not told
                // again.
                hub_->CloseLink(*link_, cause, false);
                break;
            }
        }
    }
    // Stays true after the server ends the connection until Poll reaches the closing message, so
    // the client hears everything before it.
    bool Up() const override { return link_->up; }
    std::string Cause() const override { return link_->cause; }
    double LocalClock() const override { return link_->localClock ? link_->localClock() : 0; }
    void Close() override {
        if (link_->up) hub_->CloseLink(*link_, "closed by the client", true);
    }

private:
    std::shared_ptr<LoopbackHub> hub_;
    std::shared_ptr<Link> link_;
};

LoopbackHub::LoopbackHub(net::ServerConfig config, uint64_t seed) : delay_(seed) {
    // Network time is read at the instant a message arrives, not when the hub gets round to it.
    config.clock = [this] { return deliveringAt_; };
    // The chat server gets a copy of config and has to be made first, because the room server
    // takes the original by move.
    chat_ = std::make_unique<net::ChatServer>(
        config,
        [this](net::RoomServer::ClientId c, net::ServerMessage m) {
            ToClient(c, std::move(m), false, {});
        },
        [this](net::RoomServer::ClientId c, const std::string& why) {
            // Only noted here; Advance acts on it after the server's Receive has returned.
            serverCloses_.emplace_back(c, why);
        });
    server_ = std::make_unique<net::RoomServer>(
        std::move(config),
        [this](net::RoomServer::ClientId c, net::ServerMessage m) {
            ToClient(c, std::move(m), false, {});
        },
        [this](net::RoomServer::ClientId c, const std::string& why) {
            serverCloses_.emplace_back(c, why);
        });
}

LoopbackHub::~LoopbackHub() = default;

Status LoopbackHub::SetLatency(double seconds, double jitterSeconds) {
    return delay_.Set(seconds, jitterSeconds);
}

void LoopbackHub::ToServer(Link& link, net::ClientMessage message) {
    const double due = std::max(now_ + delay_.Next(), link.lastToServer);
    link.lastToServer = due;
    // The sequence number settles equal due times, so messages arriving at the same instant are
    // handled in the order they were sent, whichever client sent them.
    toServer_.emplace(std::make_pair(due, nextSeq_++), Outgoing{link.id, std::move(message)});
}

void LoopbackHub::ToClient(net::RoomServer::ClientId client, net::ServerMessage message,
                           bool closeAfter, const std::string& cause) {
    auto it = linkOfClient_.find(client);
    if (it == linkOfClient_.end()) return;
    Link& link = *links_.at(it->second);
    if (!link.up) return;
    // Counted from the arrival of the message being answered, not from now_. In a step from 1.00
    // to 1.10, a message arriving at 1.03 and answered with a delay of 0.05 is due at 1.08, so the
    // Poll after this step already gets it.
    const double due = std::max(deliveringAt_ + delay_.Next(), link.lastToClient);
    link.lastToClient = due;
    link.inbox.push_back({due, std::move(message), closeAfter, cause});
}

void LoopbackHub::CloseLink(Link& link, const std::string& cause, bool tellServer) {
    if (!link.up) return;
    link.up = false;
    link.cause = cause;
    link.inbox.clear();
    // Messages still on their way to a server are lost with the connection.
    for (auto it = toServer_.begin(); it != toServer_.end();)
        it = it->second.link == link.id ? toServer_.erase(it) : std::next(it);
    // Forgotten before the servers are told, so anything they send this client while closing it
    // finds no link.
    linkOfClient_.erase(link.client);
    if (tellServer) {
        server_->Close(link.client);
        chat_->Close(link.client);
    }
    // This may free the link unless the caller holds a share of it, as the transport and Drop both
    // do.
    links_.erase(link.id);  // the transport still holds the link
}

Status LoopbackHub::Drop(std::string_view name) {
    // A client may hold two connections, its rooms' and its chat's: both die.
    std::vector<std::shared_ptr<Link>> cut;
    for (auto& [id, link] : links_)
        if (link->name == name && link->up) cut.push_back(link);
    if (cut.empty())
        return Status::Failure("no client named " + std::string(name) + " is connected");
    // CloseLink erases from links_, so the links were gathered first instead of being closed
    // inside that loop.
    for (auto& link : cut) CloseLink(*link, "the connection to the server timed out", true);
    return Status::Success();
}

void LoopbackHub::Advance(double seconds) {
    // A negative step counts as zero, so time does not run backwards.
    now_ += std::max(0.0, seconds);
    while (!toServer_.empty() && toServer_.begin()->first.first <= now_) {
        auto node = toServer_.extract(toServer_.begin());
        auto lit = links_.find(node.mapped().link);
        if (lit == links_.end()) continue;
        // The server's clock reads this while it handles the message, so two messages in one step
        // are seen at their own times.
        deliveringAt_ = node.key().first;
        const auto client = lit->second->client;
        if (net::IsChatMessage(node.mapped().message))
            chat_->Receive(client, node.mapped().message);
        else
            server_->Receive(client, node.mapped().message);
        // A connection the server ended goes once its last message is on the way.
        for (auto& [c, why] : std::exchange(serverCloses_, {})) {
            auto l = linkOfClient_.find(c);
            if (l == linkOfClient_.end()) continue;
            Link& link = *links_.at(l->second);
            if (!link.inbox.empty()) {
                // The close rides on the last queued message, so the client reads all of them
                // before its link goes down.
                link.inbox.back().closeAfter = true;
                link.inbox.back().cause = why;
            } else {
                // With nothing queued there is no message to carry the close, so one is made from
                // the reason, due at once without added delay.
                link.inbox.push_back({deliveringAt_, net::Refused{why}, true, why});
            }
            server_->Close(c);
            chat_->Close(c);
            // The link itself stays in links_ and up until its client polls the closing message.
            linkOfClient_.erase(c);
        }
    }
    // What a server sends outside this loop, for instance when Drop closes a player, is timed from
    // now.
    deliveringAt_ = now_;
}

std::vector<std::string> LoopbackHub::ConnectedNames() const {
    std::vector<std::string> out;
    for (const auto& [id, link] : links_)
        if (link->up) out.push_back(link->name);
    return out;
}

std::unique_ptr<NetTransport> LoopbackHub::Connect(std::string name,
                                                   std::function<double()> localClock) {
    auto link = std::make_shared<Link>();
    link->id = nextLink_++;
    link->name = std::move(name);
    link->localClock = std::move(localClock);
    // The link is up at once; connecting takes no simulated time.
    link->client = server_->Open();
    links_[link->id] = link;
    linkOfClient_[link->client] = link->id;
    return std::make_unique<Transport>(shared_from_this(), std::move(link));
}

std::function<std::unique_ptr<NetTransport>(Game&)> LoopbackBinding(
    std::shared_ptr<LoopbackHub> hub) {
    return [hub = std::move(hub)](Game& game) {
        // The clock is read from the Game at each call, so the Game has to outlive the connection.
        return hub->Connect(game.InstanceName(), [&game] { return game.Time().unscaledTime; });
    };
}

}  // namespace kx
