// The bytes a state stream travels as: keyframes and deltas that always decode to the whole set
// of values written, lost, repeated and reordered packets that never show a wrong value, and
// malformed packets that are an error with the byte, never a crash.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "core/network/StateStream.h"

namespace kx::test {
namespace {

using net::NetValue;
using Result = StateStreamDecoder::Result;
using Values = std::vector<NetValue>;

std::vector<uint8_t> Bytes(const Values& packet) {
    std::vector<uint8_t> out;
    for (const auto& v : packet) {
        const auto& b = std::get<std::vector<uint8_t>>(v);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

/// Equal value for value, floats bit for bit (so -0.0 and NaN count).
bool Same(const Values& a, const Values& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].index() != b[i].index()) return false;
        if (const float* f = std::get_if<float>(&a[i])) {
            if (std::bit_cast<uint32_t>(*f) != std::bit_cast<uint32_t>(std::get<float>(b[i])))
                return false;
        } else if (const double* d = std::get_if<double>(&a[i])) {
            if (std::bit_cast<uint64_t>(*d) != std::bit_cast<uint64_t>(std::get<double>(b[i])))
                return false;
        } else if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

/// A car-like state: a version byte, 17 floats, 8 flags.
Values CarLike(float t) {
    Values v{uint8_t(1)};
    for (int i = 0; i < 13; ++i) v.emplace_back(float(i) + t);
    for (int i = 0; i < 4; ++i) v.emplace_back(0.5f);
    for (int i = 0; i < 8; ++i) v.emplace_back(i == 2);
    return v;
}

TEST(StateStreamCodec, EveryTypeRoundTripsBitForBit) {
    const Values sets[] = {
        {},
        {true, uint8_t(255), int32_t(-7), 1.5f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
         3.25, -0.0, std::string(), std::string("car7")},
        {std::vector<bool>{true, false, true}, std::vector<uint8_t>{1, 2, 3},
         std::vector<int32_t>{-1, 1 << 30}, std::vector<float>{0.25f},
         std::vector<double>{1e300, -1e-300}, std::vector<std::string>{"a", "", "bc"},
         std::vector<float>{}},
        {std::string(300, 'x')},  // a length that takes two varint bytes
    };
    for (const Values& written : sets) {
        StateStreamEncoder enc;
        StateStreamDecoder dec;
        Values packet, read;
        double sentAt = 0;
        std::string err;
        ASSERT_TRUE(enc.Encode(written, 12.345, packet).Ok());
        ASSERT_EQ(dec.Decode(packet, 1, 12.4, read, sentAt, err), Result::Values) << err;
        EXPECT_TRUE(Same(read, written));
        EXPECT_NEAR(sentAt, 12.345, 0.001);
    }
}

// A delta carries only what changed, and still reads back as the whole set; a change of type
// or count, and every tenth write, is a keyframe.
TEST(StateStreamCodec, DeltasCarryTheChangesAndReadAsTheWholeSet) {
    StateStreamEncoder enc;
    StateStreamDecoder dec;
    Values packet, read;
    double at = 0;
    std::string err;
    auto send = [&](const Values& v) {
        EXPECT_TRUE(enc.Encode(v, 1, packet).Ok());
        EXPECT_EQ(dec.Decode(packet, 1, 1, read, at, err), Result::Values) << err;
        EXPECT_TRUE(Same(read, v));
        return enc.LastWasKeyframe();
    };
    Values v = CarLike(0);
    EXPECT_TRUE(send(v));
    const size_t full = enc.LastBytes();
    v[15] = 0.75f;  // one input changes
    EXPECT_FALSE(send(v));
    EXPECT_LT(enc.LastBytes(), full / 4);
    v = CarLike(1);  // the whole pose moves; the input and the flags stay
    EXPECT_FALSE(send(v));
    EXPECT_LT(enc.LastBytes(), full * 2 / 3);

    struct Case {
        const char* what;
        std::function<void(Values&)> change;
        bool keyframe;
    };
    const Case cases[] = {
        {"same values", [](Values&) {}, false},
        {"a float turns into an int", [](Values& x) { x[5] = int32_t(5); }, true},
        {"one value more", [](Values& x) { x.emplace_back(true); }, true},
        {"one value fewer", [](Values& x) { x.pop_back(); }, true},
        {"negative zero is a change", [](Values& x) { x[14] = -0.0f, x[15] = 0.0f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enc = StateStreamEncoder{};
        dec = StateStreamDecoder{};
        Values base = CarLike(0);
        base[14] = 0.0f;
        send(base);
        c.change(base);
        EXPECT_EQ(send(base), c.keyframe);
    }

    enc = StateStreamEncoder{};
    dec = StateStreamDecoder{};
    int keyframes = 0;
    for (int i = 0; i < 30; ++i) keyframes += send(CarLike(float(i) * 0.01f)) ? 1 : 0;
    EXPECT_EQ(keyframes, 3) << "one keyframe in every " << enc.keyframeEvery << " writes";

    enc = StateStreamEncoder{};
    dec = StateStreamDecoder{};
    send(CarLike(0));
    enc.ForceKeyframe();
    EXPECT_TRUE(send(CarLike(0)));
}

// Packets lost, repeated and reordered as an unreliable channel may: each read shows exactly the
// set of one write, and never one older than a set already shown.
TEST(StateStreamCodec, LostRepeatedAndReorderedPacketsNeverShowWrongValues) {
    std::mt19937 rng(11);
    for (int run = 0; run < 20; ++run) {
        StateStreamEncoder enc;
        StateStreamDecoder dec;
        std::vector<Values> written;
        std::vector<Values> packets;
        Values v = CarLike(0);
        for (int i = 0; i < 120; ++i) {
            // Now and then a few values change, now and then the layout.
            for (int k = 0; k < 3; ++k)
                if (rng() % 2) v[1 + rng() % 17] = float(rng() % 100);
            if (rng() % 40 == 0) v.emplace_back(int32_t(i));
            v[0] = uint8_t(i);  // which write this is
            written.push_back(v);
            packets.emplace_back();
            ASSERT_TRUE(enc.Encode(v, i * 0.1, packets.back()).Ok());
        }
        // Deliver with drops, repeats and a shuffle within windows of a few packets.
        std::vector<size_t> order;
        for (size_t i = 0; i < packets.size(); ++i) {
            if (rng() % 5 == 0) continue;
            order.push_back(i);
            if (rng() % 10 == 0) order.push_back(i);
        }
        for (size_t i = 0; i + 4 < order.size(); i += 4)
            std::shuffle(order.begin() + i, order.begin() + i + 4, rng);
        int shown = -1, taken = 0;
        for (size_t i : order) {
            Values read;
            double at = 0;
            std::string err;
            const Result r = dec.Decode(packets[i], 3, 20, read, at, err);
            ASSERT_NE(r, Result::Invalid) << err;
            if (r != Result::Values) continue;
            ++taken;
            ASSERT_TRUE(Same(read, written[i])) << "run " << run << ", packet " << i;
            ASSERT_GT(int(i), shown) << "an older state after a newer one";
            shown = int(i);
        }
        EXPECT_GT(taken, 20) << "a good share still makes it through";
    }
}

TEST(StateStreamCodec, ANewSenderStartsTheStreamAfresh) {
    StateStreamEncoder first, second;
    StateStreamDecoder dec;
    Values p1, p2, p3, read;
    double at = 0;
    std::string err;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(first.Encode(CarLike(float(i)), 0, p1).Ok());
    ASSERT_TRUE(second.Encode(CarLike(9), 0, p2).Ok());  // its sequence starts again at 1
    ASSERT_TRUE(second.Encode(CarLike(10), 0, p3).Ok());
    Values key;
    StateStreamEncoder{}.Encode(CarLike(0), 0, key);
    EXPECT_EQ(dec.Decode(key, 1, 0, read, at, err), Result::Values);
    EXPECT_EQ(dec.Decode(p1, 1, 0, read, at, err), Result::Values);
    EXPECT_EQ(dec.Decode(p2, 2, 0, read, at, err), Result::Values) << "seq 1 of a new master";
    EXPECT_TRUE(Same(read, CarLike(9)));
    EXPECT_EQ(dec.Decode(p3, 2, 0, read, at, err), Result::Values);
    EXPECT_TRUE(Same(read, CarLike(10)));
    EXPECT_EQ(dec.Decode(p1, 1, 0, read, at, err), Result::NoBase) << "the old one's delta";
}

// The same writer made again (its object rebuilt, its game restarted) is heard from its first
// keyframe on, whether its clock went on or started again.
TEST(StateStreamCodec, AWriterMadeAgainIsHeardAtOnce) {
    for (double restartAt : {45.0, 0.0}) {
        SCOPED_TRACE(restartAt);
        StateStreamEncoder old;
        StateStreamDecoder dec;
        Values p, read;
        double at = 0;
        std::string err;
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(old.Encode(CarLike(float(i)), 10 + i * 0.1, p).Ok());
            ASSERT_EQ(dec.Decode(p, 4, 0, read, at, err), Result::Values);
        }
        StateStreamEncoder again;
        ASSERT_TRUE(again.Encode(CarLike(-1), restartAt, p).Ok());
        ASSERT_EQ(dec.Decode(p, 4, 0, read, at, err), Result::Values);
        EXPECT_TRUE(Same(read, CarLike(-1)));
    }
}

TEST(StateStreamCodec, TheSendTimeSurvivesTheMillisecondWrap) {
    const double t = 4294967.296 * 3 + 0.010;  // just past a wrap of the 32-bit milliseconds
    StateStreamEncoder enc;
    StateStreamDecoder dec;
    Values p, read;
    double at = 0;
    std::string err;
    ASSERT_TRUE(enc.Encode({true}, t - 0.05, p).Ok());
    ASSERT_EQ(dec.Decode(p, 1, t, read, at, err), Result::Values);
    EXPECT_NEAR(at, t - 0.05, 0.002);
}

TEST(StateStreamCodec, WhatTheWireCannotCarryIsRefusedWhenWritten) {
    StateStreamEncoder enc;
    Values p;
    EXPECT_NE(enc.Encode({std::string(16 * 1024 + 1, 's')}, 0, p).error.find("value 1 is a string"),
              std::string::npos);
    EXPECT_FALSE(enc.Encode(Values(9000, true), 0, p).Ok());
    EXPECT_FALSE(enc.Encode({std::vector<float>(9000)}, 0, p).Ok());
    // A packet may come as several byte arrays; the reader joins them.
    ASSERT_TRUE(enc.Encode({std::vector<uint8_t>(3000, 1), int32_t(7)}, 0, p).Ok());
    const std::vector<uint8_t> whole = Bytes(p);
    const Values split = {std::vector<uint8_t>(whole.begin(), whole.begin() + 1000),
                          std::vector<uint8_t>(whole.begin() + 1000, whole.end())};
    StateStreamDecoder dec;
    Values read;
    double at = 0;
    std::string err;
    ASSERT_EQ(dec.Decode(split, 1, 0, read, at, err), Result::Values) << err;
    EXPECT_EQ(std::get<std::vector<uint8_t>>(read[0]).size(), 3000u);
    EXPECT_EQ(std::get<int32_t>(read[1]), 7);
}

// The room server takes at most net::kMaxArgsBytes of one write's values (a byte array counts
// its bytes and 4); the writer refuses more. A keyframe of one byte array of n bytes is 11 + n
// bytes: kind, sequence, time, count, type and a two-byte length.
TEST(StateStreamCodec, AWriteOverTheServersLimitIsRefusedAndChangesNothing) {
    const struct {
        size_t bytes;
        std::string error;
    } cases[] = {
        {net::kMaxArgsBytes - 15, ""},
        {net::kMaxArgsBytes - 14,
         "state stream: a write of 4097 bytes, the server takes at most 4096"},
        {8000, "state stream: a write of 8015 bytes, the server takes at most 4096"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.bytes);
        StateStreamEncoder enc;
        Values p;
        EXPECT_EQ(enc.Encode({std::vector<uint8_t>(k.bytes, 1)}, 0, p).error, k.error);
        if (k.error.empty()) {
            EXPECT_EQ(net::ValuesSize(p), net::kMaxArgsBytes);
        }
    }

    // A keyframe goes out; a write of other types (a keyframe) is refused, and so is a delta
    // over the limit; the next write that fits is a delta of the keyframe that went out.
    StateStreamEncoder enc;
    StateStreamDecoder dec;
    Values p, read;
    double at = 0;
    std::string err;
    const std::vector<uint8_t> blob(100, 3);
    ASSERT_TRUE(enc.Encode({int32_t(1), blob}, 1, p).Ok());
    ASSERT_EQ(dec.Decode(p, 1, 1, read, at, err), Result::Values) << err;
    Values refused = p;
    EXPECT_FALSE(enc.Encode({int32_t(2), std::string(5000, 's')}, 1.1, refused).Ok());
    EXPECT_FALSE(enc.Encode({int32_t(2), std::vector<uint8_t>(5000, 4)}, 1.2, refused).Ok());
    EXPECT_TRUE(Same(refused, p)) << "a refused write leaves the packet alone";
    ASSERT_TRUE(enc.Encode({int32_t(3), blob}, 1.3, p).Ok());
    EXPECT_FALSE(enc.LastWasKeyframe());
    ASSERT_EQ(dec.Decode(p, 1, 1.3, read, at, err), Result::Values) << err;
    EXPECT_TRUE(Same(read, Values{int32_t(3), blob}));
}

TEST(StateStreamCodec, MalformedPacketsAreErrorsWithTheByte) {
    // A keyframe of {int32 7, true} (kind, seq 1, time 0, count 2, values) and a delta of it.
    const std::vector<uint8_t> key = {1, 1, 0, 0, 0, 0, 0, 2, 2, 7, 0, 0, 0, 0, 1};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"empty", {}, "the kind is cut off (byte 0)"},
        {"header cut", {1, 1, 0, 0}, "the time is cut off (byte 3)"},
        {"unknown kind", {9, 1, 0, 0, 0, 0, 0}, "kind 9, expected 1 (keyframe) or 2 (delta)"},
        {"huge count", {1, 1, 0, 0, 0, 0, 0, 0xff, 0xff, 0x03}, "at most 8192"},
        {"count past the end",
         {1, 1, 0, 0, 0, 0, 0, 5, 2, 0, 0, 0, 0},
         "the value count 5 but 5 byte(s) are left (byte 8)"},
        {"varint overflow",
         {1, 1, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff},
         "overflows 32 bits"},
        {"unknown type", {1, 1, 0, 0, 0, 0, 0, 1, 12, 0}, "value 1: no value type 12 (0..11)"},
        {"bool of 2", {1, 1, 0, 0, 0, 0, 0, 1, 0, 2}, "a bool is 2, expected 0 or 1 (byte 10)"},
        {"float cut", {1, 1, 0, 0, 0, 0, 0, 1, 3, 0, 0}, "a float is cut off"},
        {"string past the end",
         {1, 1, 0, 0, 0, 0, 0, 1, 5, 40, 'a'},
         "a string's length 40 but 1 byte(s) are left"},
        {"array past the end",
         {1, 1, 0, 0, 0, 0, 0, 1, 9, 3, 0, 0, 0, 0},
         "an array's count 3 but 4 byte(s) are left"},
        {"trailing bytes", {1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 9}, "1 byte(s) after the last value"},
        {"delta mask cut", {2, 2, 0, 0, 0, 0, 0, 1, 0}, "the mask of 2 values is cut off"},
        {"delta mask past the count",
         {2, 2, 0, 0, 0, 0, 0, 1, 0, 0x04},
         "the mask marks values past the 2 of the keyframe"},
        {"delta value cut", {2, 2, 0, 0, 0, 0, 0, 1, 0, 0x01, 7, 0}, "an int32 is cut off"},
        {"delta bool of 3", {2, 2, 0, 0, 0, 0, 0, 1, 0, 0x02, 3}, "a bool is 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateStreamDecoder dec;
        Values read = {int32_t(99)};
        double at = -1;
        std::string err;
        ASSERT_EQ(dec.DecodeBytes(key, 1, 0, read, at, err), Result::Values) << err;
        const Values before = read;
        EXPECT_EQ(dec.DecodeBytes(c.bytes, 1, 0, read, at, err), Result::Invalid);
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        EXPECT_TRUE(Same(read, before)) << "the output is untouched";
    }
    StateStreamDecoder dec;
    Values read;
    double at = 0;
    std::string err;
    EXPECT_EQ(dec.Decode({int32_t(1)}, 1, 0, read, at, err), Result::Invalid);
    EXPECT_EQ(err, "stream packet: chunk 1 is a int32, expected byte[]");
    EXPECT_EQ(dec.Decode({}, 1, 0, read, at, err), Result::Invalid);
}

// Random damage to real packets: every outcome is a result, never a crash, an over-read or a
// huge allocation (the debug build runs this under the address and undefined-behaviour
// sanitizers).
TEST(StateStreamCodec, DamagedPacketsNeverCrashTheDecoder) {
    std::mt19937 rng(5);
    StateStreamEncoder enc;
    std::vector<std::vector<uint8_t>> good;
    const Values kinds = {std::string("name"), std::vector<int32_t>{1, 2, 3},
                          std::vector<std::string>{"x", "yz"}, 2.5, std::vector<bool>{true}};
    for (int i = 0; i < 40; ++i) {
        Values v = CarLike(float(i % 7));
        v.push_back(kinds[size_t(i) % kinds.size()]);
        Values p;
        ASSERT_TRUE(enc.Encode(v, i, p).Ok());
        good.push_back(Bytes(p));
    }
    int invalid = 0;
    for (int i = 0; i < 20000; ++i) {
        StateStreamDecoder dec;
        Values read;
        double at = 0;
        std::string err;
        dec.DecodeBytes(good[0], 1, 0, read, at, err);  // a base for the deltas
        std::vector<uint8_t> b = good[rng() % good.size()];
        switch (rng() % 4) {
            case 0:
                b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:
                b.resize(rng() % b.size());
                break;
            case 2:
                b.insert(b.begin() + std::ptrdiff_t(rng() % b.size()), uint8_t(rng()));
                break;
            default:
                for (auto& x : b)
                    if (rng() % 8 == 0) x = uint8_t(rng());
        }
        const Result r = dec.DecodeBytes(b, 1, 0, read, at, err);
        if (r == Result::Invalid) {
            ++invalid;
            EXPECT_FALSE(err.empty());
        }
    }
    EXPECT_GT(invalid, 5000) << "damage is mostly found";
}

}  // namespace
}  // namespace kx::test
