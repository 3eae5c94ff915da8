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
    for (int i = 0; i < 25; ++i) h.server.Receive(1, ChatPublish{"a", "x"});
    EXPECT_EQ(h.All<ChatDelivered>(1).size(), 20u);
    EXPECT_EQ(h.All<OpRefused>(1).size(), 5u);
    h.now = 0.5;  // five more lines' worth
    for (int i = 0; i < 6; ++i) h.server.Receive(1, ChatPublish{"a", "x"});
    EXPECT_EQ(h.All<ChatDelivered>(1).size(), 25u);
    EXPECT_EQ(h.All<ChatDelivered>(1).back().line.id, 25);
}

}  // namespace
}  // namespace kx::net
