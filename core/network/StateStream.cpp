/*
 * Checks the typed reads of one stream, and packs whole value sets into keyframe or delta packets
 * and back. Encode turns each value into its payload bytes, compares them with those of its last
 * keyframe, writes the smaller packet form and cuts it into byte-array chunks. Decode joins the
 * chunks, and DecodeBytes rebuilds the full set from the packet alone or from the keyframe it
 * holds. Out and In are mirror images, so a change to one payload layout needs the same change in
 * the other. Encoder and decoder state moves on only with packets accepted, apart from the reset a
 * new sender causes.
 */
#include "core/network/StateStream.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "net/Wire.h"

namespace kx {

// Checks the next value against the variant index Read wants and moves on only when they match.
// The pointer aims into values_, which cannot grow meanwhile because Write refuses a reading
// stream. Once the stream has failed, each later call returns null and the first error stays.
const net::NetValue* StateStream::Next(size_t wanted) {
    if (writing_) return Fail("a writing stream cannot be read"), nullptr;
    if (Failed()) return nullptr;
    // Messages count from 1: with three values received, a fourth read is reported as value 4, of
    // which only 3 were written.
    if (read_ >= values_.size()) {
        Fail("read value " + std::to_string(read_ + 1) + " as " + net::ValueTypeName(wanted) +
             ", but the owner wrote only " + std::to_string(values_.size()));
        return nullptr;
    }
    const net::NetValue& v = values_[read_];
    if (v.index() != wanted) {
        Fail("value " + std::to_string(read_ + 1) + " is a " + net::ValueTypeName(v) +
             ", read as " + net::ValueTypeName(wanted));
        return nullptr;
    }
    ++read_;
    return &v;
}

// Must run after the last Read, since values still unread count as an error. A stream that has
// already failed keeps its first reason, and one with no values and no reads passes.
void StateStream::CheckAllRead() {
    if (!writing_ && !Failed() && read_ != values_.size())
        Fail("the owner wrote " + std::to_string(values_.size()) + " values and " +
             std::to_string(read_) + " were read");
}

// --- the packet bytes ------------------------------------------------------------------------

namespace {

constexpr uint8_t kKeyframe = 1;
constexpr uint8_t kDelta = 2;
// A keyframe's type byte is the index of the value's alternative in NetValue, so reordering those
// alternatives changes the packet format.
constexpr size_t kTypes = std::variant_size_v<net::NetValue>;
/// Packets a keyframe may be behind the last one taken and still be a late one.
constexpr uint16_t kRestartBehind = 256;

/// Serial-number order, so the 16-bit sequence wraps (every 109 minutes at 10 Hz) unnoticed.
bool Newer(uint16_t a, uint16_t b) { return int16_t(uint16_t(a - b)) > 0; }

// The step through int64_t makes the cast to uint32_t wrap modulo 2^32; converting an out-of-range
// double directly would be undefined. For example, 5,000,000 s is 5,000,000,000 ms, which goes out
// as 705,032,704.
uint32_t Millis(double t) { return uint32_t(int64_t(std::llround(t * 1000.0))); }

// Appends little-endian bytes to a vector it only refers to. The vector must outlive it, and
// Encode may also clear or extend that vector directly between calls.
class Out {
public:
    explicit Out(std::vector<uint8_t>& b) : b_(b) {}
    void U8(uint8_t v) { b_.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i)));
    }
    // Seven bits a byte, lowest first, with the high bit set on each byte but the last: 300 goes
    // out as 0xAC, 0x02, and anything below 128 takes one byte.
    void Varint(uint32_t v) {
        while (v >= 0x80) U8(uint8_t(v | 0x80)), v >>= 7;
        U8(uint8_t(v));
    }
    void Payload(const net::NetValue& value) {
        std::visit([&](const auto& v) { One(v); }, value);
    }

private:
    void One(bool v) { U8(v ? 1 : 0); }
    void One(uint8_t v) { U8(v); }
    void One(int32_t v) { U32(uint32_t(v)); }
    // The bit pattern is sent rather than a rounded value, so NaN payloads and the sign of zero
    // stay in the bytes.
    void One(float v) { U32(std::bit_cast<uint32_t>(v)); }
    void One(double v) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        U32(uint32_t(bits)), U32(uint32_t(bits >> 32));
    }
    void One(const std::string& s) {
        Varint(uint32_t(s.size()));
        b_.insert(b_.end(), s.begin(), s.end());
    }
    template <class T>
    void One(const std::vector<T>& list) {
        Varint(uint32_t(list.size()));
        // T(x) turns the proxy that a list of bool yields into a real bool, so that the bool
        // overload is chosen.
        for (const auto& x : list) One(T(x));
    }
    std::vector<uint8_t>& b_;
};

/// Bounds-checked reads; the first failure names what and the byte, and every later read fails.
class In {
public:
    explicit In(std::span<const uint8_t> b) : b_(b) {}
    bool Ok() const { return error_.empty(); }
    size_t Pos() const { return pos_; }
    size_t Left() const { return b_.size() - pos_; }
    const std::string& Error() const { return error_; }
    // Keeps the first failure only, and returns false so that a reader can fail and return in one
    // statement. The position is the offset at the moment of failure, counted from 0.
    bool Fail(const std::string& what) {
        if (error_.empty()) error_ = what + " (byte " + std::to_string(pos_) + ")";
        return false;
    }
    bool U8(uint8_t& v, const char* what) {
        if (!Ok()) return false;
        if (Left() < 1) return Fail(std::string(what) + " is cut off");
        v = b_[pos_++];
        return true;
    }
    bool U16(uint16_t& v, const char* what) {
        uint8_t lo = 0, hi = 0;
        // Both bytes are checked before either is taken, so a cut-off number is reported at its
        // start.
        if (!Need(2, what)) return false;
        U8(lo, what), U8(hi, what);
        v = uint16_t(lo | (hi << 8));
        return true;
    }
    bool U32(uint32_t& v, const char* what) {
        if (!Need(4, what)) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(b_[pos_++]) << (8 * i);
        return true;
    }
    bool Varint(uint32_t& v, const char* what) {
        v = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            uint8_t byte = 0;
            if (!U8(byte, what)) return false;
            // Four bytes have filled 28 bits, so the fifth may add only 4 more. A fifth byte with
            // its continuation bit set is above 0x0f too, which limits a varint to five bytes.
            if (shift == 28 && byte > 0x0f) return Fail(std::string(what) + " overflows 32 bits");
            v |= uint32_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return true;
        }
        return Fail(std::string(what) + " overflows 32 bits");
    }
    /// A count of entries that each take at least `minBytes`, within `max` and the packet.
    bool Count(size_t& n, size_t max, size_t minBytes, const char* what) {
        uint32_t c = 0;
        if (!Varint(c, what)) return false;
        if (c > max)
            return Fail(std::string(what) + " " + std::to_string(c) + ", at most " +
                        std::to_string(max));
        // Refuses a count the remaining bytes cannot hold before the caller sizes anything by it:
        // 1000 int32 values with 40 bytes left would need 4000. The check against max comes first
        // and keeps this product small.
        if (size_t(c) * minBytes > Left())
            return Fail(std::string(what) + " " + std::to_string(c) + " but " +
                        std::to_string(Left()) + " byte(s) are left");
        n = c;
        return true;
    }
    bool Payload(size_t type, net::NetValue& out) { return Alternative<0>(type, out); }

private:
    bool Need(size_t n, const char* what) {
        if (!Ok()) return false;
        if (Left() < n) return Fail(std::string(what) + " is cut off");
        return true;
    }
    // Turns the run-time type number into a compile-time alternative by trying index 0, 1, 2 and
    // so on. Past the last alternative it fails, which also ends the recursion.
    template <size_t I>
    bool Alternative(size_t type, net::NetValue& out) {
        if constexpr (I < kTypes) {
            if (type != I) return Alternative<I + 1>(type, out);
            std::variant_alternative_t<I, net::NetValue> v{};
            if (!One(v)) return false;
            out = std::move(v);
            return true;
        } else {
            return Fail("no value type " + std::to_string(type));
        }
    }
    bool One(bool& v) {
        uint8_t b = 0;
        if (!U8(b, "a bool")) return false;
        // Other values are refused rather than read as true, so each bool has exactly one
        // encoding.
        if (b > 1) return Fail("a bool is " + std::to_string(b) + ", expected 0 or 1");
        v = b == 1;
        return true;
    }
    bool One(uint8_t& v) { return U8(v, "a byte"); }
    bool One(int32_t& v) {
        uint32_t u = 0;
        if (!U32(u, "an int32")) return false;
        v = int32_t(u);
        return true;
    }
    bool One(float& v) {
        uint32_t u = 0;
        if (!U32(u, "a float")) return false;
        v = std::bit_cast<float>(u);
        return true;
    }
    bool One(double& v) {
        uint32_t lo = 0, hi = 0;
        if (!U32(lo, "a double") || !U32(hi, "a double")) return false;
        v = std::bit_cast<double>(uint64_t(lo) | (uint64_t(hi) << 32));
        return true;
    }
    bool One(std::string& s) {
        size_t n = 0;
        if (!Count(n, net::kMaxStringBytes, 1, "a string's length")) return false;
        s.assign(reinterpret_cast<const char*>(b_.data() + pos_), n);
        pos_ += n;
        return true;
    }
    // The fewest bytes one array element can take on the wire. An empty string is just its length
    // byte, hence 1; the fixed-size numbers take their full size.
    template <class T>
    static constexpr size_t MinBytes() {
        if constexpr (std::is_same_v<T, std::string>)
            return 1;
        else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, uint8_t>)
            return 1;
        else
            return sizeof(T);
    }
    template <class T>
    bool One(std::vector<T>& list) {
        size_t n = 0;
        if (!Count(n, net::kMaxEntries, MinBytes<T>(), "an array's count")) return false;
        list.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // Read into a local first, because an element of a bool vector cannot be bound to a
            // bool reference.
            T x{};
            if (!One(x)) return false;
            list[i] = std::move(x);
        }
        return true;
    }

    std::span<const uint8_t> b_;
    size_t pos_ = 0;
    std::string error_;
};

/// The wire's own bound on a value: what it would refuse, refused here with the value's place.
Status CheckBounds(const net::NetValue& v, size_t index) {
    return std::visit(
        [&](const auto& x) -> Status {
            using T = std::decay_t<decltype(x)>;
            auto tooBig = [&](const char* what, size_t n, size_t max) {
                return Status::Failure("state stream: value " + std::to_string(index + 1) + " is " +
                                       what + " of " + std::to_string(n) + ", at most " +
                                       std::to_string(max));
            };
            // Strings also have size(), so they must be handled before the branch for arrays. A
            // string is bounded by bytes and an array by entries, and an array of strings has each
            // of its strings checked as well.
            if constexpr (std::is_same_v<T, std::string>) {
                if (x.size() > net::kMaxStringBytes)
                    return tooBig("a string", x.size(), net::kMaxStringBytes);
            } else if constexpr (requires { x.size(); }) {
                if (x.size() > net::kMaxEntries)
                    return tooBig("an array", x.size(), net::kMaxEntries);
                if constexpr (std::is_same_v<T, std::vector<std::string>>)
                    for (const auto& s : x)
                        if (s.size() > net::kMaxStringBytes)
                            return tooBig("an array with a string", s.size(), net::kMaxStringBytes);
            }
            return Status::Success();
        },
        v);
}

}  // namespace

// Builds the packet in locals and stores the new state only at the end, so each early return
// leaves the base, the sequence number and a forced keyframe as they were. The payloads are
// encoded once and serve the comparison, the delta and the keyframe.
Status StateStreamEncoder::Encode(const std::vector<net::NetValue>& values, double sentAt,
                                  std::vector<net::NetValue>& packet) {
    if (values.size() > net::kMaxEntries)
        return Status::Failure("state stream: " + std::to_string(values.size()) +
                               " values, at most " + std::to_string(net::kMaxEntries));
    std::vector<uint8_t> types(values.size());
    std::vector<std::vector<uint8_t>> payloads(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (Status s = CheckBounds(values[i], i); !s) return s;
        types[i] = uint8_t(values[i].index());
        Out(payloads[i]).Payload(values[i]);
    }
    // A writer made again (its object or game restarted) goes on from where the clock says,
    // ahead of its old numbers at the default rate, rather than from 1.
    const uint16_t last =
        started_ ? seq_ : uint16_t(int64_t(std::floor(std::max(0.0, sentAt) * 10)));
    // A first write at 12.34 s gives floor(123.4) = 123, so it is sent as number 124.
    const uint16_t seq = uint16_t(last + 1);
    std::vector<uint8_t> bytes;
    Out out(bytes);
    // Starts the packet over with the 7 bytes both kinds share: kind, sequence number and time.
    auto header = [&](uint8_t kind) {
        bytes.clear();
        out.U8(kind), out.U16(seq), out.U32(Millis(sentAt));
    };

    // With keyframeEvery at 10, nine deltas follow a keyframe and the tenth write is a keyframe
    // again. Comparing the types also catches a changed count, which the delta below relies on
    // when it indexes keyPayloads_ by value.
    const bool keyDue = !hasKeyframe_ || forceKeyframe_ || sinceKeyframe_ + 1 >= keyframeEvery ||
                        types != keyTypes_;
    bool keyframe = keyDue;
    if (!keyDue) {
        header(kDelta);
        out.U16(keyframeSeq_);
        const size_t maskAt = bytes.size();
        bytes.resize(maskAt + (values.size() + 7) / 8, 0);
        size_t payloadBytes = 0, allPayloadBytes = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            allPayloadBytes += payloads[i].size();
            // Compares bytes, not numbers: a NaN with the same bits counts as unchanged, while 0.0
            // and -0.0 differ.
            if (payloads[i] == keyPayloads_[i]) continue;
            bytes[maskAt + i / 8] |= uint8_t(1u << (i % 8));
            bytes.insert(bytes.end(), payloads[i].begin(), payloads[i].end());
            payloadBytes += payloads[i].size();
        }
        // A keyframe of the same values: header, count, a type byte and the payload of each.
        size_t countBytes = 1;
        for (size_t n = values.size(); n >= 0x80; n >>= 7) ++countBytes;
        // With three floats and one changed, the delta takes 7 + 2 + 1 + 4 = 14 bytes against 7 +
        // 1 + 3 + 12 = 23, so it stays a delta. With one float that changed it is 14 against 13,
        // and a keyframe goes out. A tie goes to the keyframe, which needs no base.
        keyframe = bytes.size() >= 7 + countBytes + values.size() + allPayloadBytes;
    }
    if (keyframe) {
        // Clears any delta built above; the keyframe takes the same sequence number.
        header(kKeyframe);
        out.Varint(uint32_t(values.size()));
        for (size_t i = 0; i < values.size(); ++i) {
            out.U8(types[i]);
            bytes.insert(bytes.end(), payloads[i].begin(), payloads[i].end());
        }
    }

    std::vector<net::NetValue> chunks;
    // The header makes bytes non-empty, so there is at least one chunk. Chunk borders carry no
    // meaning, since the reader joins the chunks in order before parsing.
    for (size_t at = 0; at < bytes.size(); at += net::kMaxEntries) {
        const size_t n = std::min(net::kMaxEntries, bytes.size() - at);
        chunks.emplace_back(std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(at),
                                                 bytes.begin() + std::ptrdiff_t(at + n)));
    }
    // The room server refuses a write over its limit, every time: it is refused here instead,
    // before anything changes, so the next write that fits follows on from the last one sent.
    if (const size_t n = net::ValuesSize(chunks); n > net::kMaxArgsBytes)
        return Status::Failure("state stream: a write of " + std::to_string(n) +
                               " bytes, the server takes at most " +
                               std::to_string(net::kMaxArgsBytes));

    started_ = true;
    if (keyframe) {
        hasKeyframe_ = true;
        forceKeyframe_ = false;
        keyframeSeq_ = seq;
        sinceKeyframe_ = 0;
        keyTypes_ = std::move(types);
        keyPayloads_ = std::move(payloads);
    } else {
        // A delta leaves the stored types and payloads alone, because the next delta is compared
        // with the keyframe again.
        ++sinceKeyframe_;
    }
    seq_ = seq;
    lastWasKeyframe_ = keyframe;
    lastBytes_ = bytes.size();
    packet = std::move(chunks);
    return Status::Success();
}

// Output rules shared with DecodeBytes: values and sentAt are written only for Result::Values, and
// error only for Result::Invalid.
StateStreamDecoder::Result StateStreamDecoder::Decode(const std::vector<net::NetValue>& packet,
                                                      int32_t sender, double now,
                                                      std::vector<net::NetValue>& values,
                                                      double& sentAt, std::string& error) {
    if (packet.empty()) {
        error = "stream packet: no bytes";
        return Result::Invalid;
    }
    // The usual single chunk is parsed in place without a copy. A single value of another type
    // falls through to the loop, which reports it.
    if (packet.size() == 1)
        if (const auto* b = std::get_if<std::vector<uint8_t>>(&packet[0]))
            return DecodeBytes(*b, sender, now, values, sentAt, error);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < packet.size(); ++i) {
        const auto* b = std::get_if<std::vector<uint8_t>>(&packet[i]);
        if (!b) {
            error = "stream packet: chunk " + std::to_string(i + 1) + " is a " +
                    net::ValueTypeName(packet[i]) + ", expected byte[]";
            return Result::Invalid;
        }
        bytes.insert(bytes.end(), b->begin(), b->end());
    }
    return DecodeBytes(bytes, sender, now, values, sentAt, error);
}

// Parses the packet into a local set first, and only a packet read to its last byte may advance
// the sequence number or replace the keyframe.
StateStreamDecoder::Result StateStreamDecoder::DecodeBytes(std::span<const uint8_t> bytes,
                                                           int32_t sender, double now,
                                                           std::vector<net::NetValue>& values,
                                                           double& sentAt, std::string& error) {
    In in(bytes);
    auto invalid = [&] {
        error = "stream packet: " + in.Error();
        return Result::Invalid;
    };
    uint8_t kind = 0;
    uint16_t seq = 0;
    uint32_t millis = 0;
    if (!in.U8(kind, "the kind") || !in.U16(seq, "the sequence number") ||
        !in.U32(millis, "the time"))
        return invalid();
    if (kind != kKeyframe && kind != kDelta) {
        in.Fail("kind " + std::to_string(kind) + ", expected 1 (keyframe) or 2 (delta)");
        return invalid();
    }

    std::vector<net::NetValue> decoded;
    if (kind == kKeyframe) {
        size_t n = 0;
        // Two bytes is the least a value takes: its type, and one payload byte, which is all that
        // a bool or an empty string needs.
        if (!in.Count(n, net::kMaxEntries, 2, "the value count")) return invalid();
        decoded.resize(n);
        for (size_t i = 0; i < n; ++i) {
            uint8_t type = 0;
            if (!in.U8(type, "a value's type")) return invalid();
            if (type >= kTypes) {
                in.Fail("value " + std::to_string(i + 1) + ": no value type " +
                        std::to_string(type) + " (0.." + std::to_string(kTypes - 1) + ")");
                return invalid();
            }
            if (!in.Payload(type, decoded[i])) return invalid();
        }
    } else {
        uint16_t base = 0;
        if (!in.U16(base, "the keyframe's sequence number")) return invalid();
        // Which keyframe the writer meant is only known when it is the one we hold.
        const bool ours = hasKeyframe_ && sender == sender_ && base == keyframeSeq_;
        // This has to come before the mask, whose length follows from the keyframe's value count.
        // lastSeq_ is left alone, so a keyframe overtaken by its own delta is still taken: after
        // 49, delta 51 finds no base, and keyframe 50 arriving next is newer than 49.
        if (!ours) {
            if (sender != sender_) *this = StateStreamDecoder{}, sender_ = sender;
            return Result::NoBase;
        }
        const size_t n = keyValues_.size();
        const size_t maskAt = in.Pos();
        if (in.Left() < (n + 7) / 8) {
            in.Fail("the mask of " + std::to_string(n) + " values is cut off");
            return invalid();
        }
        // Unmarked values keep what the keyframe held, and marked ones are overwritten below using
        // the keyframe's types, as a delta sends none.
        decoded = keyValues_;
        std::vector<uint8_t> mask(bytes.begin() + std::ptrdiff_t(maskAt),
                                  bytes.begin() + std::ptrdiff_t(maskAt + (n + 7) / 8));
        // Moves the reader past the mask copied above; the length check has already made sure
        // these bytes are there.
        for (size_t i = 0; i < mask.size(); ++i) {
            uint8_t skip = 0;
            in.U8(skip, "the mask");
        }
        // For 10 values the mask is 2 bytes and only the low 2 bits of the second may be set. With
        // no values n % 8 is 0, so back() is not called on an empty mask.
        if (n % 8 && (mask.back() >> (n % 8))) {
            in.Fail("the mask marks values past the " + std::to_string(n) + " of the keyframe");
            return invalid();
        }
        for (size_t i = 0; i < n; ++i)
            if ((mask[i / 8] >> (i % 8)) & 1)
                if (!in.Payload(keyValues_[i].index(), decoded[i])) return invalid();
    }
    if (in.Left() > 0) {
        in.Fail(std::to_string(in.Left()) + " byte(s) after the last value");
        return invalid();
    }

    // A new writer starts afresh; so does a keyframe far behind the last packet, which no
    // reordering explains: the writer was made again.
    if (sender != sender_ || (kind == kKeyframe && hasLast_ && !Newer(seq, lastSeq_) &&
                              uint16_t(lastSeq_ - seq) >= kRestartBehind))
        *this = StateStreamDecoder{}, sender_ = sender;
    // Repeats are dropped here too, as their difference is 0. If the last number was 1000,
    // keyframe 900 is merely late and stale, while keyframe 700 is 300 behind and has reset the
    // decoder above, which clears hasLast_ and lets it through.
    if (hasLast_ && !Newer(seq, lastSeq_)) return Result::Stale;
    hasLast_ = true;
    lastSeq_ = seq;
    // Only a keyframe becomes the base; storing a delta's result here would break the next delta,
    // which is relative to the same keyframe.
    if (kind == kKeyframe) {
        hasKeyframe_ = true;
        keyframeSeq_ = seq;
        keyValues_ = decoded;
    }
    // The time goes as milliseconds modulo 2^32; the nearest such moment to now is the one.
    sentAt = now - double(int32_t(Millis(now) - millis)) / 1000.0;
    // The signed difference allows for either order: with now at 10.000 s, 9900 gives 9.9 s, and
    // 10050 gives -50 and so 10.05 s. It holds while the two clocks are within about 24 days of
    // each other.
    values = std::move(decoded);
    return Result::Values;
}

}  // namespace kx
