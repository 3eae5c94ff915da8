/*
 * Runs the client side of the chat over a transport, either one made by the game's binding or a
 * chat server inside the process. Connect and ConnectOffline differ only in that transport and
 * share Start. Requests are checked, sent and return at once; the answers are polled by Step each
 * frame, and Handle applies them to the channels and raises the events. Success from a request
 * therefore means it was sent, not that the server agreed. Every way of ending a connection, short
 * of destroying the service, goes through Lost.
 */
#include "core/network/ChatService.h"

#include "core/network/InProcessTransport.h"
#include "core/runtime/Game.h"
#include "net/ChatServer.h"

namespace kx {

namespace {

net::ServerConfig ServerConfigOf(const ChatSettings& s) {
    net::ServerConfig config;
    config.appId = s.appId;
    config.appVersion = s.appVersion;
    return config;
}

// Lengths are bytes, not characters, so accented letters use up the limit faster. A name of
// exactly kMaxNameLength bytes passes.
Status CheckName(const std::string& name, const char* what) {
    if (name.empty()) return Status::Failure(std::string(what) + " is empty");
    if (name.size() > ChatService::kMaxNameLength)
        return Status::Failure(std::string(what) + " of " + std::to_string(name.size()) +
                               " bytes, at most " + std::to_string(ChatService::kMaxNameLength));
    return Status::Success();
}

}  // namespace

const char* ChatStateName(ChatState s) {
    // The null pointer carries only the type. data() drops the length, so callers rely on the name
    // ending in a NUL.
    return DescribeEnum(static_cast<ChatState*>(nullptr)).NameOf(int(s)).data();
}

ChatService::ChatService(Game& game) : game_(game) {
    frame_ = game_.OnFrameSystems().Connect([this] { Step(); });
}

// Closes the transport without going through Lost, so no onDisconnected is raised during
// destruction.
ChatService::~ChatService() {
    if (transport_) transport_->Close();
}

// Requires transport_ to be set. Whatever the previous connection left behind, its cause, last
// refusal and channels, is cleared before the request goes out. The state stays Connecting until
// Step receives ChatConnected.
Status ChatService::Start(const ChatSettings& settings) {
    settings_ = settings;
    state_ = ChatState::Connecting;
    cause_ = DisconnectCause::None;
    causeText_.clear();
    lastRefusal_.clear();
    channels_.clear();
    transport_->Send(net::ChatConnect{settings.appId, settings.appVersion, settings.userId});
    return Status::Success();
}

Status ChatService::Connect(const ChatSettings& settings) {
    // All checks come before transport_ is touched, so a refused call leaves a running connection
    // as it was.
    if (state_ != ChatState::Disconnected)
        return Status::Failure(std::string("chat connect: already ") + ChatStateName(state_));
    if (Status s = CheckName(settings.userId, "chat connect: a user id"); !s) return s;
    if (!binding_)
        return Status::Failure(
            "chat connect: this game has no network binding (chat offline, "
            "or start it with a server)");
    transport_ = binding_(game_);
    // state_ is still Disconnected here, so a later Connect can try again.
    if (!transport_) return Status::Failure("chat connect: the binding made no connection");
    return Start(settings);
}

Status ChatService::ConnectOffline(const ChatSettings& settings) {
    if (state_ != ChatState::Disconnected)
        return Status::Failure(std::string("chat offline: first disconnect (now ") +
                               ChatStateName(state_) + ")");
    if (Status s = CheckName(settings.userId, "chat offline: a user id"); !s) return s;
    Game* g = &game_;
    // No binding is needed. The clock lambda holds a pointer to the game and reads the time at
    // each call, so the game must outlive the transport.
    transport_ = std::make_unique<InProcessTransport<net::ChatServer>>(
        ServerConfigOf(settings), [g] { return g->Time().unscaledTime; });
    return Start(settings);
}

void ChatService::Disconnect() {
    // A second call does nothing, so onDisconnected is not raised twice for one connection.
    if (state_ == ChatState::Disconnected) return;
    if (transport_) transport_->Close();
    Lost(DisconnectCause::ClientQuit, "disconnected by the game");
}

// `reason` is taken by value because Step passes text obtained from the transport, which the first
// line destroys. The event comes last, so its listeners see the Disconnected state, the cause and
// no channels.
void ChatService::Lost(DisconnectCause cause, std::string reason) {
    transport_.reset();
    channels_.clear();
    state_ = ChatState::Disconnected;
    cause_ = cause;
    causeText_ = std::move(reason);
    onDisconnected.Raise(cause);
}

Status ChatService::NeedConnected(const char* what) const {
    // Connecting is not enough: requests are refused until the server has answered.
    if (state_ == ChatState::Connected) return Status::Success();
    return Status::Failure(std::string(what) + ": the chat is " + ChatStateName(state_));
}

Status ChatService::Subscribe(const std::vector<std::string>& channels, int history) {
    if (Status s = NeedConnected("subscribe"); !s) return s;
    if (channels.empty()) return Status::Failure("subscribe: no channel named");
    // Every name is checked before anything is sent, so one bad name refuses the whole request.
    for (const std::string& c : channels)
        if (Status s = CheckName(c, "subscribe: a channel name"); !s) return s;
    if (history < -1) return Status::Failure("subscribe: a history of -1 (all) or more lines");
    // channels_ is not touched yet; a channel appears there when its ChatSubscribed arrives.
    transport_->Send(net::ChatSubscribe{channels, history});
    return Status::Success();
}

Status ChatService::Unsubscribe(const std::vector<std::string>& channels) {
    if (Status s = NeedConnected("unsubscribe"); !s) return s;
    if (channels.empty()) return Status::Failure("unsubscribe: no channel named");
    // The server passes over a channel not heard without a word, so it is refused here.
    for (const std::string& c : channels)
        if (!channels_.count(c))
            return Status::Failure("unsubscribe: not subscribed to channel '" + c.substr(0, 64) +
                                   "'");
    // The channels stay in channels_ until the server confirms, so lines that arrive before then
    // are still kept and raised.
    transport_->Send(net::ChatUnsubscribe{channels});
    return Status::Success();
}

Status ChatService::Publish(const std::string& channel, const std::string& text) {
    if (Status s = NeedConnected("publish"); !s) return s;
    if (!channels_.count(channel))
        return Status::Failure("publish: not subscribed to channel '" + channel.substr(0, 64) +
                               "'");
    if (text.size() > kMaxLineBytes)
        return Status::Failure("publish: a line of " + std::to_string(text.size()) +
                               " bytes, at most " + std::to_string(kMaxLineBytes));
    // The line is not added to the channel here; it shows up only if the server delivers it back.
    transport_->Send(net::ChatPublish{channel, text});
    return Status::Success();
}

// Null when not subscribed. The pointer goes stale once the channel is unsubscribed or the
// connection ends, so fetch it again rather than keeping it across frames.
const ChatChannel* ChatService::FindChannel(const std::string& name) const {
    auto it = channels_.find(name);
    return it == channels_.end() ? nullptr : &it->second;
}

// Skips the state, name and length checks of the other requests; without a transport the message
// is dropped silently.
void ChatService::SendRaw(net::ClientMessage message) {
    if (transport_) transport_->Send(std::move(message));
}

void ChatService::Step() {
    if (!transport_) return;
    std::vector<net::ServerMessage> batch;
    transport_->Poll(batch);
    for (auto& m : batch) {
        Handle(m);
        if (!transport_) return;  // disconnected while handling
    }
    // Tested after the batch, so messages that arrived before the connection dropped are still
    // handled, and a Refused among them is recorded as the cause instead of ConnectionLost.
    if (!transport_->Up()) Lost(DisconnectCause::ConnectionLost, transport_->Cause());
}

void ChatService::Handle(net::ServerMessage& message) {
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, net::ChatConnected>) {
                // Set before the event so that a listener can subscribe straight away;
                // NeedConnected would refuse it otherwise.
                state_ = ChatState::Connected;
                onConnected.Raise();
            } else if constexpr (std::is_same_v<M, net::Refused>) {
                if (transport_) transport_->Close();
                // Refused ends the connection, with its reason kept as the cause text. OpRefused
                // below turns down a single request and leaves the connection up.
                Lost(DisconnectCause::Refused, m.reason);
            } else if constexpr (std::is_same_v<M, net::ChatSubscribed>) {
                // Subscribing again to a known channel reuses its entry and replaces the lines and
                // users instead of adding to them.
                ChatChannel& c = channels_[m.channel];
                c.name = m.channel;
                c.lines.assign(m.history.begin(), m.history.end());
                c.users = {m.users.begin(), m.users.end()};
                while (c.lines.size() > kKeptLines) c.lines.pop_front();
                // Listeners get the whole history as sent, even when the channel kept only its
                // newest kKeptLines lines.
                onSubscribed.Raise(m.channel, m.history);
            } else if constexpr (std::is_same_v<M, net::ChatUnsubscribed>) {
                // Erased before the event, so FindChannel already returns null for the channel
                // inside a listener.
                channels_.erase(m.channel);
                onUnsubscribed.Raise(m.channel);
            } else if constexpr (std::is_same_v<M, net::ChatDelivered>) {
                auto it = channels_.find(m.channel);
                if (it == channels_.end()) return;  // unsubscribed meanwhile
                it->second.lines.push_back(m.line);
                while (it->second.lines.size() > kKeptLines) it->second.lines.pop_front();
                // The event passes the message's own copy of the line, which stays valid if a
                // listener disconnects and so clears channels_.
                onMessage.Raise(m.channel, m.line);
            } else if constexpr (std::is_same_v<M, net::ChatUserSubscribed>) {
                auto it = channels_.find(m.channel);
                if (it == channels_.end()) return;
                it->second.users.insert(m.user);
                onUserSubscribed.Raise(m.channel, m.user);
            } else if constexpr (std::is_same_v<M, net::ChatUserUnsubscribed>) {
                auto it = channels_.find(m.channel);
                if (it == channels_.end()) return;
                it->second.users.erase(m.user);
                onUserUnsubscribed.Raise(m.channel, m.user);
            } else if constexpr (std::is_same_v<M, net::OpRefused>) {
                // Only the latest refusal is kept, and the next Start clears it.
                lastRefusal_ = m.reason;
                game_.ReportError("chat: the server refused: " + m.reason);
                onRefused.Raise(m.reason);
            }
            // The room server's messages never come on a chat connection.
        },
        message);
}

}  // namespace kx
