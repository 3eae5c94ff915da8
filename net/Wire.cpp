/*
 * Turns client and server messages into bytes and back. A message is one tag byte, its index in
 * the variant, then its fields in the order listed below, without names or padding; Writer and
 * Reader both walk that list through Fields. In both, the first error sticks, later fields are
 * skipped, and the caller gets a Status that says where it happened. Above single messages sit
 * batches, which put several into one packet, and pieces, which cut a large server message into
 * several packets. ServerPackets joins those again and needs the packets in the order they were
 * made.
 */
#include "net/Wire.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

namespace kx::net {

namespace {

// Each message's fields, listed once for both directions of the codec: the writer and the
// reader walk the same list, so they cannot disagree on the order.
#define KX_WIRE(T, ...)                                          \
    [[maybe_unused]] const char* NameOf(const T*) { return #T; } \
    template <class IO>                                          \
    void Fields(IO& io, T& m) {                                  \
        __VA_ARGS__                                              \
    }

// Fields have no tag or length of their own on the wire, so adding, removing or moving one changes
// the format and both ends must be built from the same list. Fields passed through Finite are
// refused when they hold NaN or infinity.
KX_WIRE(RoomOptions, io(m.maxPlayers, "maxPlayers"); io(m.visible, "visible"); io(m.open, "open");
        io(m.cleanupCacheOnLeave, "cleanupCacheOnLeave"); io(m.lobbyProperties, "lobbyProperties");
        io(m.initialProperties, "initialProperties");)
KX_WIRE(PlayerInfo, io(m.actor, "actor"); io(m.nickname, "nickname");
        io(m.properties, "properties");)
KX_WIRE(RoomInfo, io(m.name, "name"); io(m.open, "open"); io(m.visible, "visible");
        io(m.removed, "removed"); io(m.playerCount, "playerCount"); io(m.maxPlayers, "maxPlayers");
        io(m.properties, "properties");)

KX_WIRE(RpcCall, io(m.viewId, "viewId"); io(m.method, "method"); io(m.target, "target");
        io(m.args, "args"); io(m.sender, "sender");)
KX_WIRE(Instantiation, io(m.viewId, "viewId"); io(m.prefab, "prefab");
        io.Finite(m.position, "position"); io.Finite(m.rotation, "rotation"); io(m.owner, "owner");)
KX_WIRE(StateUpdate, io(m.viewId, "viewId"); io(m.values, "values"); io(m.sender, "sender");)
KX_WIRE(SceneChange, io(m.scene, "scene");)

KX_WIRE(Hello, io(m.appId, "appId"); io(m.appVersion, "appVersion"); io(m.nickname, "nickname");
        io(m.region, "region");)
KX_WIRE(JoinLobby)
KX_WIRE(LeaveLobby)
KX_WIRE(CreateRoom, io(m.name, "name"); io(m.options, "options");)
KX_WIRE(JoinRoom, io(m.name, "name");)
KX_WIRE(JoinRandomRoom)
KX_WIRE(LeaveRoom, io(m.becomeInactive, "becomeInactive");)
KX_WIRE(SetProperties, io(m.actor, "actor"); io(m.values, "values");)
KX_WIRE(SetRoomFlags, io(m.open, "open"); io(m.visible, "visible");)
KX_WIRE(Ping, io.Finite(m.clientTime, "clientTime");)

KX_WIRE(Welcome, io(m.regions, "regions");)
KX_WIRE(Refused, io(m.reason, "reason");)
KX_WIRE(LobbyJoined)
KX_WIRE(LobbyLeft)
KX_WIRE(RoomListUpdate, io(m.rooms, "rooms");)
KX_WIRE(JoinedRoom, io(m.name, "name"); io(m.created, "created"); io(m.maxPlayers, "maxPlayers");
        io(m.open, "open"); io(m.visible, "visible"); io(m.properties, "properties");
        io(m.players, "players"); io(m.localActor, "localActor"); io(m.master, "master");
        io(m.scene, "scene");)
KX_WIRE(JoinFailed, io(m.op, "op"); io(m.code, "code"); io(m.reason, "reason");)
KX_WIRE(LeftRoom)
KX_WIRE(PlayerEntered, io(m.player, "player");)
KX_WIRE(PlayerLeft, io(m.actor, "actor");)
KX_WIRE(MasterChanged, io(m.actor, "actor");)
KX_WIRE(PropertiesChanged, io(m.actor, "actor"); io(m.values, "values"); io(m.sender, "sender");)
KX_WIRE(RoomFlagsChanged, io(m.open, "open"); io(m.visible, "visible");)
KX_WIRE(ViewsDestroyed, io(m.viewIds, "viewIds");)
KX_WIRE(Pong, io.Finite(m.clientTime, "clientTime"); io.Finite(m.serverTime, "serverTime");)
KX_WIRE(OpRefused, io(m.reason, "reason");)

KX_WIRE(ChatConnect, io(m.appId, "appId"); io(m.appVersion, "appVersion"); io(m.userId, "userId");)
KX_WIRE(ChatSubscribe, io(m.channels, "channels"); io(m.history, "history");)
KX_WIRE(ChatUnsubscribe, io(m.channels, "channels");)
KX_WIRE(ChatPublish, io(m.channel, "channel"); io(m.text, "text");)
KX_WIRE(ChatLine, io(m.id, "id"); io(m.sender, "sender"); io(m.text, "text");)
KX_WIRE(ChatConnected, io(m.userId, "userId");)
KX_WIRE(ChatSubscribed, io(m.channel, "channel"); io(m.history, "history"); io(m.users, "users");)
KX_WIRE(ChatUnsubscribed, io(m.channel, "channel");)
KX_WIRE(ChatDelivered, io(m.channel, "channel"); io(m.line, "line");)
KX_WIRE(ChatUserSubscribed, io(m.channel, "channel"); io(m.user, "user");)
KX_WIRE(ChatUserUnsubscribed, io(m.channel, "channel"); io(m.user, "user");
        io(m.disconnected, "disconnected");)
KX_WIRE(MessagePiece, io(m.total, "total"); io(m.bytes, "bytes");)

#undef KX_WIRE

template <class T>
concept HasFields = requires(T& t, int& io) {
    // NameOf has an overload for each type listed with KX_WIRE, so this is what sends a nested
    // struct to Fields instead of to one of the plain Value overloads.
    NameOf(&t);
};

// How many values each enum on the wire has.
template <class E>
constexpr uint8_t kEnumCount = 0;
// Must grow with the enum: with 3, Reader takes 0..2 and refuses a fourth value. An enum without a
// specialisation keeps 0, so Reader refuses whatever comes for it.
template <>
constexpr uint8_t kEnumCount<RpcTarget> = 3;
template <>
constexpr uint8_t kEnumCount<JoinFailure> = 6;
template <>
constexpr uint8_t kEnumCount<RoomOp> = 3;

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// The fewest bytes one entry of an array takes, so a count can be checked against what is left
// before anything is allocated.
template <class T>
constexpr size_t MinBytes() {
    // This must be a lower bound. Too low merely lets a bad count fail later, in Need, but too
    // high would refuse valid messages. A NetValue is its type byte and at least one byte of
    // value; a string is at least its length byte.
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, uint8_t> || std::is_enum_v<T>)
        return 1;
    else if constexpr (std::is_arithmetic_v<T>)
        return sizeof(T);
    else if constexpr (std::is_same_v<T, NetValue>)
        return 2;
    else
        return 1;
}

/// Where the codec is in a message, for error messages: "RoomListUpdate.rooms[2].name".
class Path {
public:
    // Message and field names are kept as pointers, not copied. That works because Text is called
    // while the field is still being handled.
    void Start(const char* message) {
        message_ = message;
        depth_ = 0;
    }
    void Field(const char* name) { Push({name, kField}); }
    void Index(size_t i) { Push({nullptr, i}); }
    void Pop() {
        if (depth_ > 0) --depth_;
    }
    // Steps beyond the first kDepth are left out, so the text of a very deep error stops at its
    // eighth step.
    std::string Text() const {
        std::string s = message_;
        for (size_t i = 0; i < std::min(depth_, kDepth); ++i) {
            if (steps_[i].index == kField)
                s.append(".").append(steps_[i].name);
            else
                s.append("[").append(std::to_string(steps_[i].index)).append("]");
        }
        return s;
    }

private:
    // Marks a step as a named field; an array index cannot reach this value.
    static constexpr size_t kField = SIZE_MAX;
    static constexpr size_t kDepth = 8;
    struct Step {
        const char* name;
        size_t index;
    };
    // depth_ counts on past the array's end although the step is not stored. Otherwise the
    // matching Pop would remove an outer step and later errors would name the wrong field.
    void Push(Step s) {
        if (depth_ < kDepth) steps_[depth_] = s;
        ++depth_;
    }
    const char* message_ = "";
    std::array<Step, kDepth> steps_{};
    size_t depth_ = 0;
};

// For vectors and quaternions one bad component is enough to fail the whole value.
template <class V>
bool AllFinite(const V& v) {
    if constexpr (std::is_same_v<V, Vec3>)
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    else if constexpr (std::is_same_v<V, Quat>)
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
    else
        return std::isfinite(v);
}

// Appends one message to the caller's buffer. Nothing is checked ahead of time: fields are written
// as they come, and Message cuts the buffer back if any of them failed.
class Writer {
public:
    Writer(std::vector<uint8_t>& out, size_t maxBytes) : out_(out), maxBytes_(maxBytes) {}

    // The call made by the KX_WIRE lists. Values come by non-const reference because Reader fills
    // the same fields through the same list; here they are just read.
    template <class T>
    void operator()(T& v, const char* name) {
        if (!error_.empty()) return;
        path_.Field(name);
        Value(v);
        path_.Pop();
    }
    template <class V>
    void Finite(V& v, const char* name) {
        if (!error_.empty()) return;
        path_.Field(name);
        if (!AllFinite(v))
            Fail("is not a finite number");
        else
            Value(v);
        path_.Pop();
    }

    template <class M>
    Status Message(uint8_t tag, M& m) {
        // The buffer may already hold other data. The size limit applies to what comes after this
        // point, and a failure removes just that.
        const size_t start = out_.size();
        path_.Start(NameOf(&m));
        Byte(tag);
        Fields(*this, m);
        // The limit is checked once all fields are written, so the buffer can grow past it for a
        // moment before it is cut back.
        if (error_.empty() && out_.size() - start > maxBytes_)
            error_ = std::string(NameOf(&m)) + ": " + std::to_string(out_.size() - start) +
                     " bytes, " +
                     (maxBytes_ == kMaxMessageBytes ? "a packet" : "a message in pieces") +
                     " is at most " + std::to_string(maxBytes_);
        if (error_.empty()) return Status::Success();
        out_.resize(start);
        return Status::Failure(error_);
    }

private:
    void Fail(const std::string& why) {
        if (error_.empty()) error_ = path_.Text() + ": " + why;
    }
    void Byte(uint8_t b) { out_.push_back(b); }
    // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC
    // 02, and anything below 128 takes one byte.
    void Varint(uint32_t v) {
        while (v >= 0x80) {
            Byte(uint8_t(v | 0x80));
            v >>= 7;
        }
        Byte(uint8_t(v));
    }
    // Lowest byte first whatever the machine's own order, so 0x01020304 goes out as 04 03 02 01. U
    // is unsigned, which keeps the shifts free of sign bits.
    template <class U>
    void Fixed(U bits) {
        for (size_t i = 0; i < sizeof(U); ++i) Byte(uint8_t(bits >> (8 * i)));
    }
    // Comparing before the cast to 32 bits matters: a huge size would otherwise be cut to a small
    // count that does not match the bytes after it. On false nothing was written and the caller
    // must not write the entries.
    bool Count(size_t n, size_t max, const char* what) {
        if (n > max) {
            Fail(std::string("has ") + std::to_string(n) + " " + what + ", at most " +
                 std::to_string(max));
            return false;
        }
        Varint(uint32_t(n));
        return true;
    }

    void Value(bool& v) { Byte(v ? 1 : 0); }
    void Value(uint8_t& v) { Byte(v); }
    void Value(int32_t& v) { Fixed(uint32_t(v)); }
    void Value(float& v) { Fixed(std::bit_cast<uint32_t>(v)); }
    void Value(double& v) { Fixed(std::bit_cast<uint64_t>(v)); }
    void Value(std::string& s) {
        if (Count(s.size(), kMaxStringBytes, "bytes")) out_.insert(out_.end(), s.begin(), s.end());
    }
    // The comma operator runs left to right, which fixes the order x, y, z that Reader repeats.
    void Value(Vec3& v) { Value(v.x), Value(v.y), Value(v.z); }
    void Value(Quat& q) { Value(q.x), Value(q.y), Value(q.z), Value(q.w); }
    // Three states in one byte: 0 is unset, 1 is false, 2 is true.
    void Value(std::optional<bool>& v) { Byte(!v ? 0 : *v ? 2 : 1); }
    template <class E>
    requires std::is_enum_v<E>
    void Value(E& e) { Byte(uint8_t(e)); }
    // Needs its own overload, since the elements of a vector of bool are proxies that cannot bind
    // to the bool& of Value. Each takes a whole byte.
    void Value(std::vector<bool>& v) {
        if (!Count(v.size(), kMaxEntries, "entries")) return;
        for (bool b : v) Byte(b ? 1 : 0);
    }
    // Same layout as the general vector below, a count and then the entries, but copied in one go.
    void Value(std::vector<uint8_t>& v) {
        if (Count(v.size(), kMaxEntries, "entries")) out_.insert(out_.end(), v.begin(), v.end());
    }
    // The loop stops at the first error, so the rest of a long array is not walked for nothing.
    template <class T>
    void Value(std::vector<T>& v) {
        if (!Count(v.size(), kMaxEntries, "entries")) return;
        for (size_t i = 0; i < v.size() && error_.empty(); ++i) {
            path_.Index(i);
            Value(v[i]);
            path_.Pop();
        }
    }
    // The type byte is the alternative's index, so reordering the alternatives of NetValue changes
    // the wire format.
    void Value(NetValue& v) {
        Byte(uint8_t(v.index()));
        std::visit([&](auto& x) { Value(x); }, v);
    }
    void Value(PropertyTable& t) {
        if (!Count(t.size(), kMaxEntries, "entries")) return;
        for (auto& [k, v] : t) {
            // Value takes a non-const string, so the key goes through a copy. The path uses the
            // table's own key, which outlives the step, so an error names the property itself.
            std::string key = k;
            path_.Field(k.c_str());
            Value(key);
            Value(v);
            path_.Pop();
            if (!error_.empty()) break;
        }
    }
    // A nested struct is just its fields in place, with no tag or length in front.
    template <class T>
    requires HasFields<T>
    void Value(T& v) { Fields(*this, v); }

    std::vector<uint8_t>& out_;
    size_t maxBytes_;
    Path path_;
    std::string error_;
};

// Reads one message and fills its fields. Each read first proves through Need or Count that the
// bytes are there, which keeps at_ within size_; the constructor therefore needs at <= size. After
// an error the fields hold zeros or partial data, and the Status is what counts.
class Reader {
public:
    /// Reads from byte `at` of the packet (after its tag); errors count bytes from the start.
    Reader(const uint8_t* data, size_t size, size_t at) : data_(data), size_(size), at_(at) {}

    template <class T>
    void operator()(T& v, const char* name) {
        if (!error_.empty()) return;
        path_.Field(name);
        Value(v);
        path_.Pop();
    }
    template <class V>
    void Finite(V& v, const char* name) {
        if (!error_.empty()) return;
        path_.Field(name);
        // Kept from before the read, so the error points at the value's first byte and not past
        // its end. A value cut short keeps its own error, because the finite check runs only when
        // the read went well.
        const size_t at = at_;
        Value(v);
        if (error_.empty() && !AllFinite(v)) Fail("is not a finite number", at);
        path_.Pop();
    }

    template <class M>
    Status Message(M& m) {
        path_.Start(NameOf(&m));
        Fields(*this, m);
        // Leftover bytes are an error too: they mean that the two ends disagree about the fields,
        // even if each value read so far looked valid.
        if (error_.empty() && at_ != size_)
            error_ = std::to_string(size_ - at_) + " byte(s) after the end of " + NameOf(&m);
        return error_.empty() ? Status::Success() : Status::Failure(error_);
    }

private:
    void Fail(const std::string& why, size_t at) {
        if (error_.empty())
            error_ = path_.Text() + ": " + why + " (byte " + std::to_string(at) + ")";
    }
    bool Need(size_t n) {
        if (!error_.empty()) return false;
        // Compares with what is left instead of adding n to at_, a sum that could wrap around for
        // a large n.
        if (size_ - at_ < n) {
            Fail("the packet ends " + std::to_string(n - (size_ - at_)) + " byte(s) short", at_);
            return false;
        }
        return true;
    }
    // Gives 0 when the packet has ended. As 0 is also a valid byte, callers that act on it must
    // look at error_.
    uint8_t Byte() { return Need(1) ? data_[at_++] : 0; }
    bool Varint(uint32_t& out) {
        const size_t at = at_;
        uint64_t v = 0;
        // At most five bytes, 35 bits, gathered in 64 so that an overflow stays visible: FF FF FF
        // FF 0F is the largest count, while FF FF FF FF 1F exceeds 32 bits and fails. Five bytes
        // that all have the top bit set leave the loop and fail the same way.
        for (int shift = 0; shift < 35; shift += 7) {
            if (!Need(1)) return false;
            const uint8_t b = data_[at_++];
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                if (v > UINT32_MAX) break;
                out = uint32_t(v);
                return true;
            }
        }
        Fail("a count longer than 32 bits", at);
        return false;
    }
    template <class U>
    U Fixed() {
        if (!Need(sizeof(U))) return 0;
        U bits = 0;
        // The cast to U comes before the shift; a plain byte would be promoted to int, too narrow
        // for the upper bytes of a 64-bit value.
        for (size_t i = 0; i < sizeof(U); ++i) bits |= U(data_[at_ + i]) << (8 * i);
        at_ += sizeof(U);
        return bits;
    }
    /// A count of entries of at least `minBytes` each: within `max` and within the packet.
    bool Count(size_t& n, size_t max, size_t minBytes, const char* what) {
        const size_t at = at_;
        uint32_t c = 0;
        if (!Varint(c)) return false;
        if (c > max) {
            Fail("has " + std::to_string(c) + " " + what + ", at most " + std::to_string(max), at);
            return false;
        }
        // A few bytes can claim a large count, so it is held against the packet before the caller
        // allocates: 1000 entries of four bytes need 4000 bytes and are refused when 100 are left.
        // The product is taken in 64 bits and cannot wrap.
        if (uint64_t(c) * minBytes > size_ - at_) {
            Fail("has " + std::to_string(c) + " " + what + " but the packet has " +
                     std::to_string(size_ - at_) + " byte(s) left",
                 at);
            return false;
        }
        n = c;
        return true;
    }

    void Value(bool& v) {
        const size_t at = at_;
        const uint8_t b = Byte();
        // Other non-zero bytes are refused instead of read as true, so each value has one
        // encoding.
        if (b > 1) Fail("a bool is 0 or 1, found " + std::to_string(b), at);
        v = b == 1;
    }
    void Value(uint8_t& v) { v = Byte(); }
    void Value(int32_t& v) { v = int32_t(Fixed<uint32_t>()); }
    void Value(float& v) { v = std::bit_cast<float>(Fixed<uint32_t>()); }
    void Value(double& v) { v = std::bit_cast<double>(Fixed<uint64_t>()); }
    void Value(std::string& s) {
        size_t n = 0;
        // With one byte per entry, Count has already shown that n bytes are left, so the copy
        // below needs no check of its own.
        if (!Count(n, kMaxStringBytes, 1, "bytes")) return;
        s.assign(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
    }
    void Value(Vec3& v) { Value(v.x), Value(v.y), Value(v.z); }
    void Value(Quat& q) { Value(q.x), Value(q.y), Value(q.z), Value(q.w); }
    void Value(std::optional<bool>& v) {
        const size_t at = at_;
        const uint8_t b = Byte();
        if (b > 2) Fail("an optional bool is 0, 1 or 2, found " + std::to_string(b), at);
        v = b == 0 ? std::nullopt : std::optional<bool>(b == 2);
    }
    template <class E>
    requires std::is_enum_v<E>
    void Value(E& e) {
        const size_t at = at_;
        const uint8_t b = Byte();
        if (b >= kEnumCount<E>)
            Fail("no such value " + std::to_string(b) + " (0.." +
                     std::to_string(kEnumCount<E> - 1) + ")",
                 at);
        // An enum out of range falls back to 0, so the field never holds a value outside its enum
        // even though the message is refused.
        e = E(b < kEnumCount<E> ? b : 0);
    }
    void Value(std::vector<bool>& v) {
        size_t n = 0;
        if (!Count(n, kMaxEntries, 1, "entries")) return;
        v.assign(n, false);
        for (size_t i = 0; i < n && error_.empty(); ++i) {
            path_.Index(i);
            // Read into a plain bool first, as v[i] is a proxy that cannot bind to bool&.
            bool b = false;
            Value(b);
            v[i] = b;
            path_.Pop();
        }
    }
    void Value(std::vector<uint8_t>& v) {
        size_t n = 0;
        if (!Count(n, kMaxEntries, 1, "entries")) return;
        v.assign(data_ + at_, data_ + at_ + n);
        at_ += n;
    }
    template <class T>
    void Value(std::vector<T>& v) {
        size_t n = 0;
        if (!Count(n, kMaxEntries, MinBytes<T>(), "entries")) return;
        // Resizing ahead is bounded, since Count has limited n by kMaxEntries and by the bytes
        // left.
        v.resize(n);
        for (size_t i = 0; i < n && error_.empty(); ++i) {
            path_.Index(i);
            Value(v[i]);
            path_.Pop();
        }
    }
    // Turns the type number known at run time into a type known at compile time, by trying I = 0,
    // 1, 2 and so on until it matches. Past the last alternative it does nothing, which the range
    // check in the caller rules out.
    template <size_t I = 0>
    void ValueOfType(size_t type, NetValue& v) {
        if constexpr (I < std::variant_size_v<NetValue>) {
            if (type != I) return ValueOfType<I + 1>(type, v);
            std::variant_alternative_t<I, NetValue> x{};
            Value(x);
            v = std::move(x);
        }
    }
    void Value(NetValue& v) {
        const size_t at = at_;
        const uint8_t type = Byte();
        // On a packet that has ended, type is 0 and would pass for the first alternative.
        if (!error_.empty()) return;
        if (type >= std::variant_size_v<NetValue>)
            return Fail("no value type " + std::to_string(type) + " (0.." +
                            std::to_string(std::variant_size_v<NetValue> - 1) + ")",
                        at);
        ValueOfType(type, v);
    }
    void Value(PropertyTable& t) {
        size_t n = 0;
        if (!Count(n, kMaxEntries, 2, "entries")) return;
        t.clear();
        for (size_t i = 0; i < n && error_.empty(); ++i) {
            // The step is the entry's index because its key has not been read yet; Writer, which
            // knows the key, names it instead.
            path_.Index(i);
            const size_t at = at_;
            std::string key;
            Value(key);
            NetValue v;
            Value(v);
            // emplace keeps the first entry and reports a repeated key, which refuses the message
            // rather than dropping one of the two values. The error points at the start of the
            // second key.
            if (error_.empty() && !t.emplace(std::move(key), std::move(v)).second)
                Fail("a key comes twice", at);
            path_.Pop();
        }
    }
    template <class T>
    requires HasFields<T>
    void Value(T& v) { Fields(*this, v); }

    const uint8_t* data_;
    size_t size_;
    size_t at_;
    Path path_;
    std::string error_;
};

// The tag is the alternative's index in the variant, so inserting a message type anywhere but at
// the end renumbers those after it and breaks older peers.
template <class Variant>
Status EncodeAny(const Variant& message, std::vector<uint8_t>& out,
                 size_t maxBytes = kMaxMessageBytes) {
    Writer w(out, maxBytes);
    // The writer takes the fields by reference, as the reader does, and only reads them.
    return std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            return w.Message(uint8_t(message.index()), const_cast<M&>(m));
        },
        message);
}

template <size_t I, class Variant>
Status DecodeAt(size_t tag, Reader& r, Variant& out) {
    if constexpr (I < std::variant_size_v<Variant>) {
        if (tag != I) return DecodeAt<I + 1>(tag, r, out);
        std::variant_alternative_t<I, Variant> m{};
        Status s = r.Message(m);
        if (s) out = std::move(m);
        return s;
    } else {
        return Status::Failure("unknown message");
    }
}

template <class Variant>
Status DecodeAny(const uint8_t* data, size_t size, Variant& out, const char* side,
                 size_t maxBytes = kMaxMessageBytes, size_t begin = 0) {
    // The message is bytes begin..size of the packet; errors count bytes from the packet's start.
    if (size == begin) return Status::Failure("an empty packet");
    // Checked before the tag is looked at. The subtraction cannot wrap as long as begin <= size,
    // which callers must ensure.
    if (size - begin > maxBytes)
        return Status::Failure("a packet of " + std::to_string(size - begin) + " bytes, at most " +
                               std::to_string(maxBytes));
    const size_t tag = data[begin];
    if (tag >= std::variant_size_v<Variant>)
        return Status::Failure("unknown message type " + std::to_string(tag) + " (" + side +
                               " sends 0.." + std::to_string(std::variant_size_v<Variant> - 1) +
                               ")");
    Reader r(data, size, begin + 1);
    return DecodeAt<0>(tag, r, out);
}

template <class Variant>
constexpr const char* SideOf() {
    return std::is_same_v<Variant, ClientMessage> ? "a client" : "the server";
}

// Length of the varint that AppendToBatch writes: 1 byte up to 127, 2 from 128 to 16383. The two
// must stay in step, or BatchedSize gives wrong sizes.
size_t VarintBytes(size_t n) {
    size_t bytes = 1;
    while (n >= 0x80) n >>= 7, ++bytes;
    return bytes;
}

/// The messages of one packet: itself, or the entries of a batch. Nothing is appended to `out`
/// unless every entry decodes.
template <class Variant>
Status DecodeEntries(const uint8_t* data, size_t size, std::vector<Variant>& out,
                     size_t maxEntries) {
    // The first byte alone tells a batch from a single message, so kBatchTag must never equal a
    // message's tag. An empty packet also goes this way, where DecodeAny reports it, and data[0]
    // is not read.
    if (size == 0 || data[0] != kBatchTag) {
        Variant m;
        Status s = DecodeAny(data, size, m, SideOf<Variant>());
        if (s) out.push_back(std::move(m));
        return s;
    }
    if (size > kMaxMessageBytes)
        return Status::Failure("a packet of " + std::to_string(size) + " bytes, at most " +
                               std::to_string(kMaxMessageBytes));
    std::vector<Variant> got;
    size_t at = 1;
    if (at == size) return Status::Failure("a batch of no messages");
    while (at < size) {
        // Checked before the entry is decoded: a packet of tiny entries must not cost memory
        // in proportion to its count before the sender's rate refuses it.
        if (got.size() == maxEntries) return Status::Failure(TooManyMessagesError(maxEntries));
        const size_t start = at;
        uint64_t n = 0;
        bool done = false;
        // The entry's length, in the same form as Varint writes. done stays false both when the
        // packet ends inside the length and when a fifth byte still says that more follow.
        for (int shift = 0; shift < 35 && at < size; shift += 7) {
            const uint8_t b = data[at++];
            n |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                done = true;
                break;
            }
        }
        const std::string where =
            "batch entry " + std::to_string(got.size()) + " (byte " + std::to_string(start) + ")";
        if (!done) return Status::Failure(where + ": its length is cut short or too long");
        // After this, at + n lies within the packet, so the decode and the step to the next entry
        // cannot run past its end.
        if (n == 0 || n > size - at)
            return Status::Failure(where + ": a message of " + std::to_string(n) +
                                   " bytes, the packet has " + std::to_string(size - at) + " left");
        Variant m;
        // The whole packet is passed with the entry's range, so byte positions in errors count
        // from the packet's start. Entries go to DecodeAny and not back here, so batches do not
        // nest.
        if (Status s = DecodeAny(data, at + size_t(n), m, SideOf<Variant>(), kMaxMessageBytes, at);
            !s)
            return Status::Failure(where + ": " + s.error);
        got.push_back(std::move(m));
        at += size_t(n);
    }
    for (auto& m : got) out.push_back(std::move(m));
    return Status::Success();
}

}  // namespace

// Appends to out, which may already hold bytes; on failure out is as it was.
Status Encode(const ClientMessage& message, std::vector<uint8_t>& out) {
    return EncodeAny(message, out);
}
Status Encode(const ServerMessage& message, std::vector<uint8_t>& out) {
    return EncodeAny(message, out);
}
Status Decode(const uint8_t* data, size_t size, ClientMessage& out) {
    return DecodeAny(data, size, out, SideOf<ClientMessage>());
}
Status Decode(const uint8_t* data, size_t size, ServerMessage& out) {
    return DecodeAny(data, size, out, SideOf<ServerMessage>());
}

// The first message also writes the batch tag. No limit is checked here: the caller must keep the
// batch within kMaxMessageBytes, or the receiver refuses all of it. The message must not be empty,
// nor lie inside batch, which may reallocate while it grows.
void AppendToBatch(const uint8_t* message, size_t size, std::vector<uint8_t>& batch) {
    if (batch.empty()) batch.push_back(kBatchTag);
    for (size_t n = size; true; n >>= 7) {
        if (n < 0x80) {
            batch.push_back(uint8_t(n));
            break;
        }
        batch.push_back(uint8_t(n | 0x80));
    }
    batch.insert(batch.end(), message, message + size);
}

// What one message adds to a batch, its length prefix included: 300 bytes cost 302. The batch's
// own tag byte is extra and counted once.
size_t BatchedSize(size_t size) { return VarintBytes(size) + size; }

std::string TooManyMessagesError(size_t maxEntries) {
    return "more than " + std::to_string(maxEntries) + " messages in one packet";
}

// maxEntries limits batches; a packet that is a single message is not held against it.
Status DecodePacket(const uint8_t* data, size_t size, std::vector<ClientMessage>& out,
                    size_t maxEntries) {
    return DecodeEntries(data, size, out, maxEntries);
}
Status DecodePacket(const uint8_t* data, size_t size, std::vector<ServerMessage>& out,
                    size_t maxEntries) {
    return DecodeEntries(data, size, out, maxEntries);
}

Status EncodeInPieces(const ServerMessage& message, std::vector<std::vector<uint8_t>>& out) {
    std::vector<uint8_t> whole;
    // Most messages are a state or a call of a few hundred bytes: one allocation, not a doubling
    // per byte written.
    whole.reserve(512);
    // The larger limit applies here, as the message may still be cut. If it fits one packet after
    // all, it goes out unchanged, with no piece around it.
    if (Status s = EncodeAny(message, whole, kMaxJoinedBytes); !s) return s;
    if (whole.size() <= kMaxMessageBytes) {
        out.push_back(std::move(whole));
        return Status::Success();
    }
    // Join refuses a joined message that is itself a piece, so one must not be sent that way.
    if (std::holds_alternative<MessagePiece>(message))
        return Status::Failure("a message piece is not cut into pieces");
    std::vector<std::vector<uint8_t>> pieces;
    // Cuts the encoded bytes, tag included, without regard to fields, so that the pieces put end
    // to end are an ordinary encoded message. A message of two and a half times kPieceBytes gives
    // two full pieces and one half-sized one.
    for (size_t at = 0; at < whole.size(); at += kPieceBytes) {
        const size_t n = std::min(kPieceBytes, whole.size() - at);
        // Each piece repeats the size of the whole, which lets the receiver notice a piece of
        // another message. The size travels as int32_t, so kMaxJoinedBytes must fit in one.
        MessagePiece piece{int32_t(whole.size()),
                           std::vector<uint8_t>(whole.begin() + std::ptrdiff_t(at),
                                                whole.begin() + std::ptrdiff_t(at + n))};
        pieces.emplace_back();
        // A piece adds its tag, four bytes of total and a byte count to its bytes, so kPieceBytes
        // must leave room for these under kMaxMessageBytes and must not exceed kMaxEntries. Pieces
        // are gathered aside, so out gets all of them or none.
        if (Status s = EncodeAny(ServerMessage(std::move(piece)), pieces.back()); !s) return s;
    }
    for (auto& p : pieces) out.push_back(std::move(p));
    return Status::Success();
}

Status ServerPackets::Read(const uint8_t* data, size_t size, std::vector<ServerMessage>& out) {
    std::vector<ServerMessage> got;
    if (Status s = DecodePacket(data, size, got); !s) return s;
    // This packet's pieces go after what earlier packets left and nothing before them is touched
    // until the packet has read whole, so a refused packet is undone by cutting them off.
    const size_t kept = joined_.size();
    const size_t keptTotal = total_;
    size_t begin = 0;  // where the message being joined starts in joined_
    std::vector<ServerMessage> whole;
    Status s = Join(got, begin, whole);
    if (!s) {
        joined_.resize(kept);
        total_ = keptTotal;
        // Gives back the room reserved for a message that was refused. With kept above 0, an
        // earlier message is still being joined and needs its room.
        if (kept == 0) joined_.shrink_to_fit();
        return s;
    }
    // Drops the messages that were completed and moves an unfinished one to the front, so the next
    // call can again start with begin at 0.
    joined_.erase(joined_.begin(), joined_.begin() + std::ptrdiff_t(begin));
    if (joined_.empty()) {
        total_ = 0;
        joined_.shrink_to_fit();
    }
    for (auto& m : whole) out.push_back(std::move(m));
    return Status::Success();
}

Status ServerPackets::Join(std::vector<ServerMessage>& got, size_t& begin,
                           std::vector<ServerMessage>& whole) {
    for (auto& m : got) {
        auto* piece = std::get_if<MessagePiece>(&m);
        // joined_ from begin onwards is the message in progress; anything before begin belongs to
        // messages already finished in this packet.
        const size_t have = joined_.size() - begin;
        if (!piece) {
            // The pieces of a message must follow one another without a break, across packets too;
            // a whole message may come only when none is half joined.
            if (have > 0)
                return Status::Failure(std::string(MessageName(m)) +
                                       " came between the pieces of a " + std::to_string(total_) +
                                       "-byte message");
            whole.push_back(std::move(m));
            continue;
        }
        if (have == 0) {
            // A total that would fit one packet is refused, as EncodeInPieces never cuts such a
            // message. The signed comparison also catches negative totals before the cast to
            // size_t below.
            if (piece->total <= int32_t(kMaxMessageBytes) ||
                piece->total > int32_t(kMaxJoinedBytes))
                return Status::Failure("a message in pieces of " + std::to_string(piece->total) +
                                       " bytes, expected " + std::to_string(kMaxMessageBytes + 1) +
                                       ".." + std::to_string(kMaxJoinedBytes));
            total_ = size_t(piece->total);
            // One message's room; one that starts after another in the same packet grows as
            // it comes, so a packet cannot ask for two messages' worth.
            if (begin == 0) joined_.reserve(total_);
        } else if (size_t(piece->total) != total_) {
            return Status::Failure("a piece of a " + std::to_string(piece->total) +
                                   "-byte message among those of a " + std::to_string(total_) +
                                   "-byte one");
        }
        // An empty piece would bring the message no nearer to its end. The subtraction cannot
        // wrap, because a message that reaches total_ is finished at once and have starts again
        // from 0.
        if (piece->bytes.empty() || piece->bytes.size() > total_ - have)
            return Status::Failure("a piece of " + std::to_string(piece->bytes.size()) +
                                   " bytes where " + std::to_string(total_ - have) +
                                   " of the message are left");
        joined_.insert(joined_.end(), piece->bytes.begin(), piece->bytes.end());
        if (joined_.size() - begin < total_) continue;
        ServerMessage joined;
        // Decoded as one message under the larger limit. Byte positions in its error count from
        // the start of the joined message, not of a packet.
        if (Status s = DecodeAny(joined_.data() + begin, total_, joined, SideOf<ServerMessage>(),
                                 kMaxJoinedBytes);
            !s)
            return Status::Failure("a message in pieces: " + s.error);
        if (std::holds_alternative<MessagePiece>(joined))
            return Status::Failure("a message in pieces is itself a piece");
        whole.push_back(std::move(joined));
        // The finished bytes stay in joined_ until Read erases them. If a later message in the
        // packet fails, Read can thus still restore what earlier packets left.
        begin = joined_.size();
    }
    return Status::Success();
}

// The name is the type's own, taken from the KX_WIRE list as a string literal, so the pointer
// stays valid after the message is gone.
const char* MessageName(const ClientMessage& message) {
    return std::visit([](const auto& m) { return NameOf(&m); }, message);
}
const char* MessageName(const ServerMessage& message) {
    return std::visit([](const auto& m) { return NameOf(&m); }, message);
}

}  // namespace kx::net
