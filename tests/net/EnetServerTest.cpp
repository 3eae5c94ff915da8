// The ENet server's packets, seen by bare ENet clients on loopback: what one tick has for a
// client goes as one packet (states unreliable, in order among the reliable messages), a room
// too long for a packet arrives in pieces, and a client over its message or byte rate is
// disconnected alone.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "net/EnetServer.h"
#include "net/Wire.h"
#include "tests/net/EnetTestServer.h"

namespace kx::net {
namespace {

/// The server with its clients in `threads` shards.
struct Server : test::EnetTestServer {
    explicit Server(size_t threads, EnetServerOptions options = {}, ServerLimits limits = {})
        : EnetTestServer(WithThreads(threads, options), limits) {}
    // Static because it runs while the base class is still waiting for its arguments, before there
    // is an object to call it on.
    static EnetServerOptions WithThreads(size_t threads, EnetServerOptions options) {
        options.threads = threads;
        return options;
    }
};

/// A bare ENet client that keeps every packet the server sent, as it came.
class Client {
public:
    // Keeps the packet boundaries and the delivery flag, so the tests can check how messages were
    // grouped and not just that they came.
    struct Packet {
        bool reliable;
        std::vector<ServerMessage> messages;
    };

    /// Without a nick, it only connects.
    Client(uint16_t port, const std::string& nick) {
        // Paired with enet_deinitialize in the destructor, once per client.
        enet_initialize();
        // No address, since it does not listen; one peer, two channels and no bandwidth limit.
        host_ = enet_host_create(nullptr, 1, 2, 0, 0);
        // ENet then refuses larger packets in both directions, so a room beyond this size can
        // reach the client only in pieces.
        host_->maximumPacketSize = kMaxMessageBytes;
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        // This only queues the request. The handshake takes place while Until services the host,
        // and connected is set there.
        peer_ = enet_host_connect(host_, &a, 2, 0);
        EXPECT_TRUE(Until([&] { return connected; }));
        if (nick.empty()) return;
        // Waiting for Welcome means that a client with a nick is admitted by the time its
        // constructor returns.
        Send(Hello{"kxdrive", "1", nick, "EU"});
        EXPECT_TRUE(Until([&] { return Has<Welcome>(); }));
    }
    ~Client() {
        // Destroying the host sends no disconnect, so the server is not told that this client has
        // gone.
        enet_host_destroy(host_);
        enet_deinitialize();
    }
    void SendBytes(const std::vector<uint8_t>& bytes, bool reliable = true) {
        // ENet copies the bytes into the packet, so the caller's vector may go away at once.
        enet_peer_send(peer_, 0,
                       enet_packet_create(bytes.data(), bytes.size(),
                                          reliable ? ENET_PACKET_FLAG_RELIABLE : 0));
        // Sends now instead of at the next Until. Flushing does not read, so answers still wait
        // for Until.
        enet_host_flush(host_);
    }
    void Send(const ClientMessage& m) {
        std::vector<uint8_t> bytes;
        // A failed ASSERT leaves this function only; the calling test goes on.
        ASSERT_TRUE(Encode(m, bytes).Ok());
        SendBytes(bytes);
    }
    /// Several messages in one batch packet.
    void SendBatch(const std::vector<ClientMessage>& messages) {
        // Each message is encoded on its own and then appended, so the server gets them all in one
        // read and handles them in one tick.
        std::vector<uint8_t> batch;
        for (const auto& m : messages) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(Encode(m, bytes).Ok());
            AppendToBatch(bytes.data(), bytes.size(), batch);
        }
        SendBytes(batch);
    }
    // The client's network runs only in here: between calls it neither receives nor acknowledges.
    // All waiting events are taken before the condition is asked again, so packets may hold more
    // than the message waited for. A condition that is always false simply services the client for
    // the given time.
    bool Until(const std::function<bool()>& done, double seconds = 5) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < until) {
            ENetEvent e;
            while (enet_host_service(host_, &e, 2) > 0) {
                if (e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
                if (e.type == ENET_EVENT_TYPE_DISCONNECT) disconnected = true;
                if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
                Packet p{(e.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0, {}};
                // The reader lives as long as the client, so that a message spread over several
                // packets can be put together from successive calls.
                const Status s = reader_.Read(e.packet->data, e.packet->dataLength, p.messages);
                EXPECT_TRUE(s.Ok()) << s.error;
                // A received packet belongs to the receiver, who has to free it once it has been
                // decoded.
                enet_packet_destroy(e.packet);
                // A packet that completes no message is not kept, so every entry in packets has at
                // least one message and back() on its messages is valid.
                if (!p.messages.empty()) packets.push_back(std::move(p));
            }
        }
        return done();
    }
    template <class M>
    const M* Find() const {
        // Returns the earliest match, or null. The pointer leads into packets and ends when they
        // are cleared.
        for (const auto& p : packets)
            for (const auto& m : p.messages)
                if (auto* x = std::get_if<M>(&m)) return x;
        return nullptr;
    }
    template <class M>
    bool Has() const {
        // Looks through all that was kept, so an old message counts too; clear packets first to
        // wait for a new one.
        return Find<M>() != nullptr;
    }

    bool connected = false;
    // Set while Until runs, so a disconnect goes unnoticed until the client is serviced again.
    bool disconnected = false;
    std::vector<Packet> packets;

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    ServerPackets reader_;
};

/// The kinds of messages in a packet, "R:Instantiation" or "U:StateUpdate,StateUpdate".
std::string Describe(const Client::Packet& p) {
    std::string s = p.reliable ? "R:" : "U:";
    for (size_t i = 0; i < p.messages.size(); ++i)
        s += (i ? "," : "") + std::string(MessageName(p.messages[i]));
    return s;
}

/// a and b in room R; b has heard all about it.
void Room(Client& a, Client& b) {
    // The room must exist before b joins it, hence the wait. The order also makes a player 1 and b
    // player 2, numbers that later checks rely on.
    a.Send(CreateRoom{"R", {}});
    ASSERT_TRUE(a.Until([&] { return a.Has<JoinedRoom>(); }));
    b.Send(JoinRoom{"R"});
    ASSERT_TRUE(b.Until([&] { return b.Has<JoinedRoom>(); }));
    ASSERT_TRUE(a.Until([&] { return a.Has<PlayerEntered>(); }));
}

// Each case with the clients in one shard, and spread over three.
struct EnetServerCases : ::testing::TestWithParam<size_t> {};

TEST_P(EnetServerCases, ATicksMessagesForAClientGoAsOnePacketWithStatesUnreliableInOrder) {
    Server server(GetParam());
    Client a(server.Port(), "a"), b(server.Port(), "b");
    Room(a, b);
    // Drops the greeting and the join, so that the packets compared below begin with the batch.
    b.packets.clear();
    // The sender is left at 0 for the server to fill in.
    const StateUpdate state{1001, {std::vector<uint8_t>(150, 7)}, 0};
    a.SendBatch({Instantiation{1001, "Car", {}, {}, 0},
                 RpcCall{1001, "Horn", RpcTarget::All, {}, 0}, state, state, state,
                 RpcCall{1001, "Lights", RpcTarget::All, {}, 0}});
    // The Lights call is the last message of the batch; with it here, everything before it has
    // been delivered or lost.
    ASSERT_TRUE(b.Until([&] {
        const auto* last = b.packets.empty() ? nullptr : &b.packets.back().messages.back();
        return last && std::holds_alternative<RpcCall>(*last) &&
               std::get<RpcCall>(*last).method == "Lights";
    }));
    std::vector<std::string> got;
    for (const auto& p : b.packets) got.push_back(Describe(p));
    // Six messages make three packets because the delivery mode changes twice: two reliable, three
    // unreliable, one reliable. Merging across a change would either resend stale states or risk
    // losing a call.
    EXPECT_EQ(got,
              (std::vector<std::string>{"R:Instantiation,RpcCall",
                                        "U:StateUpdate,StateUpdate,StateUpdate", "R:RpcCall"}));
    const auto& s = std::get<StateUpdate>(b.packets[1].messages[2]);
    EXPECT_EQ(s.sender, 1) << "stamped";
    EXPECT_EQ(std::get<std::vector<uint8_t>>(s.values[0]).size(), 150u);
}

TEST_P(EnetServerCases, EveryClientGetsEveryMessageInOrderWhicheverSliceOfTheTickItIsIn) {
    // More clients than slices, so that every slice has some; calls in separate packets, so
    // that they land in different ticks and slices.
    Server server(GetParam());
    // Held by pointer because a Client owns a raw ENet host: copying one as the vector grows would
    // destroy that host twice.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 12; ++i)
        clients.push_back(std::make_unique<Client>(server.Port(), "c" + std::to_string(i)));
    Client& a = *clients[0];
    a.Send(CreateRoom{"R", {}});
    ASSERT_TRUE(a.Until([&] { return a.Has<JoinedRoom>(); }));
    for (size_t i = 1; i < clients.size(); ++i) {
        clients[i]->Send(JoinRoom{"R"});
        ASSERT_TRUE(clients[i]->Until([&] { return clients[i]->Has<JoinedRoom>(); }));
    }
    // The object has to exist before the calls that name it, so it goes first on the same ordered
    // channel.
    a.Send(Instantiation{1001, "Car", {}, {}, 0});
    std::vector<std::string> sent;
    for (int k = 0; k < 20; ++k) {
        sent.push_back("m" + std::to_string(k));
        a.Send(RpcCall{1001, sent.back(), RpcTarget::All, {}, 0});
        // Services the sender for about 3 ms, which spaces the twenty calls over at least 60 ms.
        a.Until([] { return false; }, 0.003);
    }
    for (size_t i = 1; i < clients.size(); ++i) {
        Client& c = *clients[i];
        std::vector<std::string> got;
        // Rebuilds the list from the whole history each time it is asked; without the clear, calls
        // would be counted again. The test is "at least", so an extra call ends the wait and then
        // fails the comparison below.
        const auto calls = [&] {
            got.clear();
            for (const auto& p : c.packets)
                for (const auto& m : p.messages)
                    if (auto* r = std::get_if<RpcCall>(&m)) got.push_back(r->method);
            return got.size() >= sent.size();
        };
        EXPECT_TRUE(c.Until(calls)) << "client " << i << " got " << got.size();
        EXPECT_EQ(got, sent) << "client " << i;
    }
}

TEST_P(EnetServerCases, ARoomLongerThanAPacketReachesItsJoinerInPieces) {
    ServerLimits limits;
    // Each player stores 10 values of 15000 characters, 150000 in all, which must stay under this
    // limit of 204800.
    limits.maxPropertyBytes = 200 * 1024;
    Server server(GetParam(), {}, limits);
    Client a(server.Port(), "a"), b(server.Port(), "b");
    Room(a, b);
    // 150 KB of properties each, so the room does not fit one packet.
    const auto changes = [](const Client& c) {
        int n = 0;
        for (const auto& p : c.packets)
            for (const auto& m : p.messages) n += std::holds_alternative<PropertiesChanged>(m);
        return n;
    };
    for (Client* c : {&a, &b}) {
        SetProperties set{c == &a ? 1 : 2, {}};
        for (int k = 0; k < 10; ++k)
            set.values["k" + std::to_string(k)] = std::string(15000, c == &a ? 'a' : 'b');
        c->Send(set);
        // Its fragments go while it is served; the sender hears its own change too.
        const int before = changes(*c);
        ASSERT_TRUE(c->Until([&] { return changes(*c) > before; }));
    }
    // Once a has heard of both changes the server has applied both, so the room is at full length
    // when c joins.
    ASSERT_TRUE(a.Until([&] { return changes(a) == 2; }));
    Client c(server.Port(), "c");
    c.Send(JoinRoom{"R"});
    ASSERT_TRUE(c.Until([&] { return c.Has<JoinedRoom>(); }));
    const JoinedRoom& j = *c.Find<JoinedRoom>();
    // The joiner is in the list too: a, b and c.
    ASSERT_EQ(j.players.size(), 3u);
    EXPECT_EQ(std::get<std::string>(j.players[0].properties.at("k9")), std::string(15000, 'a'));
    EXPECT_EQ(std::get<std::string>(j.players[1].properties.at("k0")), std::string(15000, 'b'));
    EXPECT_GT(c.packets.size(), 1u)
        << "a packet holds no more than " << kMaxMessageBytes << " bytes";
}

TEST_P(EnetServerCases, AClientOverItsMessageOrByteRateIsDisconnectedAloneWithAReason) {
    // 15 values of 16000 bytes make about 240000 bytes. Four such messages come to 960000, sent
    // without a pause so that the allowance has little time to refill.
    const StateUpdate heavy{1, std::vector<NetValue>(15, std::string(16000, 's')), 0};
    const struct {
        const char* what;
        std::function<void(Client&)> send;
        // The same text is expected in the client's Refused message and in the server's log.
        const char* reason;
    } cases[] = {
        {"a batch of more messages than the burst",
         [](Client& c) { c.SendBatch(std::vector<ClientMessage>(700, Ping{1})); },
         "more than 300 messages a second"},
        {"more bytes than the burst",
         [&](Client& c) {
             for (int i = 0; i < 4; ++i) c.Send(heavy);
         },
         "more than 131072 bytes a second"},
    };
    for (const auto& k : cases) {
        // A new server for each case, so a log line from the case before cannot satisfy this one.
        Server server(GetParam());
        // The offender is welcomed but stays out of the room, which lets the test see whether the
        // others are disturbed.
        Client a(server.Port(), "a"), b(server.Port(), "b"), bad(server.Port(), "bad");
        Room(a, b);
        k.send(bad);
        ASSERT_TRUE(bad.Until([&] { return bad.disconnected; })) << k.what;
        // Looked up after the disconnect: the reason has to reach the client before the connection
        // closes.
        const Refused* r = bad.Find<Refused>();
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->reason, std::string("disconnected: ") + k.reason) << k.what;
        EXPECT_TRUE(server.Logged(std::string(") sent ") + k.reason + "; disconnected")) << k.what;
        // The room plays on.
        a.Send(SetProperties{0, {{"lap", int32_t(2)}}});
        EXPECT_TRUE(b.Until([&] { return b.Has<PropertiesChanged>(); })) << k.what;
        EXPECT_FALSE(a.disconnected || b.disconnected) << k.what;
    }
}

TEST_P(EnetServerCases, WhatAClientTheRulesClosedSendsInTheSameTickReachesNoOne) {
    // A long tick, so that the close goes out well after the reads that follow it.
    EnetServerOptions options;
    // 300 ms against the 3 ms between the two packets below, so both will nearly always be read
    // within one tick. Three rounds make it less likely that a tick boundary hides a failure.
    options.tickSeconds = 0.3;
    Server server(GetParam(), options);
    // Each speaks to the chat before connecting to it, which closes it, then connects as u in
    // a packet of its own (a later read): that user would be left behind after it is gone.
    for (int i = 0; i < 3; ++i) {
        Client bad(server.Port(), "bad" + std::to_string(i));
        bad.Send(ChatSubscribe{{"c"}, -1});
        bad.Until([] { return false; }, 0.003);
        bad.Send(ChatConnect{"kxdrive", "1", "u"});
        ASSERT_TRUE(bad.Until([&] { return bad.disconnected; })) << i;
        EXPECT_FALSE(bad.Has<ChatConnected>()) << i;
    }
    // Takes the same user name, so a user left behind by one of the closed clients would show up
    // as a refusal.
    Client good(server.Port(), "good");
    good.Send(ChatConnect{"kxdrive", "1", "u"});
    // Waits for either outcome, so a refusal fails at once with its reason instead of running into
    // the timeout.
    ASSERT_TRUE(good.Until([&] { return good.Has<ChatConnected>() || good.Has<Refused>(); }));
    // The text after << is evaluated only when the check fails, and then there is a Refused to
    // read.
    EXPECT_FALSE(good.Has<Refused>()) << good.Find<Refused>()->reason;
}

INSTANTIATE_TEST_SUITE_P(Shards, EnetServerCases, ::testing::Values(1, 3),
                         [](const auto& param) { return "Threads" + std::to_string(param.param); });

TEST(EnetServer, ShardsShareTheirPortAndNoOtherServerTakesIt) {
    Server first(3);
    // Port() is 0 if the server did not start, and asking for port 0 below would get a free port
    // instead of a conflict.
    ASSERT_NE(first.Port(), 0);
    // A newcomer with several shards is tried as well, since sockets that share a port among
    // themselves must still not share it with another server.
    for (size_t threads : {1, 3}) {
        EnetServerOptions o;
        o.address = "127.0.0.1";
        o.port = first.Port();
        o.threads = threads;
        std::string error;
        EXPECT_FALSE(EnetServer::Start({}, o, error)) << threads;
        EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(first.Port()) +
                             " (in use, or not this machine's)");
    }
    // Clients land in different shards and still share a room.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 12; ++i)
        clients.push_back(std::make_unique<Client>(first.Port(), "c" + std::to_string(i)));
    int shardsUsed = 0;
    // Logged gives 0 or 1, so the sum is the number of shards that received a client.
    for (const char* t : {"to thread 0", "to thread 1", "to thread 2"})
        shardsUsed += first.Logged(t);
    // Which shard a client gets is not fixed, so two are enough. With equal, independent chances
    // all twelve would meet in one shard once in 3^11 = 177147 runs.
    EXPECT_GE(shardsUsed, 2) << "twelve clients all in one of three shards";
    clients[0]->Send(CreateRoom{"R", {}});
    ASSERT_TRUE(clients[0]->Until([&] { return clients[0]->Has<JoinedRoom>(); }));
    for (size_t i = 1; i < clients.size(); ++i) {
        clients[i]->Send(JoinRoom{"R"});
        ASSERT_TRUE(clients[i]->Until([&] { return clients[i]->Has<JoinedRoom>(); }));
    }
    // The last to join sees all twelve, itself included, whichever shards they are in.
    EXPECT_EQ(clients.back()->Find<JoinedRoom>()->players.size(), 12u);
    clients[0]->Send(SetProperties{0, {{"lap", int32_t(1)}}});
    for (auto& c : clients) EXPECT_TRUE(c->Until([&] { return c->Has<PropertiesChanged>(); }));
}

TEST(EnetServer, AClientThatConnectsWhileTheServerSaysGoodbyeIsToldGoodbyeToo) {
    EnetServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    std::string error;
    auto server = EnetServer::Start({}, o, error);
    ASSERT_TRUE(server) << error;
    // Run blocks until the server has stopped, so it needs a thread. The shared test server is not
    // used here, because it calls Stop only in its destructor and this test has to act after Stop.
    std::thread serving([&] { server->Run(); });
    {
        // It never answers the goodbye, so the server waits out its goodbye time.
        Client deaf(server->Port(), "deaf");
        server->Stop();
        // Gives the server time to begin its goodbye before the late client connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Without a nick the constructor waits for the connection alone, not for a Welcome that a
        // closing server need not send.
        Client late(server->Port(), "");
        EXPECT_TRUE(late.Until([&] { return late.disconnected; }, 2));
    }
    // The thread uses the server and must end before it is destroyed; a std::thread still joinable
    // at destruction would terminate the program.
    serving.join();
}

TEST(EnetServer, RefusesRatesAndTicksThatCannotWork) {
    const struct {
        std::function<void(EnetServerOptions&)> set;
        const char* error;
    } cases[] = {
        {[](auto& o) { o.bytesPerSecond = 0; },
         "a byte rate above 0 and a burst of at least 262144 bytes (one packet)"},
        {[](auto& o) { o.byteBurst = 1000; },
         "a byte rate above 0 and a burst of at least 262144 bytes (one packet)"},
        {[](auto& o) { o.tickSeconds = 0; }, "a tick of more than 0 and at most 1 second"},
        {[](auto& o) { o.tickSeconds = 2; }, "a tick of more than 0 and at most 1 second"},
        {[](auto& o) { o.threads = 0; }, "1..64 threads, asked 0"},
    };
    // Each case starts from valid options and spoils one, so the error can come from that option
    // alone. The ticks of 0 and 2 lie on either side of the allowed range, and a burst of 1000
    // could not admit a packet of full size.
    for (const auto& k : cases) {
        EnetServerOptions o;
        o.address = "127.0.0.1";
        o.port = 0;
        k.set(o);
        std::string error;
        EXPECT_FALSE(EnetServer::Start({}, o, error));
        EXPECT_EQ(error, k.error);
    }
}

}  // namespace
}  // namespace kx::net
