// The chat server's rules, driven directly: what each connection is sent, in order.
#include <gtest/gtest.h>

#include <map>

#include "net/ChatServer.h"

namespace kx::net {
namespace {

struct ChatHarness {
    std::map<ChatServer::ClientId, std::vector<ServerMessage>> got;
    std::vector<ChatServer::ClientId> closed;
    double now = 0;
    ServerConfig Config() {
        ServerConfig c;
        c.clock = [this] { return now; };
        c.limits.chatHistory = 3;
        c.limits.maxChannels = 2;
        return c;
    }
    ChatServer server{Config(), [this](auto id, ServerMessage m) { got[id].push_back(m); },
                      [this](auto id, const std::string&) { closed.push_back(id); }};

    void User(ChatServer::ClientId id, const std::string& name) {
        server.Receive(id, ChatConnect{"kxdrive", "1", name});
    }
    template <class M>
    std::vector<M> All(ChatServer::ClientId id) {
        std::vector<M> out;
        for (auto& m : got[id])
            if (auto* x = std::get_if<M>(&m)) out.push_back(*x);
        return out;
    }
};

TEST(ChatServer, AChannelKeepsItsLastLinesAndIsForgottenWithItsLastSubscriber) {
    ChatHarness h;
    h.User(1, "ann");
    h.server.Receive(1, ChatSubscribe{{"lobby"}, -1});
    for (int i = 1; i <= 5; ++i) h.server.Receive(1, ChatPublish{"lobby", std::to_string(i)});
    EXPECT_EQ(h.server.KeptLines("lobby"), 3u);
    h.User(2, "bob");
    h.server.Receive(2, ChatSubscribe{{"lobby"}, -1});
    const auto sub = h.All<ChatSubscribed>(2);
    ASSERT_EQ(sub.size(), 1u);
    ASSERT_EQ(sub[0].history.size(), 3u);
    EXPECT_EQ(sub[0].history[0].id, 3);
    EXPECT_EQ(sub[0].history[2].text, "5");

    // A connection that goes leaves its channels; the last one out takes the channel's lines.
    h.server.Close(1);
    EXPECT_EQ(h.server.UserCount(), 1u);
    EXPECT_EQ(h.server.KeptLines("lobby"), 3u);
    h.server.Receive(2, ChatUnsubscribe{{"lobby"}});
    EXPECT_EQ(h.server.ChannelCount(), 0u);
    h.server.Receive(2, ChatSubscribe{{"lobby"}, -1});
    EXPECT_TRUE(h.All<ChatSubscribed>(2).back().history.empty());
}

/// "CHANNEL joined|left|lost USER" for each notice about another user a client had.
std::vector<std::string> Notices(ChatHarness& h, ChatServer::ClientId id) {
    std::vector<std::string> out;
    for (auto& m : h.got[id]) {
        if (auto* j = std::get_if<ChatUserSubscribed>(&m))
            out.push_back(j->channel + " joined " + j->user);
        if (auto* l = std::get_if<ChatUserUnsubscribed>(&m))
            out.push_back(l->channel + (l->disconnected ? " lost " : " left ") + l->user);
    }
    return out;
}

TEST(ChatServer, TheOthersOfAChannelHearWhoComesLeavesAndDisconnects) {
    ChatHarness h;
    h.User(1, "ann");
    h.User(2, "bob");
    h.User(3, "cid");
    h.server.Receive(1, ChatSubscribe{{"lobby"}, -1});
    h.server.Receive(2, ChatSubscribe{{"lobby", "race"}, -1});
    h.server.Receive(3, ChatSubscribe{{"race"}, -1});
    // The subscriber hears who is there already, itself included.
    EXPECT_EQ(h.All<ChatSubscribed>(3).back().users, (std::vector<std::string>{"bob", "cid"}));
    h.server.Receive(2, ChatUnsubscribe{{"lobby"}});
    h.server.Close(2);
    EXPECT_EQ(Notices(h, 1), (std::vector<std::string>{"lobby joined bob", "lobby left bob"}));
    EXPECT_EQ(Notices(h, 3), (std::vector<std::string>{"race lost bob"}));
    // No notice about a user goes to that user, nor to those outside the channel.
    EXPECT_EQ(Notices(h, 2), (std::vector<std::string>{"race joined cid"}));
}

TEST(ChatServer, SubscribingOverAndOverRunsOutOfTheRateThatLinesUse) {
    // Each change tells everyone in the channel, so it counts as a line would.
    ChatHarness h;
    h.User(1, "ann");
    h.User(2, "bob");
    h.server.Receive(1, ChatSubscribe{{"lobby"}, -1});
    for (int i = 0; i < 15; ++i) {
        h.server.Receive(2, ChatSubscribe{{"lobby"}, -1});
        h.server.Receive(2, ChatUnsubscribe{{"lobby"}});
    }
    // A burst of 20 for bob: ten joins and ten leaves reach ann, then the refusals.
    EXPECT_EQ(Notices(h, 1).size(), 20u);
    const auto refused = h.All<OpRefused>(2);
    ASSERT_EQ(refused.size(), 10u);
    EXPECT_EQ(refused[0].reason, "subscribe: more than 10 requests a second");
    EXPECT_EQ(refused[1].reason, "unsubscribe: more than 10 requests a second");
    h.now = 1;
    h.server.Receive(2, ChatSubscribe{{"lobby"}, -1});
    EXPECT_EQ(Notices(h, 1).back(), "lobby joined bob");
}

// A request names many channels and each change tells everyone in each: the rate counts the
// channels, not the requests, or one user's requests would flood the others.
TEST(ChatServer, EachChannelOfARequestCountsOffTheRate) {
    ServerConfig c;
    c.limits.maxChannelsPerUser = 20;
    std::map<ChatServer::ClientId, std::vector<ServerMessage>> got;
    ChatServer server{c, [&](auto id, ServerMessage m) { got[id].push_back(m); },
                      [](auto, const std::string&) {}};
    std::vector<std::string> channels;
    for (int i = 0; i < 20; ++i) channels.push_back("c" + std::to_string(i));
    server.Receive(1, ChatConnect{"kxdrive", "1", "ann"});
    server.Receive(1, ChatSubscribe{channels, -1});
    server.Receive(2, ChatConnect{"kxdrive", "1", "bob"});
    for (int i = 0; i < 15; ++i) {
        server.Receive(2, ChatSubscribe{channels, -1});
        server.Receive(2, ChatUnsubscribe{channels});
    }
    size_t notices = 0;
    for (const auto& m : got[1])
        notices += std::holds_alternative<ChatUserSubscribed>(m) ||
                   std::holds_alternative<ChatUserUnsubscribed>(m);
    // The first request's 20 channels spend bob's burst of 20.
    EXPECT_EQ(notices, 20u);
    size_t refused = 0;
    for (const auto& m : got[2]) refused += std::holds_alternative<OpRefused>(m);
    EXPECT_EQ(refused, 15u);  // each leave; the joins after the first ask for nothing new
}

TEST(ChatServer, AFullChannelRefusesTheNextSubscriber) {
    ServerConfig c;
    c.limits.maxChannelUsers = 2;
    std::map<ChatServer::ClientId, std::vector<ServerMessage>> got;
    ChatServer server{c, [&](auto id, ServerMessage m) { got[id].push_back(m); },
                      [](auto, const std::string&) {}};
    for (ChatServer::ClientId id : {1u, 2u, 3u}) {
        server.Receive(id, ChatConnect{"kxdrive", "1", "u" + std::to_string(id)});
        server.Receive(id, ChatSubscribe{{"free", "lobby"}, -1});
    }
    ASSERT_TRUE(std::holds_alternative<OpRefused>(got[3].back()));
    EXPECT_EQ(std::get<OpRefused>(got[3].back()).reason,
              "subscribe: channel 'free' has its 2 users");
    // All or nothing: the refused request joined neither channel.
    for (const auto& m : got[3]) EXPECT_FALSE(std::holds_alternative<ChatSubscribed>(m));
}

TEST(ChatServer, TheServersChannelsAndARefusedConnectionAreBounded) {
    ChatHarness h;
    h.User(1, "ann");
    h.server.Receive(1, ChatSubscribe{{"a", "b"}, -1});
    h.server.Receive(1, ChatSubscribe{{"c"}, -1});
    ASSERT_FALSE(h.All<OpRefused>(1).empty());
    EXPECT_EQ(h.All<OpRefused>(1).back().reason,
              "subscribe: the server has no room for more channels");
    EXPECT_EQ(h.server.ChannelCount(), 2u);

    // Speaking before connecting, or connecting with a bad id, closes that connection only.
    h.server.Receive(2, ChatPublish{"a", "hi"});
    h.server.Receive(3, ChatConnect{"kxdrive", "1", ""});
    h.server.Receive(4, ChatConnect{"other-game", "1", "x"});
    EXPECT_EQ(h.closed, (std::vector<ChatServer::ClientId>{2, 3, 4}));
    EXPECT_EQ(h.All<Refused>(3).at(0).reason, "a user id is empty");
    EXPECT_EQ(h.All<Refused>(4).at(0).reason, "this server is for kxdrive, not other-game");
    EXPECT_EQ(h.server.UserCount(), 1u);
    // A room message that went astray is refused, not obeyed.
    h.server.Receive(1, JoinLobby{});
    EXPECT_EQ(h.All<OpRefused>(1).back().reason, "a room message is not for the chat server");
}

TEST(ChatServer, ThePublishingRateRefillsWithTheClock) {
    ChatHarness h;
    h.User(1, "ann");
    h.server.Receive(1, ChatSubscribe{{"a"}, -1});
    h.now = 0.1;  // the subscription's share of the burst comes back
    for (int i = 0; i < 25; ++i) h.server.Receive(1, ChatPublish{"a", "x"});
    EXPECT_EQ(h.All<ChatDelivered>(1).size(), 20u);
    EXPECT_EQ(h.All<OpRefused>(1).size(), 5u);
    h.now = 0.6;  // five more lines' worth
    for (int i = 0; i < 6; ++i) h.server.Receive(1, ChatPublish{"a", "x"});
    EXPECT_EQ(h.All<ChatDelivered>(1).size(), 25u);
    EXPECT_EQ(h.All<ChatDelivered>(1).back().line.id, 25);
}

}  // namespace
}  // namespace kx::net
