#pragma once
// The game's side of the chat, one per Game (`game.Get<ChatService>()`): connect with a user id,
// subscribe to channels (each sends back the lines it keeps), publish, and hear every line of a
// subscribed channel in the one order the server gave them. The chat has a connection of its
// own, made by the same kind of binding as the room service's, or a server inside the client
// offline. What the server says is applied once per frame and the events are raised then.
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/Status.h"
#include "core/network/NetTransport.h"
#include "core/network/NetworkService.h"
#include "core/runtime/Connection.h"
#include "core/runtime/EnumTable.h"
#include "core/runtime/Event.h"
#include "net/NetMessages.h"

namespace kx {

class Game;

KX_ENUM(ChatState, Disconnected, Connecting, Connected)

const char* ChatStateName(ChatState s);

struct ChatSettings {
    std::string appId = "kxdrive";
    std::string appVersion = "1";
    std::string userId;
};

/// A subscribed channel as this client has heard it.
struct ChatChannel {
    std::string name;
    std::deque<net::ChatLine> lines;  ///< oldest first, at most ChatService::kKeptLines
    std::set<std::string> users;      ///< who hears it, this client included
};

class ChatService {
public:
    /// Lines a client keeps of each channel; older ones are let go.
    static constexpr size_t kKeptLines = 100;
    /// Bounds checked before anything is sent; the server checks them again.
    static constexpr size_t kMaxNameLength = 64;
    static constexpr size_t kMaxLineBytes = 500;

    explicit ChatService(Game& game);
    ~ChatService();
    ChatService(const ChatService&) = delete;
    ChatService& operator=(const ChatService&) = delete;

    void UseBinding(NetBinding binding) { binding_ = std::move(binding); }
    bool HasBinding() const { return bool(binding_); }
    /// onConnected or onDisconnected follows.
    Status Connect(const ChatSettings& settings);
    /// Chat with a server inside this client: the channels work, with no one else in them.
    Status ConnectOffline(const ChatSettings& settings);
    /// onDisconnected with ClientQuit.
    void Disconnect();
    ChatState State() const { return state_; }
    bool IsConnected() const { return state_ == ChatState::Connected; }
    const std::string& UserId() const { return settings_.userId; }
    DisconnectCause LastDisconnectCause() const { return cause_; }
    const std::string& LastDisconnectReason() const { return causeText_; }

    /// `history`: how many kept lines of each channel to hear at once (-1 all the server keeps).
    Status Subscribe(const std::vector<std::string>& channels, int history = -1);
    /// Refused, with nothing sent, when one of `channels` is not subscribed to.
    Status Unsubscribe(const std::vector<std::string>& channels);
    Status Publish(const std::string& channel, const std::string& text);
    /// Null unless subscribed.
    const ChatChannel* FindChannel(const std::string& name) const;
    /// The last thing the server refused, for the player.
    const std::string& LastRefusal() const { return lastRefusal_; }

    Event<ChatService> onConnected;
    Event<ChatService, DisconnectCause> onDisconnected;
    /// The channel and the kept lines it sent back.
    Event<ChatService, std::string, std::vector<net::ChatLine>> onSubscribed;
    Event<ChatService, std::string> onUnsubscribed;
    Event<ChatService, std::string, net::ChatLine> onMessage;
    Event<ChatService, std::string> onRefused;
    /// (channel, user): another user began or stopped hearing a channel this client hears; a
    /// user whose connection ended stops hearing every channel.
    Event<ChatService, std::string, std::string> onUserSubscribed;
    Event<ChatService, std::string, std::string> onUserUnsubscribed;

    /// Hand a message to the server as it is, unchecked: for tests of what the server refuses.
    void SendRaw(net::ClientMessage message);

private:
    Status NeedConnected(const char* what) const;
    Status Start(const ChatSettings& settings);
    void Step();
    void Handle(net::ServerMessage& message);
    void Lost(DisconnectCause cause, std::string reason);

    Game& game_;
    ScopedConnection frame_;
    NetBinding binding_;
    std::unique_ptr<NetTransport> transport_;
    ChatSettings settings_;
    ChatState state_ = ChatState::Disconnected;
    DisconnectCause cause_ = DisconnectCause::None;
    std::string causeText_;
    std::string lastRefusal_;
    std::map<std::string, ChatChannel> channels_;
};

}  // namespace kx
