// LAN discovery on 127.0.0.1: the probe, the answer and what each side does with bad datagrams.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "net/Discovery.h"

namespace kx::net {
namespace {

// Checks LAN discovery first as plain bytes, encoding and decoding answers and probes without a
// socket, then with a responder and a search exchanging real datagrams on loopback. Neither side
// moves by itself: a probe is answered and an answer listed while the test keeps polling both, so
// the tests loop over Poll with short sleeps. The responder has to start first, because the search
// needs the port it was given. The lobby is passed to each responder poll, so changing its room
// count between probes changes the next answer.
struct FixedLobby final : Lobby {
    std::vector<std::string> regions = {"EU", "TR"};
    size_t rooms = 3;
    const std::vector<std::string>& Regions() const override { return regions; }
    size_t RoomCount() const override { return rooms; }
    std::vector<RoomInfo> ListRooms(const std::string&) const override { return {}; }
};

DiscoveryAnswer Sample() {
    DiscoveryAnswer a;
    a.appId = "kxdrive";
    a.appVersion = "1";
    a.address = "";
    a.port = 5055;
    a.regions = {"EU", "KR"};
    a.roomCount = 7;
    return a;
}

// EXPECT rather than ASSERT, since ASSERT returns void and cannot be used in a function with a
// result. A failed encode marks the test as failed and still returns what was written.
std::vector<uint8_t> Encoded(const DiscoveryAnswer& a) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(EncodeAnswer(a, out).Ok());
    return out;
}

TEST(Discovery, AnAnswerComesBackAsItWasSent) {
    const auto bytes = Encoded(Sample());
    DiscoveryAnswer back;
    ASSERT_TRUE(DecodeAnswer(bytes.data(), bytes.size(), back).Ok());
    EXPECT_EQ(back.port, 5055);
    EXPECT_EQ(back.regions, (std::vector<std::string>{"EU", "KR"}));
    EXPECT_EQ(back.roomCount, 7u);
    // Encoding the decoded answer again also covers the fields not compared by name: one lost in
    // decoding would change the bytes.
    EXPECT_EQ(Encoded(back), bytes);
    // The sample answer is no larger than a probe, so answering it sends out no more bytes than
    // came in.
    EXPECT_LE(bytes.size(), kProbeBytes);
}

TEST(Discovery, MalformedDatagramsAreRefusedWithWhatIsWrong) {
    const auto good = Encoded(Sample());
    // Works on a copy, so each case spoils one thing in an otherwise good datagram and its error
    // has one cause.
    auto edit = [&](auto fn) {
        auto b = good;
        fn(b);
        return b;
    };
    // The edits follow the layout: byte 4 is the version, byte 5 the length of appId and byte 6
    // its first character. A length of 200 claims more than the datagram holds, and dropping the
    // last two bytes cuts into roomCount, which comes last.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"empty", {}, "not a discovery answer"},
        {"a probe", EncodeProbe({}), "not a discovery answer"},
        {"another version", edit([](auto& b) { b[4] = 9; }),
         "discovery answer of version 9, this game reads 1"},
        {"cut short", edit([](auto& b) { b.resize(b.size() - 2); }),
         "roomCount: the datagram ends early"},
        {"a name longer than the datagram", edit([](auto& b) { b[5] = 200; }),
         "appId: the datagram ends early"},
        {"trailing bytes", edit([](auto& b) { b.push_back(0); }), "1 byte(s) after the answer"},
        {"a control character", edit([](auto& b) { b[6] = '\n'; }),
         "appId holds a control character"},
    };
    for (const auto& k : cases) {
        DiscoveryAnswer a;
        // For the empty case data() may be null with a size of 0, so the decoder has to check the
        // size before it reads.
        const Status s = DecodeAnswer(k.bytes.data(), k.bytes.size(), a);
        EXPECT_FALSE(s.Ok()) << k.what;
        // Compares the start of the error, so a message may go on after the expected text.
        EXPECT_EQ(s.error.substr(0, k.error.size()), k.error) << k.what << ": " << s.error;
    }
    DiscoveryAnswer many = Sample();
    // One more than the limit of 16; the encoder refuses it before anything could be sent.
    many.regions.assign(17, "EU");
    std::vector<uint8_t> out;
    EXPECT_EQ(EncodeAnswer(many, out).error, "at most 16 regions");
    DiscoveryProbe p;
    const auto probe = EncodeProbe({});
    EXPECT_TRUE(DecodeProbe(probe.data(), probe.size(), p).Ok());
    EXPECT_EQ(DecodeProbe(probe.data(), 20, p).error, "a probe of 20 bytes, not 256");
}

/// A responder and a search on 127.0.0.1, polled from this thread as the server's would be.
struct DiscoveryOnLoopback : ::testing::Test {
    // Declared before the responder and the search, whose log callbacks write here: members are
    // destroyed in reverse order, so the logs outlive both.
    std::vector<std::string> serverLog, clientLog;
    FixedLobby lobby;
    std::unique_ptr<DiscoveryResponder> responder;
    std::unique_ptr<DiscoverySearch> search;
    void SetUp() override {
        DiscoveryResponder::Options o;
        o.address = "127.0.0.1";
        // Port 0 lets the system pick a free one, which Port() then reports.
        o.port = 0;
        // Differs from the 5055 in Sample(), so a listed port of 6000 shows that the entry came
        // from this responder.
        o.roomsPort = 6000;
        std::string error;
        responder = DiscoveryResponder::Start(
            o, [this](const std::string& l) { serverLog.push_back(l); }, error);
        ASSERT_TRUE(responder) << error;
        search = DiscoverySearch::Start(
            {"127.0.0.1"}, responder->Port(), "kxdrive",
            [this](const std::string& l) { clientLog.push_back(l); }, error);
        ASSERT_TRUE(search) << error;
    }
    /// Polls both sides until `done`, for at most two seconds.
    bool Until(const std::function<bool()>& done) {
        // 400 rounds of 5 ms make the two seconds. The responder's time is counted from the
        // rounds, not read from a clock: round 200 passes 1.0, and each call starts again at 0.
        for (int i = 0; i < 400 && !done(); ++i) {
            responder->Poll(lobby, i * 0.005);
            search->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked once more, because the last round may have met the condition just as the count ran
        // out.
        return done();
    }
    /// A plain UDP socket on 127.0.0.1 for hand-made datagrams, closed with the fixture.
    ENetSocket RawSocket() {
        // The fixture keeps one handle to close, so a test calls this once.
        raw_ = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        EXPECT_NE(raw_, ENET_SOCKET_NULL);
        ENetAddress any{};
        enet_address_set_host_ip(&any, "127.0.0.1");
        EXPECT_EQ(enet_socket_bind(raw_, &any), 0);
        return raw_;
    }
    void TearDown() override {
        if (raw_ != ENET_SOCKET_NULL) enet_socket_destroy(raw_);
    }
    /// Sends `bytes` to `port` on 127.0.0.1 from the socket `from`.
    static void SendRaw(const std::vector<uint8_t>& bytes, uint16_t port, ENetSocket from) {
        ENetAddress to{};
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = port;
        ENetBuffer b;
        // ENetBuffer has no const pointer; sending only reads the bytes.
        b.data = const_cast<uint8_t*>(bytes.data());
        b.dataLength = bytes.size();
        enet_socket_send(from, &to, &b, 1);
    }

private:
    ENetSocket raw_ = ENET_SOCKET_NULL;
};

TEST_F(DiscoveryOnLoopback, TheServerAnswersWithItsRoomsAddressRegionsAndRoomCount) {
    search->SendProbe();
    ASSERT_TRUE(Until([&] { return !search->Servers().empty(); }));
    const FoundServer& f = search->Servers()[0];
    EXPECT_EQ(f.host, "127.0.0.1");
    EXPECT_EQ(f.port, 6000);
    EXPECT_EQ(f.regions, (std::vector<std::string>{"EU", "TR"}));
    EXPECT_EQ(f.roomCount, 3u);
    // A second probe refreshes the one entry.
    lobby.rooms = 4;
    search->SendProbe();
    // The list already has an entry, so the wait is for the new count, not for a server to appear.
    ASSERT_TRUE(Until([&] { return search->Servers()[0].roomCount == 4; }));
    EXPECT_EQ(search->Servers().size(), 1u);
}

TEST_F(DiscoveryOnLoopback, MalformedProbesAndAnswersAreLoggedAndIgnored) {
    const ENetSocket raw = RawSocket();
    // RawSocket reports failures without stopping the test, so it stops here.
    ASSERT_FALSE(HasFailure());
    SendRaw({'K', 'X', 'D', 'Q', 1, 3, 'a'}, responder->Port(), raw);
    ASSERT_TRUE(Until([&] { return !serverLog.empty(); }));
    EXPECT_NE(serverLog[0].find("discovery: ignored a probe from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(serverLog[0].find("a probe of 7 bytes, not 256"), std::string::npos);

    // A malformed answer to the searching client is dropped; the true one still gets through.
    auto bad = Encoded(Sample());
    // Nine bytes end inside appId: six come before its text, which leaves "kxd" of the seven
    // letters announced.
    bad.resize(9);
    SendRaw(bad, search->LocalPort(), raw);
    ASSERT_TRUE(Until([&] { return !clientLog.empty(); }));
    EXPECT_NE(clientLog[0].find("discovery: ignored an answer from 127.0.0.1:"), std::string::npos);
    EXPECT_TRUE(search->Servers().empty());
    search->SendProbe();
    ASSERT_TRUE(Until([&] { return !search->Servers().empty(); }));
    EXPECT_EQ(search->Servers()[0].port, 6000);
}

TEST_F(DiscoveryOnLoopback, AnswersForMoreServersThanAListHoldsAreIgnoredWithOneLine) {
    // Forged answers naming ever new ports from one sender: the list stops at its bound.
    const ENetSocket raw = RawSocket();
    ASSERT_FALSE(HasFailure());
    // The surplus of 20 gives the list more than it holds, and enough refusals to show that they
    // share one log line.
    const size_t sent = DiscoverySearch::kMaxServers + 20;
    for (size_t i = 0; i < sent; ++i) {
        DiscoveryAnswer a = Sample();
        // The port alone makes each answer a new server. The cast keeps the numbers distinct as
        // long as 10000 + i stays within 65535.
        a.port = uint16_t(10000 + i);
        SendRaw(Encoded(a), search->LocalPort(), raw);
        // Read as we go: the socket's buffer need not hold them all.
        if (i % 32 == 31) search->Poll();
    }
    ASSERT_TRUE(Until([&] { return !clientLog.empty(); }));
    // Reads what is still queued, so that a second log line would have had its chance to appear.
    for (int i = 0; i < 20; ++i) search->Poll();
    EXPECT_EQ(search->Servers().size(), DiscoverySearch::kMaxServers);
    EXPECT_EQ(std::count_if(clientLog.begin(), clientLog.end(),
                            [](const std::string& l) {
                                return l.find("further ones are ignored") != std::string::npos;
                            }),
              1);
}

TEST(DiscoverySearch, OneProbeGoesToEveryAddressAndEachAnswerIsListed) {
    // Two servers on two loopback addresses of this machine, on one port.
    FixedLobby lobby;
    DiscoveryResponder::Options o;
    o.address = "127.0.0.1";
    o.port = 0;
    std::string error;
    auto first = DiscoveryResponder::Start(o, {}, error);
    ASSERT_TRUE(first) << error;
    o.address = "127.0.0.2";
    // The search has one port for all its addresses, so the second server must take the number the
    // first was given.
    o.port = first->Port();
    o.roomsPort = 7000;
    auto second = DiscoveryResponder::Start(o, {}, error);
    ASSERT_TRUE(second) << error;
    auto search =
        DiscoverySearch::Start({"127.0.0.1", "127.0.0.2"}, first->Port(), "kxdrive", {}, error);
    ASSERT_TRUE(search) << error;
    search->SendProbe();
    for (int i = 0; i < 400 && search->Servers().size() < 2; ++i) {
        first->Poll(lobby, 0);
        second->Poll(lobby, 0);
        search->Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> found;
    for (const auto& f : search->Servers()) found.push_back(f.host + ":" + std::to_string(f.port));
    // The two answers may arrive in either order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"127.0.0.1:5055", "127.0.0.2:7000"}));
    EXPECT_EQ(DiscoverySearch::Start({}, 5056, "kxdrive", {}, error), nullptr);
    EXPECT_EQ(error, "no address to send the probe to");
}

TEST(DiscoverySearch, TheLocalBroadcastAddressesAreIPv4AndNeverLoopback) {
    // Reads the machine's interfaces only; nothing is sent.
    for (const std::string& a : LocalBroadcastAddresses()) {
        ENetAddress parsed{};
        EXPECT_EQ(enet_address_set_host_ip(&parsed, a.c_str()), 0) << a;
        EXPECT_NE(a.rfind("127.", 0), 0u) << a;
    }
}

}  // namespace
}  // namespace kx::net
