// The wire codec: every message survives the trip through bytes, and bytes that are not a
// message are refused with the field and the byte, never read past their end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "net/Wire.h"

namespace kx::net {
namespace {

// Taking ints lets one list mix numbers, character literals and tag constants. Each is cut to its
// low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> out;
    for (int x : b) out.push_back(uint8_t(x));
    return out;
}

// Callers wrap a bare struct in ClientMessage or ServerMessage first, because some structs,
// RpcCall for one, belong to both and the two sides number their messages differently: RpcCall is
// 9 from a client and 13 from the server. A failed Encode is recorded as a test failure and
// whatever is in the buffer is still returned.
template <class M>
std::vector<uint8_t> Encoded(const M& m) {
    std::vector<uint8_t> out;
    const Status s = Encode(m, out);
    EXPECT_TRUE(s.Ok()) << s.error;
    return out;
}

// Twelve entries, one for each of the codec's value types 0 to 11. The values sit at the edges
// where a codec slips: both ends of int32, a negative zero, an empty string inside an array, and a
// bool array of three.
PropertyTable EveryType() {
    return {{"b", true},
            {"y", uint8_t(200)},
            {"i", int32_t(-7)},
            {"f", 0.5f},
            {"d", -1.0 / 3.0},
            {"s", std::string("Otoyol")},
            {"bb", std::vector<bool>{true, false, true}},
            {"yy", std::vector<uint8_t>{1, 2, 255}},
            {"ii", std::vector<int32_t>{INT32_MIN, 0, INT32_MAX}},
            {"ff", std::vector<float>{1.25f, -0.0f}},
            {"dd", std::vector<double>{1e300}},
            {"ss", std::vector<std::string>{"", "x y"}}};
}

// The order is that of the variant's alternatives, and ExpectRoundTrips checks it, so a new
// message needs its sample at the same position. That position is also the message's first byte on
// the wire: LeaveRoom is sample 6 and the malformed packets below begin it with 6.
std::vector<ClientMessage> ClientSamples() {
    RoomOptions o;
    o.maxPlayers = 8;
    // This flag and the next are set away from their defaults. A reader that skipped a field would
    // leave the default there, and the re-encoded bytes can show the loss only if the sample held
    // something else.
    o.visible = false;
    o.cleanupCacheOnLeave = false;
    o.lobbyProperties = {"mode", "map"};
    o.initialProperties = EveryType();
    return {Hello{"kxdrive", "1", "Zeynep", "TR"},
            JoinLobby{},
            LeaveLobby{},
            CreateRoom{"Race", o},
            JoinRoom{"Race"},
            JoinRandomRoom{},
            LeaveRoom{true},
            SetProperties{3, EveryType()},
            SetRoomFlags{false, std::nullopt},
            RpcCall{1001, "Hit", RpcTarget::AllBuffered, {int32_t(10), 1.5f}, 1},
            Instantiation{2001, "Player Cars/Coupe", {1, -2, 3}, {0, 0.5f, 0, 0.75f}, 2},
            StateUpdate{1001, {int32_t(42), 1.5f, std::string("car7")}, 1},
            SceneChange{"Drift"},
            Ping{12.25},
            ChatConnect{"kxdrive", "1", "zeynep"},
            ChatSubscribe{{"lobby", "race/7"}, 5},
            ChatUnsubscribe{{"lobby"}},
            ChatPublish{"lobby", "gg, rematch?"}};
}

// Same rule as for the client samples: one of each alternative, in the variant's order. JoinedRoom
// has to stay at index 5, because the round trip test picks it out by that number.
std::vector<ServerMessage> ServerSamples() {
    RoomInfo info{"Race", false, true, true, 3, 8, {{"mode", int32_t(2)}}};
    PlayerInfo p{2, "Ali", {{"car", int32_t(4)}}};
    JoinedRoom j{"Race", true, 8, false, true, EveryType(), {p, p}, 2, 1, "Otoyol"};
    return {Welcome{{"EU", "TR", "SA", "CAE", "KR"}},
            Refused{"update the game"},
            LobbyJoined{},
            LobbyLeft{},
            RoomListUpdate{{info, RoomInfo{}}},
            j,
            JoinFailed{RoomOp::JoinRandom, JoinFailure::NoOpenRoom, "nothing open"},
            LeftRoom{},
            PlayerEntered{p},
            PlayerLeft{4},
            MasterChanged{2},
            PropertiesChanged{0, EveryType(), 3},
            RoomFlagsChanged{false, true},
            RpcCall{7, "Mark", RpcTarget::Others, {std::string("go")}, 3},
            Instantiation{3001, "Probe", {}, {}, 3},
            StateUpdate{3001, {true}, 3},
            ViewsDestroyed{{2001, 2002}},
            SceneChange{"Track"},
            Pong{1.5, 1000.125},
            OpRefused{"only the master client loads"},
            ChatConnected{"zeynep"},
            ChatSubscribed{"lobby", {{1, "ali", "hi"}, {2, "zeynep", ""}}, {"ali", "zeynep"}},
            ChatUnsubscribed{"lobby"},
            ChatDelivered{"race/7", {9, "ali", "3 2 1"}},
            ChatUserSubscribed{"lobby", "mert"},
            ChatUserUnsubscribed{"lobby", "ali", true},
            MessagePiece{300000, {1, 2, 3}}};
}

template <class M>
void ExpectRoundTrips(const std::vector<M>& samples) {
    // With the index check in the loop, this makes a message that was added to the variant without
    // a sample fail here. The ASSERT macros end just this function, which is why it returns void.
    ASSERT_EQ(samples.size(), std::variant_size_v<M>) << "one sample of each message";
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i].index(), i);
        const auto bytes = Encoded(samples[i]);
        // A fresh message for each sample, so nothing left from the one before can stand in for a
        // field that the reader lost.
        M back;
        const Status s = Decode(bytes.data(), bytes.size(), back);
        ASSERT_TRUE(s.Ok()) << MessageName(samples[i]) << ": " << s.error;
        ASSERT_EQ(back.index(), i);
        // Every field is written, so a field the reader lost or misread changes the bytes.
        EXPECT_EQ(Encoded(back), bytes) << MessageName(samples[i]);
    }
}

TEST(Wire, EveryMessageSurvivesTheTrip) {
    ExpectRoundTrips(ClientSamples());
    ExpectRoundTrips(ServerSamples());

    // Comparing bytes cannot reveal a field that the encoder itself leaves out, so the message
    // with the most parts is also checked by its values.
    const auto bytes = Encoded(ServerMessage(ServerSamples()[5]));
    ServerMessage back;
    ASSERT_TRUE(Decode(bytes.data(), bytes.size(), back).Ok());
    const auto& j = std::get<JoinedRoom>(back);
    EXPECT_EQ(j.properties, EveryType());
    EXPECT_EQ(j.players[1].nickname, "Ali");
    EXPECT_EQ(j.scene, "Otoyol");
    EXPECT_EQ(std::get<std::vector<float>>(j.properties.at("ff"))[1], 0.0f);
    // Negative zero compares equal to 0.0f, so the line above passes with either sign. The sign
    // bit alone shows that the float's exact bits came through.
    EXPECT_TRUE(std::signbit(std::get<std::vector<float>>(j.properties.at("ff"))[1]));
}

// Each proper prefix of a message, from no bytes to all but the last, must fail, and so must the
// message with one byte added. Together they pin down that Decode uses up exactly what Encode
// wrote, with no optional tail. At n = 0 the vector's data() may be null, so Decode has to cope
// with a null pointer and a size of 0.
template <class M>
void ExpectEveryCutRefused(const std::vector<M>& samples) {
    for (const M& m : samples) {
        auto bytes = Encoded(m);
        for (size_t n = 0; n < bytes.size(); ++n) {
            // A copy of just the prefix, so the sanitizers see any read past it.
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
            M back;
            const Status s = Decode(cut.data(), cut.size(), back);
            ASSERT_FALSE(s.Ok()) << MessageName(m) << " cut to " << n << " bytes";
        }
        // The added byte is a zero, which could pass for an empty string or a false, so it is
        // refused for its place after the end and not for its value.
        bytes.push_back(0);
        M back;
        const Status s = Decode(bytes.data(), bytes.size(), back);
        EXPECT_EQ(s.error, std::string("1 byte(s) after the end of ") + MessageName(m));
    }
}

TEST(Wire, EveryCutShortPacketIsRefusedAndSoIsOneWithBytesLeftOver) {
    ExpectEveryCutRefused(ClientSamples());
    ExpectEveryCutRefused(ServerSamples());
}

TEST(Wire, MalformedPacketsAreRefusedWithTheFieldAndTheByte) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<uint8_t> badPosition;
    {
        // Encode refuses a NaN, so patch one into a good packet: x is after the tag, the id
        // and the prefab's name.
        badPosition = Encoded(ClientMessage(Instantiation{1001, "P", {}, {}, 1}));
        // The tag is byte 0, the id bytes 1 to 4, the name's length byte 5 and 'P' byte 6, so x
        // fills bytes 7 to 10. Floats go low byte first, hence the shift by 8 * i.
        const uint32_t bits = std::bit_cast<uint32_t>(nan);
        for (int i = 0; i < 4; ++i) badPosition[7 + i] = uint8_t(bits >> (8 * i));
    }
    // Counts and string lengths take seven bits a byte, low bits first, with the high bit set
    // while more follow: 0xC0 0x3E is 64 + 62 * 128 = 8000, and 0x81 0x80 0x01 is 1 + 16384 =
    // 16385. An int32 takes four fixed bytes. The byte in an error is where the offending item
    // starts: with a key repeated, the first entry fills bytes 6 to 9, so the second is reported
    // at byte 10.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // The whole text is compared, so rewording an error or changing a limit means changing it
        // here as well. The range 0..17 also moves when a client message is added.
        const char* error;
    } cases[] = {
        {"empty", {}, "an empty packet"},
        {"unknown type", Bytes({99}), "unknown message type 99 (a client sends 0..17)"},
        {"huge string", Bytes({0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}),
         "Hello.appId: has 4294967295 bytes, at most 16384 (byte 1)"},
        {"string past the end", Bytes({0, 10, 'a', 'b', 'c'}),
         "Hello.appId: has 10 bytes but the packet has 3 byte(s) left (byte 1)"},
        {"count of 6 bytes", Bytes({0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
         "Hello.appId: a count longer than 32 bits (byte 1)"},
        {"missing field", Bytes({0, 0, 0, 0}),
         "Hello.region: the packet ends 1 byte(s) short (byte 4)"},
        {"bool of 7", Bytes({6, 7}),
         "LeaveRoom.becomeInactive: a bool is 0 or 1, found 7 (byte 1)"},
        {"optional of 3", Bytes({8, 3, 0}),
         "SetRoomFlags.open: an optional bool is 0, 1 or 2, found 3 (byte 1)"},
        {"target 9", Bytes({9, 1, 0, 0, 0, 1, 'M', 9, 0, 0, 0, 0, 0}),
         "RpcCall.target: no such value 9 (0..2) (byte 7)"},
        {"value type 12", Bytes({11, 1, 0, 0, 0, 1, 12, 0, 0, 0, 0}),
         "StateUpdate.values[0]: no value type 12 (0..11) (byte 6)"},
        {"array past the end", Bytes({11, 1, 0, 0, 0, 1, 10, 0xC0, 0x3E, 0, 0}),
         "StateUpdate.values[0]: has 8000 entries but the packet has 2 byte(s) left (byte 7)"},
        {"too many entries", Bytes({11, 1, 0, 0, 0, 0x81, 0x80, 0x01}),
         "StateUpdate.values: has 16385 entries, at most 8192 (byte 5)"},
        {"key twice", Bytes({7, 0, 0, 0, 0, 2, 1, 'k', 0, 1, 1, 'k', 0, 0}),
         "SetProperties.values[1]: a key comes twice (byte 10)"},
        {"chat line cut short", Bytes({17, 1, 'a'}),
         "ChatPublish.text: the packet ends 1 byte(s) short (byte 3)"},
        {"NaN position", badPosition, "Instantiation.position: is not a finite number (byte 7)"},
    };
    for (const auto& k : cases) {
        ClientMessage m;
        const Status s = Decode(k.bytes.data(), k.bytes.size(), m);
        EXPECT_EQ(s.error, k.error) << k.what;
    }
    ServerMessage m;
    constexpr size_t kTypes = std::variant_size_v<ServerMessage>;
    // The first number past the last server message. It is worked out from the variant, so this
    // check keeps up when a message is added.
    const auto b = Bytes({uint8_t(kTypes)});
    EXPECT_EQ(Decode(b.data(), b.size(), m).error,
              "unknown message type " + std::to_string(kTypes) + " (the server sends 0.." +
                  std::to_string(kTypes - 1) + ")");
}

TEST(Wire, TheEncoderRefusesWhatTheOtherSideWould) {
    // The buffer starts with bytes in it and is shared by all the cases, so a refused message that
    // left anything behind would fail its own case and the ones after it.
    std::vector<uint8_t> out = {1, 2, 3};
    // The second case keeps each string within its limit and breaks the packet's instead: 17
    // values of 1 type byte, 2 length bytes and 16000 characters make 272051, and the tag, view
    // id, count and sender add 1 + 4 + 1 + 4, giving 272061.
    const struct {
        ClientMessage message;
        const char* error;
    } cases[] = {
        {RpcCall{1, std::string(20000, 'm'), RpcTarget::All, {}, 0},
         "RpcCall.method: has 20000 bytes, at most 16384"},
        {StateUpdate{1, std::vector<NetValue>(17, std::string(16000, 's')), 0},
         "StateUpdate: 272061 bytes, a packet is at most 262144"},
        {StateUpdate{1, {std::vector<int32_t>(9000)}, 0},
         "StateUpdate.values[0]: has 9000 entries, at most 8192"},
        {Instantiation{1, "P", {0, INFINITY, 0}, {}, 0},
         "Instantiation.position: is not a finite number"},
        {Ping{NAN}, "Ping.clientTime: is not a finite number"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(Encode(k.message, out).error, k.error);
        EXPECT_EQ(out, Bytes({1, 2, 3})) << "a refused message leaves the buffer as it was";
    }
}

TEST(Wire, AStateOf150BytesCostsLittleMore) {
    const auto bytes = Encoded(ClientMessage(StateUpdate{1001, {std::vector<uint8_t>(150, 7)}, 1}));
    // The exact size is 163: a tag, 4 bytes of view id, a count, a value type, 2 bytes of length
    // because 150 does not fit in seven bits, the 150 bytes and 4 bytes of sender. The bound
    // leaves two to spare.
    EXPECT_LE(bytes.size(), 165u);
}

/// The messages as one batch packet.
template <class M>
std::vector<uint8_t> Batch(const std::vector<M>& messages) {
    // The vector starts out empty and AppendToBatch puts the batch tag in front of the first
    // entry, so an empty list gives no bytes at all and not a batch without messages.
    std::vector<uint8_t> batch;
    for (const M& m : messages) {
        const auto bytes = Encoded(m);
        AppendToBatch(bytes.data(), bytes.size(), batch);
    }
    return batch;
}

TEST(Wire, ABatchCarriesItsMessagesInOrderAndAPacketMayStillBeOneMessage) {
    const auto samples = ServerSamples();
    const auto batch = Batch(samples);
    // One message is already there, so the samples must land behind it, from index 1 on.
    // DecodePacket adds to the list and does not replace it.
    std::vector<ServerMessage> back = {LeftRoom{}};
    const Status s = DecodePacket(batch.data(), batch.size(), back);
    ASSERT_TRUE(s.Ok()) << s.error;
    ASSERT_EQ(back.size(), samples.size() + 1) << "appended after what was there";
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(Encoded(back[i + 1]), Encoded(samples[i])) << MessageName(samples[i]);

    std::vector<ClientMessage> one;
    // No batch tag in front: the first byte is the message's own, and DecodePacket has to tell the
    // two forms apart by it.
    const auto single = Encoded(ClientMessage(Ping{2.5}));
    ASSERT_TRUE(DecodePacket(single.data(), single.size(), one).Ok());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(std::get<Ping>(one[0]).clientTime, 2.5);
}

TEST(Wire, ABatchOverItsReadersLimitIsRefusedBeforeTheNextEntryIsRead) {
    const std::vector<ClientMessage> pings(5, Ping{1});
    const auto batch = Batch(pings);
    // Five messages pass with a limit of exactly five, so the limit is the highest count allowed.
    // The loop below takes limits under five.
    for (const size_t limit : {size_t(5), size_t(6)}) {
        std::vector<ClientMessage> back;
        EXPECT_TRUE(DecodePacket(batch.data(), batch.size(), back, limit).Ok()) << limit;
        EXPECT_EQ(back.size(), 5u) << limit;
    }
    for (const size_t limit : {size_t(0), size_t(1), size_t(4)}) {
        std::vector<ClientMessage> back;
        const Status s = DecodePacket(batch.data(), batch.size(), back, limit);
        EXPECT_EQ(s.error, TooManyMessagesError(limit)) << limit;
        // With a limit of 4, four good entries come before the refusal, and even those must not
        // reach the caller's list.
        EXPECT_TRUE(back.empty()) << "nothing appended, limit " << limit;
    }
}

TEST(Wire, AMalformedBatchIsRefusedWholeWithTheEntryAndTheByte) {
    const auto ping = Encoded(ClientMessage(Ping{1}));  // 9 bytes
    // The first entry fills the packet up to byte 10: batch tag, length 9 and the nine bytes of
    // the Ping. The second then has its length 2 at byte 11, its tag 6 at byte 12 and its bool at
    // byte 13. The error names the entry by byte 11 and the field by byte 13, both counted from
    // the start of the packet.
    std::vector<uint8_t> badSecond = Batch(std::vector<ClientMessage>{Ping{1}});
    // A LeaveRoom whose bool is 7: bytes 11 and 12 of the packet.
    for (int b : {2, 6, 7}) badSecond.push_back(uint8_t(b));
    std::vector<uint8_t> nested = Batch(std::vector<ClientMessage>{Ping{1}});
    // Put in right after the batch tag, these two bytes form an entry of length 1 that holds just
    // a batch tag. That tag has a meaning at the start of a packet alone; inside an entry it is an
    // unknown message type, so batches do not nest.
    nested.insert(nested.begin() + 1, {1, kBatchTag});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"no messages", Bytes({kBatchTag}), "a batch of no messages"},
        {"a length cut short", Bytes({kBatchTag, 0x80}),
         "batch entry 0 (byte 1): its length is cut short or too long"},
        {"a length of six bytes", Bytes({kBatchTag, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
         "batch entry 0 (byte 1): its length is cut short or too long"},
        {"an empty entry", Bytes({kBatchTag, 0}),
         "batch entry 0 (byte 1): a message of 0 bytes, the packet has 0 left"},
        {"an entry past the end", Bytes({kBatchTag, 10, 14, 0}),
         "batch entry 0 (byte 1): a message of 10 bytes, the packet has 2 left"},
        {"a bad second entry", badSecond,
         "batch entry 1 (byte 11): LeaveRoom.becomeInactive: a bool is 0 or 1, found 7 (byte 13)"},
        {"a batch in a batch", nested,
         "batch entry 0 (byte 1): unknown message type 255 (a client sends 0..17)"},
    };
    // The offsets written into the cases below rest on this size, a tag and an eight-byte double.
    // It is checked first so that a change shows up here and not as a puzzling byte number.
    ASSERT_EQ(ping.size(), 9u);
    for (const auto& k : cases) {
        std::vector<ClientMessage> out;
        const Status s = DecodePacket(k.bytes.data(), k.bytes.size(), out);
        EXPECT_EQ(s.error, k.error) << k.what;
        // The bad second entry is the telling case: the Ping before it decoded well and must be
        // dropped all the same.
        EXPECT_TRUE(out.empty()) << k.what << ": nothing of a refused packet is kept";
    }
}

/// A room joined with more than a packet holds: three players of 120 KiB of properties each.
JoinedRoom BigRoom() {
    // Three players with eight strings of 15000 bytes make 360000, and the other fields add 203.
    // Each string stays under the 16384 allowed for one, so the packet limit of 262144 is the one
    // that is passed. Each player's text uses a letter of its own, so bytes that ended up with the
    // wrong player would show.
    JoinedRoom j{"Race", false, 8, true, true, {{"map", int32_t(3)}}, {}, 3, 1, "Drift"};
    for (int32_t actor = 1; actor <= 3; ++actor) {
        PlayerInfo p{actor, "p" + std::to_string(actor), {}};
        for (int k = 0; k < 8; ++k)
            p.properties["k" + std::to_string(k)] = std::string(15000, char('a' + actor));
        j.players.push_back(p);
    }
    return j;
}

// Each element of the result is an encoded message of its own, ready to be a packet or a batch
// entry. A message that fits comes back as one element, not wrapped in a MessagePiece.
std::vector<std::vector<uint8_t>> Pieces(const ServerMessage& m) {
    std::vector<std::vector<uint8_t>> out;
    const Status s = EncodeInPieces(m, out);
    EXPECT_TRUE(s.Ok()) << s.error;
    return out;
}

TEST(Wire, AMessageLongerThanAPacketGoesInPiecesAndIsJoinedAgain) {
    const ServerMessage big = BigRoom();
    std::vector<uint8_t> whole;
    EXPECT_EQ(Encode(big, whole).error, "JoinedRoom: 360203 bytes, a packet is at most 262144");
    const auto pieces = Pieces(big);
    // 43 full pieces carry 352256 bytes and the last one the remaining 7947.
    ASSERT_EQ(pieces.size(), 44u);  // 360203 bytes in pieces of 8192
    for (const auto& p : pieces) EXPECT_LE(p.size(), kMaxMessageBytes);

    // Pieces one to a packet, then the rest with a small message after them in one batch.
    ServerPackets reader;
    std::vector<ServerMessage> got;
    // Pieces 0 to 33 go one to a packet, and the last ten are kept back for the batch. After each
    // of them the reader must report that it is joining and hand out nothing.
    for (size_t i = 0; i + 10 < pieces.size(); ++i) {
        ASSERT_TRUE(reader.Read(pieces[i].data(), pieces[i].size(), got).Ok());
        EXPECT_TRUE(got.empty());
        EXPECT_TRUE(reader.Joining());
    }
    std::vector<uint8_t> batch;
    for (size_t i = pieces.size() - 10; i < pieces.size(); ++i)
        AppendToBatch(pieces[i].data(), pieces[i].size(), batch);
    const auto left = Encoded(ServerMessage(PlayerLeft{2}));
    AppendToBatch(left.data(), left.size(), batch);
    const Status s = reader.Read(batch.data(), batch.size(), got);
    ASSERT_TRUE(s.Ok()) << s.error;
    // The joined message takes its place where its last piece stood, so it comes before the
    // PlayerLeft that followed in the same batch.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(reader.Joining());
    EXPECT_EQ(Pieces(got[0]), pieces) << "the same message, cut the same way";
    EXPECT_EQ(std::get<PlayerLeft>(got[1]).actor, 2);

    // A message that fits goes as it is.
    EXPECT_EQ(Pieces(ServerMessage(PlayerLeft{2})), std::vector<std::vector<uint8_t>>{left});
}

TEST(Wire, PiecesThatDoNotMakeTheirMessageAreRefused) {
    const auto pieces = Pieces(ServerMessage(BigRoom()));
    // The total is read from the first piece, so the expected texts below follow a change in
    // BigRoom. The lambda is called on the spot, and total is copied out before the temporary
    // message is gone.
    const int32_t total = std::get<MessagePiece>([&] {
                              ServerMessage m;
                              EXPECT_TRUE(Decode(pieces[0].data(), pieces[0].size(), m).Ok());
                              return m;
                          }())
                              .total;
    // Builds a piece with any claimed total and any number of bytes, including combinations that
    // EncodeInPieces would not produce.
    const auto piece = [](int32_t of, size_t n, uint8_t fill = 5) {
        return Encoded(ServerMessage(MessagePiece{of, std::vector<uint8_t>(n, fill)}));
    };
    const auto pong = Encoded(ServerMessage(Pong{1, 2}));
    const size_t lastBytes = size_t(total) % kPieceBytes;
    // All but the last piece, then one longer than what is left.
    std::vector<std::vector<uint8_t>> tooLong(pieces.begin(), pieces.end() - 1);
    // The last piece should bring 7947 bytes, and this one brings 7948.
    tooLong.push_back(piece(total, lastBytes + 1));
    std::vector<std::vector<uint8_t>> noMessage;
    // The sizes are right throughout, so the reader joins all of it and fails only when it decodes
    // the result. The first byte is 0xEE, which it reads as message type 238.
    for (size_t i = 0; i < pieces.size(); ++i)
        noMessage.push_back(piece(total, i + 1 < pieces.size() ? kPieceBytes : lastBytes, 0xEE));
    const std::string t = std::to_string(total);
    // The allowed totals start one byte above the packet limit, because a message that fits is
    // sent whole, and end at kMaxJoinedBytes. The total in the first piece holds for all that
    // follow, and until it is reached nothing but further pieces may come.
    const struct {
        const char* what;
        std::vector<std::vector<uint8_t>> packets;
        std::string error;
    } cases[] = {
        {"a message between the pieces",
         {pieces[0], pong},
         "Pong came between the pieces of a " + t + "-byte message"},
        {"a total that fits a packet",
         {piece(1000, 10)},
         "a message in pieces of 1000 bytes, expected 262145..16777216"},
        {"a total too large",
         {piece(int32_t(kMaxJoinedBytes) + 1, 10)},
         "a message in pieces of 16777217 bytes, expected 262145..16777216"},
        {"another total",
         {pieces[0], piece(300000, 10)},
         "a piece of a 300000-byte message among those of a " + t + "-byte one"},
        {"an empty piece",
         {piece(300000, 0)},
         "a piece of 0 bytes where 300000 of the message are left"},
        {"too many bytes", tooLong,
         "a piece of " + std::to_string(lastBytes + 1) + " bytes where " +
             std::to_string(lastBytes) + " of the message are left"},
        {"joined bytes that are no message", noMessage,
         "a message in pieces: unknown message type 238 (the server sends 0..26)"},
    };
    for (const auto& k : cases) {
        ServerPackets reader;
        std::vector<ServerMessage> got;
        // The status doubles as the loop's switch: after the first failure no further packet is
        // read, so the error compared is that of the first refused packet.
        Status s = Status::Success();
        for (const auto& p : k.packets)
            if (s) s = reader.Read(p.data(), p.size(), got);
        EXPECT_EQ(s.error, k.error) << k.what;
        EXPECT_TRUE(got.empty()) << k.what;
    }
}

// Unlike Batch, this takes messages that are already encoded, so a case can slip in an entry that
// Encode would not write.
std::vector<uint8_t> BatchOf(const std::vector<std::vector<uint8_t>>& messages) {
    std::vector<uint8_t> batch;
    for (const auto& m : messages) AppendToBatch(m.data(), m.size(), batch);
    return batch;
}

// A refused packet leaves the reader as it was before it: what it appended of a message in
// pieces is taken back, and what it completed is not kept. So the packet after it reads as if
// the refused one had never come.
TEST(Wire, APacketThatFailsPartWayLeavesTheReaderAsItWas) {
    const auto pieces = Pieces(ServerMessage(BigRoom()));
    // The cases use the indexes 40 to 43 and take 43 as the last piece, so another count has to
    // stop the test here.
    ASSERT_EQ(pieces.size(), 44u);
    const size_t total = 360203, lastBytes = total % kPieceBytes;
    const auto piece = [](int32_t of, std::vector<uint8_t> bytes) {
        return Encoded(ServerMessage(MessagePiece{of, std::move(bytes)}));
    };
    // The reverse of piece: it gives the message bytes that an encoded piece carries, so they can
    // be altered and wrapped again.
    const auto bytesOf = [](const std::vector<uint8_t>& encoded) {
        ServerMessage m;
        EXPECT_TRUE(Decode(encoded.data(), encoded.size(), m).Ok());
        return std::get<MessagePiece>(m).bytes;
    };
    // The real last piece with the scene name's length (the message's last field, "Drift")
    // one longer than its bytes.
    std::vector<uint8_t> badEnd = bytesOf(pieces[43]);
    // The message ends in the length 5 and the letters of "Drift", so the length is the sixth byte
    // from the end. The check stops the test if the layout changes, before the wrong byte is
    // altered.
    ASSERT_EQ(badEnd[badEnd.size() - 6], 5);
    // The number of bytes is unchanged, so joining succeeds and the decode alone fails, at byte
    // 360203 - 6 = 360197.
    badEnd[badEnd.size() - 6] = 6;
    const auto pong = Encoded(ServerMessage(Pong{1, 2}));
    // One byte that is no server message type. The entry itself is well formed, so the failure
    // comes from decoding it, after the piece ahead of it in the batch.
    const std::vector<uint8_t> noType = {200};
    const std::string t = std::to_string(total);
    // With before at 40 the reader is part way through a message and pieces 40 to 43 are due; with
    // 0 it has nothing. The entries then go in as one packet that starts well and fails later, so
    // there is something to undo in each case.
    const struct {
        const char* what;
        size_t before;  // pieces read before the refused packet
        std::vector<std::vector<uint8_t>> entries;
        std::string error;
    } cases[] = {
        {"a message after a piece",
         40,
         {pieces[40], pong},
         "Pong came between the pieces of a " + t + "-byte message"},
        {"a piece of another message after a piece",
         40,
         {pieces[40], piece(300000, std::vector<uint8_t>(10, 1))},
         "a piece of a 300000-byte message among those of a " + t + "-byte one"},
        {"a last piece too long",
         40,
         {pieces[40], pieces[41], pieces[42],
          piece(int32_t(total), std::vector<uint8_t>(lastBytes + 1))},
         "a piece of " + std::to_string(lastBytes + 1) + " bytes where " +
             std::to_string(lastBytes) + " of the message are left"},
        {"joined bytes that do not decode",
         40,
         {pieces[40], pieces[41], pieces[42], piece(int32_t(total), badEnd)},
         "a message in pieces: JoinedRoom.scene: has 6 bytes but the packet has 5 byte(s) left "
         "(byte " +
             std::to_string(total - 6) + ")"},
        {"a bad piece after the message it completed",
         40,
         {pieces[40], pieces[41], pieces[42], pieces[43], piece(1000, std::vector<uint8_t>(10, 1))},
         "a message in pieces of 1000 bytes, expected 262145..16777216"},
        {"an entry that does not decode after a piece",
         40,
         {pieces[40], noType},
         "batch entry 1 (byte " + std::to_string(1 + BatchedSize(pieces[40].size())) +
             "): unknown message type 200 (the server sends 0..26)"},
        {"a first piece, then a message",
         0,
         {pieces[0], pong},
         "Pong came between the pieces of a " + t + "-byte message"},
        {"a first piece, then one of another message",
         0,
         {pieces[0], pieces[1], piece(300000, std::vector<uint8_t>(10, 1))},
         "a piece of a 300000-byte message among those of a " + t + "-byte one"},
    };
    const auto left = Encoded(ServerMessage(PlayerLeft{2}));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ServerPackets reader;
        std::vector<ServerMessage> got;
        // One packet for each piece, so these count as accepted and must outlive the refusal of
        // the packet after them.
        for (size_t i = 0; i < k.before; ++i)
            ASSERT_TRUE(reader.Read(pieces[i].data(), pieces[i].size(), got).Ok());
        ASSERT_TRUE(got.empty());

        const auto bad = BatchOf(k.entries);
        const Status s = reader.Read(bad.data(), bad.size(), got);
        EXPECT_EQ(s.error, k.error);
        EXPECT_TRUE(got.empty());
        // After a failure the reader is joining just when it was before. That covers a first piece
        // that must be forgotten and a completed message that must go back to being incomplete.
        EXPECT_EQ(reader.Joining(), k.before > 0);

        // What comes next: the rest of the pieces (the message half joined before), then a
        // small message, in one packet.
        std::vector<std::vector<uint8_t>> next(pieces.begin() + std::ptrdiff_t(k.before),
                                               pieces.end());
        // With nothing read before, the small message goes alone. Had the refused packet's first
        // piece stayed behind, the PlayerLeft would be refused for coming between pieces.
        if (k.before == 0) next.clear();
        next.push_back(left);
        const auto good = BatchOf(next);
        const Status g = reader.Read(good.data(), good.size(), got);
        ASSERT_TRUE(g.Ok()) << g.error;
        // From 40 on, the same pieces are sent again along with the rest. Any byte kept from the
        // refused packet would make them too many, so getting both messages shows that the state
        // was put back exactly.
        ASSERT_EQ(got.size(), k.before > 0 ? 2u : 1u);
        if (k.before > 0) {
            EXPECT_EQ(Pieces(got[0]), pieces) << "the whole message, as it was sent";
        }
        EXPECT_EQ(std::get<PlayerLeft>(got.back()).actor, 2);
        EXPECT_FALSE(reader.Joining());
    }
}

// Pieces of two messages in one packet: the first is read whole and the second waits for the
// rest of its pieces in the next packet.
TEST(Wire, APacketMayEndOneMessageInPiecesAndStartAnother) {
    const auto pieces = Pieces(ServerMessage(BigRoom()));
    ServerPackets reader;
    std::vector<ServerMessage> got;
    for (size_t i = 0; i < 40; ++i)
        ASSERT_TRUE(reader.Read(pieces[i].data(), pieces[i].size(), got).Ok());
    std::vector<std::vector<uint8_t>> first(pieces.begin() + 40, pieces.end());
    // Seven entries: pieces 40 to 43 end the first message, and 0 to 2 start the same message over
    // again.
    first.insert(first.end(), pieces.begin(), pieces.begin() + 3);
    const auto a = BatchOf(first);
    ASSERT_TRUE(reader.Read(a.data(), a.size(), got).Ok());
    ASSERT_EQ(got.size(), 1u);
    // A finished message in the list and one still being joined exist side by side. The first is
    // handed out without waiting for the second.
    EXPECT_TRUE(reader.Joining());
    // The pieces from 3 on go in batches of 20, 20 and 1. Twenty pieces carry 163840 bytes, which
    // stays within a packet's 262144.
    for (size_t i = 3; i < pieces.size(); i += 20) {
        // The braces hold two iterators, so they build the vector from that range. std::min stops
        // the last batch at the end, where i is 43 and i + 20 would run past it.
        const auto b = BatchOf({pieces.begin() + std::ptrdiff_t(i),
                                pieces.begin() + std::ptrdiff_t(std::min(i + 20, pieces.size()))});
        const Status s = reader.Read(b.data(), b.size(), got);
        ASSERT_TRUE(s.Ok()) << s.error;
    }
    // Later reads add to got, so the message from the earlier packet is still first and the second
    // one follows it.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(reader.Joining());
    EXPECT_EQ(Pieces(got[0]), pieces);
    EXPECT_EQ(Pieces(got[1]), pieces);
}

}  // namespace
}  // namespace kx::net
