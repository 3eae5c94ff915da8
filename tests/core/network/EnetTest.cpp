// The ENet server's own duties: a client that sends bytes that are no message, or too many
// messages, is disconnected with a logged reason while the players of a room go on.
#include <enet/enet.h>

#include <chrono>
#include <thread>

#include "net/Wire.h"
#include "tests/core/network/EnetTestServer.h"
#include "tests/core/network/NetTestSupport.h"

namespace kx::test {
namespace {

/// A bare ENet client that sends whatever bytes it is given.
class RawClient {
public:
    // enet_host_connect only starts the handshake. It completes while the host is serviced, so
    // PollUntil must have seen `connected` before anything is sent. The null address makes this a
    // client-only host, with one peer and two channels.
    explicit RawClient(uint16_t port) {
        enet_initialize();
        host_ = enet_host_create(nullptr, 1, 2, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer_ = enet_host_connect(host_, &a, 2, 0);
    }
    // Destroying the host frees its peers too, so peer_ needs no release of its own. ENet itself
    // is shut down last.
    ~RawClient() {
        enet_host_destroy(host_);
        enet_deinitialize();
    }
    void Send(const std::vector<uint8_t>& bytes) {
        // ENet copies the bytes into the packet, so the caller's vector may go at once. One
        // reliable channel keeps the order: a Hello arrives before the JoinRoom sent after it.
        enet_peer_send(peer_, 0,
                       enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        // Sends now rather than at the next service call, because a case may step the games for a
        // while before it polls this client again.
        enet_host_flush(host_);
    }
    void Send(const net::ClientMessage& m) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(net::Encode(m, bytes).Ok());
        Send(bytes);
    }
    /// Serve for up to `seconds`, until `done` holds.
    bool PollUntil(const std::function<bool()>& done, double seconds = 3) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // `done` is asked first, so a condition that already holds returns without servicing the
        // host.
        while (!done() && std::chrono::steady_clock::now() < until) {
            ENetEvent e;
            // Waits up to 5 ms for an event, then drains what is queued. Neither `done` nor the
            // deadline is looked at until the queue is empty.
            while (enet_host_service(host_, &e, 5) > 0) {
                if (e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
                if (e.type == ENET_EVENT_TYPE_DISCONNECT) disconnected = true;
                if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    // The server sends what one tick has for a client as one packet.
                    EXPECT_TRUE(net::DecodePacket(e.packet->data, e.packet->dataLength, got).Ok());
                    // A received packet belongs to the receiver and must be freed after decoding.
                    // A failed EXPECT above still reaches this line.
                    enet_packet_destroy(e.packet);
                }
            }
        }
        return done();
    }
    // Gives the first refusal received, or an empty string if there was none, so a missing refusal
    // shows up as a plain mismatch.
    std::string RefusedReason() const {
        for (const auto& m : got)
            if (auto* r = std::get_if<net::Refused>(&m)) return r->reason;
        return "";
    }

    // Both flags are only ever set, never cleared: `connected` stays true after a disconnect.
    bool connected = false;
    bool disconnected = false;
    std::vector<net::ServerMessage> got;

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
};

// Members are built in order: the server first, since the network needs its port. The destructor
// empties `games` in its body, so each game ends while the network and the server still exist.
struct EnetServerCases : ::testing::Test {
    static constexpr float kDt = 1.0f / 60.0f;
    EnetTestServer server;
    std::shared_ptr<EnetNetwork> net = std::make_shared<EnetNetwork>("127.0.0.1", server.Port());
    std::vector<std::unique_ptr<Game>> games;

    ~EnetServerCases() override {
        while (!games.empty()) games.pop_back();
    }
    // The index is not checked. After Room, 0 is player a and 1 is player b.
    NetworkService& Net(size_t i) { return games[i]->Get<NetworkService>(); }
    void Step() {
        // The games count time in kDt steps, but the answers cross a real socket, so real time has
        // to pass as well.
        std::this_thread::sleep_for(std::chrono::duration<double>(kDt));
        for (auto& g : games) g->Tick(kDt);
    }
    bool StepUntil(const std::function<bool()>& done, double seconds = 5) {
        // The limit is a number of steps, not a deadline: 5 seconds is just under 300 steps, and
        // slow ticks make the wait longer.
        for (int i = 0; i < int(seconds / kDt) && !done(); ++i) Step();
        return done();
    }
    /// Two players in room R.
    void Room() {
        for (const char* name : {"a", "b"}) {
            games.push_back(MakeNetGame(name));
            games.back()->Get<NetworkService>().UseBinding(EnetBinding(net));
            ASSERT_TRUE(games.back()->Get<NetworkService>().Connect({"kxdrive", "1", name}).Ok());
        }
        ASSERT_TRUE(StepUntil([&] { return Net(0).IsConnected() && Net(1).IsConnected(); }));
        ASSERT_TRUE(Net(0).CreateRoom("R").Ok());
        // CreateRoom returning Ok does not yet mean the room is entered. b joins only after a is
        // inside, so that R exists by then.
        ASSERT_TRUE(StepUntil([&] { return Net(0).InRoom(); }));
        ASSERT_TRUE(Net(1).JoinRoom("R").Ok());
        ASSERT_TRUE(StepUntil([&] { return Net(1).InRoom(); }));
    }
    /// a's room property reaches b: the room still plays.
    void ExpectRoomPlays(int value) {
        ASSERT_TRUE(Net(0).SetRoomProperties({{"lap", int32_t(value)}}).Ok());
        EXPECT_TRUE(StepUntil([&] {
            // Read from b's copy, so the value has travelled through the server. The count check
            // comes first because `at` throws on a missing key.
            const auto& p = Net(1).CurrentRoom()->properties;
            return p.count("lap") && std::get<int32_t>(p.at("lap")) == value;
        }));
        EXPECT_EQ(Net(0).PlayerList().size(), 2u);
    }
};

TEST_F(EnetServerCases, AMalformedPacketDisconnectsOnlyItsSenderWithAReason) {
    Room();
    RawClient bad(server.Port());
    ASSERT_TRUE(bad.PollUntil([&] { return bad.connected; }));
    bad.Send(net::Hello{"kxdrive", "1", "bad", "EU"});
    bad.Send(net::JoinRoom{"R"});
    // Seeing three players proves that the bad client really was in the room, which gives the
    // later drop to two its meaning.
    ASSERT_TRUE(StepUntil([&] { return Net(0).PlayerList().size() == 3; }));
    // A RpcCall whose method name claims more bytes than the packet has.
    bad.Send(std::vector<uint8_t>{9, 1, 0, 0, 0, 100, 'M'});
    ASSERT_TRUE(bad.PollUntil([&] { return bad.disconnected; }));
    // Counting from 0, the length 100 is byte 5 of the seven sent and only 'M' follows it, hence 1
    // byte left.
    EXPECT_EQ(bad.RefusedReason(),
              "the server could not read a message: RpcCall.method: has 100 bytes but the packet "
              "has 1 byte(s) left (byte 5)");
    EXPECT_TRUE(server.Logged(") sent a malformed message: RpcCall.method: has 100 bytes"));
    ASSERT_TRUE(StepUntil([&] { return Net(0).PlayerList().size() == 2; }));
    ExpectRoomPlays(3);
}

TEST_F(EnetServerCases, AFloodOfMessagesDisconnectsItsSender) {
    Room();
    RawClient flood(server.Port());
    ASSERT_TRUE(flood.PollUntil([&] { return flood.connected; }));
    flood.Send(net::Hello{"kxdrive", "1", "flood", "EU"});
    // Sent without a pause and more than three times the limit. This client never joins R, so the
    // room keeps its two players throughout.
    for (int i = 0; i < 1000; ++i) flood.Send(net::Ping{double(i)});
    ASSERT_TRUE(flood.PollUntil([&] { return flood.disconnected; }));
    EXPECT_EQ(flood.RefusedReason(), "disconnected: more than 300 messages a second");
    EXPECT_TRUE(server.Logged("sent more than 300 messages a second; disconnected"));
    ExpectRoomPlays(4);
}

TEST_F(EnetServerCases, AServerThatDoesNotAnswerIsAReasonToo) {
    // A port nobody listens on: this server's, once it is gone.
    uint16_t port = 0;
    {
        EnetTestServer gone;
        port = gone.Port();
    }
    auto lonely = std::make_shared<EnetNetwork>("127.0.0.1", port);
    // Far shorter than the 5 seconds StepUntil allows, so the wait ends by the client's own
    // timeout.
    ASSERT_TRUE(lonely->SetConnectTimeout(0.5).Ok());
    games.push_back(MakeNetGame("a"));
    Net(0).UseBinding(EnetBinding(lonely));
    ASSERT_TRUE(Net(0).Connect({"kxdrive", "1", "a"}).Ok());
    // A client that never connected is Disconnected too, so it is the cause and the reason below
    // that show the attempt was made and failed.
    ASSERT_TRUE(StepUntil([&] { return Net(0).State() == ClientState::Disconnected; }));
    EXPECT_EQ(Net(0).LastDisconnectCause(), DisconnectCause::ConnectionLost);
    EXPECT_EQ(Net(0).LastDisconnectReason(),
              "the server at 127.0.0.1:" + std::to_string(port) + " does not answer");
}

TEST(EnetAddress, ServersAreHostAndPort) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:5055", true, "127.0.0.1", 5055},
        {"game.example:1", true, "game.example", 1},
        {"localhost", false, "", 0},
        {":5055", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:50x", false, "", 0},
        {"a b:5055", false, "", 0},
    };
    // The host and port columns are read only where `ok` is true. Port 65536 is one past the range
    // and would wrap to 0 in 16 bits.
    for (const auto& k : cases) {
        std::string host;
        uint16_t port = 0;
        const Status s = EnetNetwork::ParseAddress(k.text, host, port);
        EXPECT_EQ(s.Ok(), k.ok) << k.text;
        if (k.ok) {
            EXPECT_EQ(host, k.host);
            EXPECT_EQ(port, k.port);
        } else {
            EXPECT_EQ(s.error, "a server is HOST:PORT with a port 1..65535, found '" +
                                   std::string(k.text) + "'");
        }
    }
}

}  // namespace
}  // namespace kx::test
