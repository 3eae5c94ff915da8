/*
 * Turns each client message into replies and broadcasts through the sender it was given, with all
 * chat state held in Impl. Receive finds or makes the connection's User, lets nothing but a
 * connect through first, then hands chat messages to their handlers, which make their checks and
 * charge the rate before they change a channel. Membership is held twice, in User::channels and
 * Channel::subscribers, and the two must change together. Close undoes what a connection holds,
 * through the same Leave that an unsubscribe uses.
 */
#include "net/ChatServer.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

namespace kx::net {

struct ChatServer::Impl {
    struct User {
        bool connected = false;
        std::string userId;
        std::set<std::string> channels;
        double tokens = 0;
        double lastRefill = 0;
    };
    struct Channel {
        std::set<ClientId> subscribers;
        std::deque<ChatLine> kept;  // the last lines, oldest first
        int32_t nextId = 1;
    };

    ServerConfig config;
    Sender send;
    Closer close;
    // Receive adds an entry before the connect is checked, so being in here does not mean
    // connected; byUserId holds connected users only.
    std::map<ClientId, User> users;
    std::map<std::string, ClientId> byUserId;
    std::map<std::string, Channel> channels;

    const ServerLimits& Limits() const { return config.limits; }
    // Without a clock the time stays 0: Spend then refills nothing, and a user has only the burst.
    double Now() const { return config.clock ? config.clock() : 0; }
    void Log(const std::string& line) const {
        if (config.log) config.log(line);
    }
    void Refuse(ClientId id, const std::string& why) { send(id, OpRefused{why}); }

    /// Empty when `name` is a usable user id or channel name, else why not.
    std::string CheckName(const std::string& name, const char* what) const {
        if (name.empty()) return std::string(what) + " is empty";
        if (name.size() > Limits().maxNameLength)
            return std::string(what) + " of " + std::to_string(name.size()) + " bytes, at most " +
                   std::to_string(Limits().maxNameLength);
        // Bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, pass; as signed
        // they would be negative and count as below 0x20.
        for (unsigned char ch : name)
            if (ch < 0x20 || ch == 0x7F)
                return std::string(what) + " '" + name.substr(0, 64) +
                       "' holds a control character";
        return {};
    }

    void OnConnect(ClientId id, User& u, const ChatConnect& m) {
        std::string why;
        if (u.connected) return Refuse(id, "chat connect: already connected as " + u.userId);
        if (m.appId != config.appId)
            why = "this server is for " + config.appId + ", not " + m.appId.substr(0, 64);
        else if (m.appVersion != config.appVersion)
            why = "version " + m.appVersion.substr(0, 64) + " cannot chat here: the server is on " +
                  config.appVersion + "; update the game";
        else if (std::string bad = CheckName(m.userId, "a user id"); !bad.empty())
            why = bad;
        else if (byUserId.count(m.userId))
            why = "user id " + m.userId + " is already connected";
        if (!why.empty()) {
            Log("chat client " + std::to_string(id) + " refused: " + why);
            send(id, Refused{why});
            // The entry goes before the closer runs, so a Close that follows for this id finds
            // nothing to undo. The reference u points at that entry and must not be used from here
            // on.
            users.erase(id);
            close(id, why);
            return;
        }
        u.connected = true;
        u.userId = m.userId;
        u.tokens = Limits().chatBurst;
        u.lastRefill = Now();
        byUserId[m.userId] = id;
        send(id, ChatConnected{m.userId});
    }

    void OnSubscribe(ClientId id, User& u, const ChatSubscribe& m) {
        const int32_t most = int32_t(std::min<size_t>(Limits().chatHistory, INT32_MAX));
        if (m.history < -1 || m.history > most)
            return Refuse(id, "subscribe: a history of " + std::to_string(m.history) +
                                  " lines, the server keeps -1 (all) or 0.." +
                                  std::to_string(most));
        // All or nothing: a refused request subscribes to none of its channels.
        std::set<std::string> fresh;
        // Collects the channels the user is not in yet, each once. A user in a who asks for a, b
        // and b gets only b as fresh, so 1 + 1 channels are held to the limit, not 4.
        for (const std::string& name : m.channels) {
            if (std::string bad = CheckName(name, "a channel name"); !bad.empty())
                return Refuse(id, "subscribe: " + bad);
            if (!u.channels.count(name)) fresh.insert(name);
        }
        if (u.channels.size() + fresh.size() > Limits().maxChannelsPerUser)
            return Refuse(id, "subscribe: at most " + std::to_string(Limits().maxChannelsPerUser) +
                                  " channels at once");
        size_t created = 0;
        // Looks up with find, since indexing would create the channel even if the request is then
        // refused.
        for (const std::string& name : fresh) {
            auto it = channels.find(name);
            if (it == channels.end())
                ++created;
            else if (it->second.subscribers.size() >= Limits().maxChannelUsers)
                return Refuse(id, "subscribe: channel '" + name + "' has its " +
                                      std::to_string(Limits().maxChannelUsers) + " users");
        }
        if (channels.size() + created > Limits().maxChannels)
            return Refuse(id, "subscribe: the server has no room for more channels");
        // The last check, so that a request refused for another reason costs nothing.
        if (!fresh.empty() && !Spend(u, fresh.size()))
            return Refuse(id, "subscribe: " + OverRate());
        for (const std::string& name : m.channels) {
            if (!fresh.count(name)) continue;
            fresh.erase(name);  // a name given twice subscribes once
            Channel& c = channels[name];
            // Sent before the newcomer is added, so it hears of itself only through
            // ChatSubscribed, whose user list does include it.
            for (ClientId to : c.subscribers) send(to, ChatUserSubscribed{name, u.userId});
            c.subscribers.insert(id);
            u.channels.insert(name);
            // With 5 lines kept, a history of 3 sends the last 3, 9 sends 5, 0 sends none and -1
            // sends all 5, oldest first.
            const size_t n =
                m.history < 0 ? c.kept.size() : std::min(c.kept.size(), size_t(m.history));
            send(id, ChatSubscribed{name, {c.kept.end() - ptrdiff_t(n), c.kept.end()}, UsersOf(c)});
        }
    }

    std::vector<std::string> UsersOf(const Channel& c) const {
        std::vector<std::string> names;
        // at() finds every subscriber, because Close takes a user out of its channels before it
        // erases the user.
        for (ClientId s : c.subscribers) names.push_back(users.at(s).userId);
        std::sort(names.begin(), names.end());
        return names;
    }

    /// The others who hear the channel are told, whether the user unsubscribed or went away.
    void Leave(ClientId id, User& u, const std::string& name, bool disconnected) {
        // The name must not refer into u.channels, as this erase would destroy it while it is
        // still needed below.
        u.channels.erase(name);
        auto it = channels.find(name);
        if (it == channels.end()) return;
        it->second.subscribers.erase(id);
        // A channel no one hears is forgotten, so the server's channels stay bounded.
        if (it->second.subscribers.empty()) return void(channels.erase(it));
        for (ClientId to : it->second.subscribers)
            send(to, ChatUserUnsubscribed{name, u.userId, disconnected});
    }

    void OnUnsubscribe(ClientId id, User& u, const ChatUnsubscribe& m) {
        // Counts the channels that will really be left, each once, as the charge. Naming a, a and
        // x while in a alone costs 1; a request that leaves none still costs 1.
        std::set<std::string> heard;
        for (const std::string& name : m.channels)
            if (u.channels.count(name)) heard.insert(name);
        if (!Spend(u, std::max<size_t>(1, heard.size())))
            return Refuse(id, "unsubscribe: " + OverRate());
        for (const std::string& name : m.channels) {
            if (!u.channels.count(name)) continue;
            Leave(id, u, name, false);
            send(id, ChatUnsubscribed{name});
        }
    }

    std::string OverRate() const {
        return "more than " + std::to_string(int(Limits().chatPerSecond)) + " requests a second";
    }
    /// `cost` lines or subscription changes off the user's rate; false when it has none left.
    /// Subscriptions count too, one a channel: each tells everyone in the channel. A request of
    /// more channels than are left goes into debt, paid back by the clock before the next.
    bool Spend(User& u, size_t cost = 1) {
        const double now = Now();
        // At 10 a second with a burst of 20, a user with 3 tokens has 3 + 5 = 8 half a second
        // later; a cost of 10 is then allowed and leaves -2, and 0.3 s must pass before the next
        // request. The max keeps a clock that steps back from taking tokens away.
        u.tokens = std::min(Limits().chatBurst,
                            u.tokens + std::max(0.0, now - u.lastRefill) * Limits().chatPerSecond);
        u.lastRefill = now;
        if (u.tokens < 1) return false;
        u.tokens -= double(cost);
        return true;
    }

    void OnPublish(ClientId id, User& u, const ChatPublish& m) {
        if (!u.channels.count(m.channel))
            return Refuse(id,
                          "publish: not subscribed to channel '" + m.channel.substr(0, 64) + "'");
        if (m.text.size() > Limits().maxChatBytes)
            return Refuse(id, "publish: a line of " + std::to_string(m.text.size()) +
                                  " bytes, at most " + std::to_string(Limits().maxChatBytes));
        if (!Spend(u))
            return Refuse(id, "publish: more than " + std::to_string(int(Limits().chatPerSecond)) +
                                  " lines a second");
        // at() cannot miss: a channel is erased only when its last subscriber leaves, and the
        // check above shows that this user is one.
        Channel& c = channels.at(m.channel);
        ChatLine line{c.nextId++, u.userId, m.text};
        c.kept.push_back(line);
        while (c.kept.size() > Limits().chatHistory) c.kept.pop_front();
        for (ClientId to : c.subscribers) send(to, ChatDelivered{m.channel, line});
    }
};

// Impl is an aggregate, so the values go to its members in declaration order: config, send, close,
// then the three empty maps. Reordering those fields breaks this.
ChatServer::ChatServer(ServerConfig config, Sender send, Closer close)
    : impl_(new Impl{std::move(config), std::move(send), std::move(close), {}, {}, {}}) {}

ChatServer::~ChatServer() = default;

void ChatServer::Receive(ClientId id, const ClientMessage& message) {
    Impl& s = *impl_;
    // Makes the entry for a new id. References into a std::map survive inserts and the erasing of
    // other entries, so u holds until its own entry is erased.
    Impl::User& u = s.users[id];
    const bool connect = std::holds_alternative<ChatConnect>(message);
    if (!u.connected && !connect) {
        s.Log("chat client " + std::to_string(id) + ": spoke before connecting; closed");
        s.users.erase(id);
        s.close(id, "the first chat message must be a connect");
        return;
    }
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, ChatConnect>)
                s.OnConnect(id, u, m);
            else if constexpr (std::is_same_v<M, ChatSubscribe>)
                s.OnSubscribe(id, u, m);
            else if constexpr (std::is_same_v<M, ChatUnsubscribe>)
                s.OnUnsubscribe(id, u, m);
            else if constexpr (std::is_same_v<M, ChatPublish>)
                s.OnPublish(id, u, m);
            else
                s.Refuse(id, "a room message is not for the chat server");
        },
        message);
}

void ChatServer::Close(ClientId id) {
    Impl& s = *impl_;
    auto it = s.users.find(id);
    if (it == s.users.end()) return;
    // A copy, because Leave erases from the user's own set; walking that set would lose both the
    // iterator and the name passed in.
    for (const std::string& name : std::set<std::string>(it->second.channels))
        s.Leave(id, it->second, name, true);
    if (it->second.connected) s.byUserId.erase(it->second.userId);
    s.users.erase(it);
}

size_t ChatServer::UserCount() const { return impl_->byUserId.size(); }
size_t ChatServer::ChannelCount() const { return impl_->channels.size(); }
size_t ChatServer::KeptLines(const std::string& name) const {
    // Uses find and not indexing, so that asking about an unknown channel does not create it.
    auto it = impl_->channels.find(name);
    return it == impl_->channels.end() ? 0 : it->second.kept.size();
}

}  // namespace kx::net
