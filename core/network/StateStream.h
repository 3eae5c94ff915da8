#pragma once
// One write of a view's state by its owner, or one read of it by everyone else. The owner writes
// typed values; each reader reads exactly those types, in the same order and number. A read of
// another type, one value too many or too few is an error for that stream: the read fails, later
// reads of the same stream fail too, and the view reports it (never a silent misread).
//
// On the way the values travel as our own bytes (StateStreamEncoder / StateStreamDecoder): a
// keyframe holds every value with its type, a delta only the values that differ from the
// writer's latest keyframe. Every packet decodes back to the whole set of values.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/Math.h"
#include "core/base/Status.h"
#include "net/NetValue.h"

namespace kx {

namespace detail {
template <class T, class V>
struct IsAlternative;
template <class T, class... A>
struct IsAlternative<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};
}  // namespace detail

/// A value type a state stream, a property or an RPC argument carries.
template <class T>
concept NetValueType = detail::IsAlternative<T, net::NetValue>::value;

class StateStream {
public:
    /// A stream the owner fills.
    StateStream() = default;
    /// A stream a reader takes values from; `sentAt` is the network time the owner wrote them.
    explicit StateStream(std::vector<net::NetValue> received, double sentAt = 0)
        : values_(std::move(received)), sentAt_(sentAt), writing_(false) {}

    bool IsWriting() const { return writing_; }
    bool IsReading() const { return !writing_; }
    /// On a reading stream, the network time (seconds) at which the owner wrote it.
    double SentAt() const { return sentAt_; }

    /// Append a value (bool, uint8_t, int32_t, float, double, a string or an array of these; a
    /// Vec3 is three floats, a Quat four). Ignored, with an error, on a reading stream.
    template <class T>
    void Write(const T& v) {
        if (writing_ == false) return Fail("a reading stream cannot be written");
        if constexpr (std::is_same_v<T, Vec3>) {
            Write(v.x), Write(v.y), Write(v.z);
        } else if constexpr (std::is_same_v<T, Quat>) {
            Write(v.x), Write(v.y), Write(v.z), Write(v.w);
        } else if constexpr (!std::is_same_v<T, bool> &&
                             std::is_convertible_v<const T&, std::string_view>) {
            values_.emplace_back(std::string(std::string_view(v)));
        } else {
            static_assert(NetValueType<T>,
                          "a state stream carries bool, uint8_t, int32_t, float, double, strings "
                          "and arrays of these");
            values_.emplace_back(v);
        }
    }

    /// The next value, which must be of type T. False (and the stream failed) otherwise.
    template <class T>
    bool Read(T& out) {
        if constexpr (std::is_same_v<T, Vec3>) {
            return Read(out.x) && Read(out.y) && Read(out.z);
        } else if constexpr (std::is_same_v<T, Quat>) {
            return Read(out.x) && Read(out.y) && Read(out.z) && Read(out.w);
        } else {
            static_assert(NetValueType<T>, "a state stream carries only network value types");
            const net::NetValue* v = Next(net::NetValue(T{}).index());
            if (!v) return false;
            out = std::get<T>(*v);
            return true;
        }
    }

    /// A reader that got values of the right types but cannot use them (a rotation of no
    /// length) fails the stream with its reason, reported like a misread.
    void Refuse(std::string why) { Fail(std::move(why)); }

    /// Values written so far, or received.
    size_t Count() const { return values_.size(); }
    /// Values read so far.
    size_t Position() const { return read_; }
    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }
    const std::vector<net::NetValue>& Values() const { return values_; }
    /// After the readers: a reading stream with values left over fails.
    void CheckAllRead();

private:
    const net::NetValue* Next(size_t wantedIndex);
    void Fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
    }

    std::vector<net::NetValue> values_;
    size_t read_ = 0;
    double sentAt_ = 0;
    bool writing_ = true;
    std::string error_;
};

/// The writer's side of a view's stream on the wire. Packet bytes (little-endian):
/// kind (1 keyframe, 2 delta), u16 sequence number, u32 milliseconds of network time at the
/// write; a keyframe then has a varint count and each value as a type byte and its payload; a
/// delta has the u16 sequence number of the keyframe it is relative to, a bit mask of the values
/// that differ from that keyframe (one bit per value, lowest bit first) and their payloads.
///
/// Deltas are relative to the latest keyframe rather than to the previous packet, and packets
/// carry sequence numbers instead of waiting for acknowledgements: a stream has many readers that
/// come and go, and the room server passes no answer back to the writer. So a lost delta costs
/// nothing later, a reordered or repeated packet is dropped by its sequence number, a lost
/// keyframe leaves the reader on its last good values until the next keyframe (at most
/// `keyframeEvery` writes), and no packet is ever decoded against the wrong base.
class StateStreamEncoder {
public:
    /// A keyframe at least once in this many writes (10: once a second at 10 Hz).
    int keyframeEvery = 10;

    /// The packet for `values` written at network time `sentAt`, as the StateUpdate's values
    /// (byte chunks within the wire's array bound). A delta when it is smaller than a keyframe;
    /// a keyframe when forced, due, or when the types or count differ from the last keyframe.
    /// Fails for values the wire cannot carry (too many, a string or an array over its bound)
    /// or a packet over what the room server takes for one write (net::kMaxArgsBytes); a
    /// refused write changes nothing, so the next one is relative to the last one sent.
    Status Encode(const std::vector<net::NetValue>& values, double sentAt,
                  std::vector<net::NetValue>& packet);
    /// The next write is a keyframe (a player came in and has no base yet).
    void ForceKeyframe() { forceKeyframe_ = true; }
    bool LastWasKeyframe() const { return lastWasKeyframe_; }
    /// Bytes of the last packet, without the wire's own framing.
    size_t LastBytes() const { return lastBytes_; }

private:
    bool started_ = false;
    bool hasKeyframe_ = false;
    bool forceKeyframe_ = false;
    bool lastWasKeyframe_ = false;
    uint16_t seq_ = 0;
    uint16_t keyframeSeq_ = 0;
    int sinceKeyframe_ = 0;
    size_t lastBytes_ = 0;
    std::vector<uint8_t> keyTypes_;
    std::vector<std::vector<uint8_t>> keyPayloads_;  // each value's bytes, compared bit for bit
};

/// The reader's side of one view's stream.
class StateStreamDecoder {
public:
    enum class Result {
        Values,   ///< `values` is the whole set the owner wrote
        Stale,    ///< older than or the same as a packet already taken: dropped
        NoBase,   ///< a delta of a keyframe this reader does not have: dropped until the next
        Invalid,  ///< not a stream packet: `error` says what and at which byte
    };
    /// Decode one StateUpdate's values from `sender` (the server's stamp; a new sender starts
    /// the stream afresh), received at network time `now`.
    Result Decode(const std::vector<net::NetValue>& packet, int32_t sender, double now,
                  std::vector<net::NetValue>& values, double& sentAt, std::string& error);
    /// The same on the packet's bytes.
    Result DecodeBytes(std::span<const uint8_t> bytes, int32_t sender, double now,
                       std::vector<net::NetValue>& values, double& sentAt, std::string& error);

private:
    int32_t sender_ = 0;
    bool hasLast_ = false;
    uint16_t lastSeq_ = 0;
    bool hasKeyframe_ = false;
    uint16_t keyframeSeq_ = 0;
    std::vector<net::NetValue> keyValues_;
};

}  // namespace kx
