/*
 * Finds servers on the local network over UDP: DiscoverySearch sends probes, DiscoveryResponder
 * answers with where its rooms are, and both are polled without waiting. Writer and Reader share
 * one byte layout, so the decoders must read fields in the order the encoders write them, and a
 * changed layout calls for a new kVersion, as Reader refuses any other. Each side's Poll takes
 * datagrams from its UdpSocket, drops those that are malformed or for another app id, and then
 * answers or lists the sender. Start is the only way to make either object, so its socket is there
 * from the beginning.
 */
#include "net/Discovery.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace kx::net {

namespace {

constexpr uint8_t kVersion = 1;
// Probe and answer differ in the fourth byte, so neither decodes as the other.
constexpr char kProbeMagic[4] = {'K', 'X', 'D', 'Q'};
constexpr char kAnswerMagic[4] = {'K', 'X', 'D', 'A'};
constexpr size_t kMaxName = 64;
constexpr size_t kMaxRegions = 16;
// Datagrams read in one poll: a flood waits for the next one rather than stalling the rooms.
constexpr int kMaxPerPoll = 64;

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void Bytes(const char* b, size_t n) { out_.insert(out_.end(), b, b + n); }
    void U8(uint8_t v) { out_.push_back(v); }
    // Low byte first, whatever the machine: port 5055 is 0x13BF and goes out as BF 13.
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    // One length byte, then the text with no terminator, so kMaxName must stay at or below 255 for
    // the length to fit. A name that is too long writes nothing.
    Status Name(const std::string& s, const char* what) {
        if (s.size() > kMaxName)
            return Status::Failure(std::string(what) + " of " + std::to_string(s.size()) +
                                   " bytes, at most " + std::to_string(kMaxName));
        U8(uint8_t(s.size()));
        Bytes(s.data(), s.size());
        return Status::Success();
    }

private:
    std::vector<uint8_t>& out_;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    Status Magic(const char (&magic)[4], const char* what) {
        // Five bytes are the magic and the version; checking the size first keeps the compare and
        // data_[4] inside the datagram.
        if (size_ < 5 || std::memcmp(data_, magic, 4) != 0)
            return Status::Failure(std::string("not a ") + what);
        if (data_[4] != kVersion)
            return Status::Failure(std::string(what) + " of version " + std::to_string(data_[4]) +
                                   ", this game reads " + std::to_string(kVersion));
        at_ = 5;
        return Status::Success();
    }
    bool U8(uint8_t& v) {
        if (at_ + 1 > size_) return false;
        v = data_[at_++];
        return true;
    }
    bool U16(uint16_t& v) {
        uint8_t a = 0, b = 0;
        if (!U8(a) || !U8(b)) return false;
        v = uint16_t(a | b << 8);
        return true;
    }
    bool U32(uint32_t& v) {
        uint16_t a = 0, b = 0;
        if (!U16(a) || !U16(b)) return false;
        v = a | uint32_t(b) << 16;
        return true;
    }
    Status Name(std::string& s, const char* what) {
        uint8_t n = 0;
        // at_ stands just past the length byte here, so this compares the end of the text with the
        // end of the datagram before any of the text is read.
        if (!U8(n) || at_ + n > size_) return Short(what);
        if (n > kMaxName)
            return Status::Failure(std::string(what) + " of " + std::to_string(n) +
                                   " bytes, at most " + std::to_string(kMaxName) + " (byte " +
                                   std::to_string(at_ - 1) + ")");
        // s is filled before its bytes are checked, so a caller may use it only on success.
        s.assign(reinterpret_cast<const char*>(data_ + at_), n);
        for (unsigned char ch : s)
            if (ch < 0x20 || ch == 0x7F)
                return Status::Failure(std::string(what) + " holds a control character");
        at_ += n;
        return Status::Success();
    }
    Status Short(const char* what) const {
        return Status::Failure(std::string(what) + ": the datagram ends early (byte " +
                               std::to_string(at_) + " of " + std::to_string(size_) + ")");
    }
    size_t At() const { return at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Gives address:port; DiscoverySearch::Poll relies on the last colon being the one before the
// port.
std::string AddressText(const ENetAddress& a) {
    char ip[64] = "?";
    enet_address_get_host_ip(&a, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(a.port);
}

}  // namespace

/// A non-blocking UDP socket of ENet's, closed with its owner.
class UdpSocket {
public:
    /// Bound to `address`:`port`; null and `error` when it cannot be.
    static std::unique_ptr<UdpSocket> Open(const std::string& address, uint16_t port,
                                           bool broadcast, std::string& error) {
        ENetAddress a{};
        if (enet_address_set_host_ip(&a, address.c_str()) != 0) {
            error = "not an IPv4 address: '" + address.substr(0, 64) + "'";
            return nullptr;
        }
        a.port = port;
        if (enet_initialize() != 0) {
            error = "ENet could not start";
            return nullptr;
        }
        // From here on u owns the socket and the enet_initialize above: each early return destroys
        // it, and its destructor closes the socket, if there is one, and calls enet_deinitialize.
        std::unique_ptr<UdpSocket> u(new UdpSocket(enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM)));
        if (u->socket_ == ENET_SOCKET_NULL) {
            error = "no UDP socket to be had";
            return nullptr;
        }
        enet_socket_set_option(u->socket_, ENET_SOCKOPT_NONBLOCK, 1);
        // The system refuses to send to a broadcast address without this option.
        if (broadcast) enet_socket_set_option(u->socket_, ENET_SOCKOPT_BROADCAST, 1);
        if (enet_socket_bind(u->socket_, &a) != 0) {
            error = "cannot listen on " + AddressText(a) + " (in use, or not this machine's)";
            return nullptr;
        }
        // Read back from the socket, since a port of 0 lets the system pick one.
        ENetAddress bound{};
        enet_socket_get_address(u->socket_, &bound);
        u->port_ = bound.port;
        return u;
    }
    ~UdpSocket() {
        if (socket_ != ENET_SOCKET_NULL) enet_socket_destroy(socket_);
        enet_deinitialize();
    }
    uint16_t Port() const { return port_; }
    /// One datagram into `buffer`: its length, 0 for none left. A datagram longer than the
    /// buffer comes cut short and fails its decoding.
    int Receive(ENetAddress& from, std::vector<uint8_t>& buffer) {
        ENetBuffer b;
        b.data = buffer.data();
        b.dataLength = buffer.size();
        return enet_socket_receive(socket_, &from, &b, 1);
    }
    bool Send(const ENetAddress& to, const std::vector<uint8_t>& bytes) {
        ENetBuffer b;
        b.data = const_cast<uint8_t*>(bytes.data());
        b.dataLength = bytes.size();
        // ENet gives 0 when the send would block and a negative number on an error, so only an
        // error returns false.
        return enet_socket_send(socket_, &to, &b, 1) >= 0;
    }

private:
    explicit UdpSocket(ENetSocket s) : socket_(s) {}
    ENetSocket socket_;
    uint16_t port_ = 0;
};

// The id is cut to kMaxName first, so Name cannot fail and its status is dropped. For kxdrive the
// content is 4 + 1 + 1 + 7 = 13 bytes, and the resize adds 243 zeros to reach kProbeBytes.
std::vector<uint8_t> EncodeProbe(const DiscoveryProbe& probe) {
    std::vector<uint8_t> out;
    out.reserve(kProbeBytes);
    Writer w(out);
    w.Bytes(kProbeMagic, 4);
    w.U8(kVersion);
    w.Name(probe.appId.substr(0, kMaxName), "appId");
    out.resize(kProbeBytes, 0);
    return out;
}

Status DecodeProbe(const uint8_t* data, size_t size, DiscoveryProbe& out) {
    Reader r(data, size);
    if (Status s = r.Magic(kProbeMagic, "discovery probe"); !s) return s;
    // The padding after the name counts toward this length but is not read.
    if (size != kProbeBytes)
        return Status::Failure("a probe of " + std::to_string(size) + " bytes, not " +
                               std::to_string(kProbeBytes));
    return r.Name(out.appId, "appId");
}

// Written to a buffer of its own and appended to out only at the end, so a failure leaves out as
// it was.
Status EncodeAnswer(const DiscoveryAnswer& a, std::vector<uint8_t>& out) {
    std::vector<uint8_t> bytes;
    // Also keeps g++ 12 from a false overflow warning on inserts into an empty vector.
    bytes.reserve(kProbeBytes);
    Writer w(bytes);
    w.Bytes(kAnswerMagic, 4);
    w.U8(kVersion);
    if (Status s = w.Name(a.appId, "appId"); !s) return s;
    if (Status s = w.Name(a.appVersion, "appVersion"); !s) return s;
    if (Status s = w.Name(a.address, "address"); !s) return s;
    w.U16(a.port);
    if (a.regions.size() > kMaxRegions)
        return Status::Failure("at most " + std::to_string(kMaxRegions) + " regions");
    w.U8(uint8_t(a.regions.size()));
    for (const std::string& region : a.regions)
        if (Status s = w.Name(region, "region"); !s) return s;
    w.U32(a.roomCount);
    // The bounds on single names do not ensure this: 16 regions of 64 bytes alone take 16 * 65 =
    // 1040 bytes. The fixed fields and the first three length bytes use 15 of the 256, which
    // leaves 241 for the text and the regions' length bytes.
    if (bytes.size() > kProbeBytes)
        return Status::Failure("an answer of " + std::to_string(bytes.size()) +
                               " bytes, longer than a probe");
    out.insert(out.end(), bytes.begin(), bytes.end());
    return Status::Success();
}

// Fills out as it goes, so after a failure out may hold part of an answer.
Status DecodeAnswer(const uint8_t* data, size_t size, DiscoveryAnswer& out) {
    Reader r(data, size);
    if (Status s = r.Magic(kAnswerMagic, "discovery answer"); !s) return s;
    if (Status s = r.Name(out.appId, "appId"); !s) return s;
    if (Status s = r.Name(out.appVersion, "appVersion"); !s) return s;
    if (Status s = r.Name(out.address, "address"); !s) return s;
    uint8_t regions = 0;
    if (!r.U16(out.port) || !r.U8(regions)) return r.Short("port and regions");
    // Checked before the list is sized, so the count byte cannot ask for more than kMaxRegions
    // strings.
    if (regions > kMaxRegions)
        return Status::Failure(std::to_string(regions) + " regions, at most " +
                               std::to_string(kMaxRegions));
    out.regions.assign(regions, {});
    for (std::string& region : out.regions)
        if (Status s = r.Name(region, "region"); !s) return s;
    if (!r.U32(out.roomCount)) return r.Short("roomCount");
    // Unlike a probe, an answer has no padding, so it must end exactly here. At() never passes
    // size, which keeps the subtraction from wrapping.
    if (r.At() != size)
        return Status::Failure(std::to_string(size - r.At()) + " byte(s) after the answer");
    if (out.port == 0) return Status::Failure("an answer with port 0");
    return Status::Success();
}

// --- the server's side ------------------------------------------------------------------------

std::unique_ptr<DiscoveryResponder> DiscoveryResponder::Start(
    Options options, std::function<void(const std::string&)> log, std::string& error) {
    auto socket = UdpSocket::Open(options.address, options.port, false, error);
    if (!socket) return nullptr;
    std::unique_ptr<DiscoveryResponder> r(new DiscoveryResponder());
    r->socket_ = std::move(socket);
    // Starts with a full second's worth of answers. Read before options is moved from on the next
    // line.
    r->tokens_ = options.answersPerSecond;
    r->options_ = std::move(options);
    r->log_ = std::move(log);
    return r;
}

DiscoveryResponder::~DiscoveryResponder() = default;
uint16_t DiscoveryResponder::Port() const { return socket_->Port(); }

// All datagrams of one poll share the same now, so the refill adds tokens at most for the first
// one that gets that far and 0 for the rest.
void DiscoveryResponder::Poll(const Lobby& lobby, double now) {
    std::vector<uint8_t> buffer(kProbeBytes + 1);
    for (int i = 0; i < kMaxPerPoll; ++i) {
        ENetAddress from{};
        const int n = socket_->Receive(from, buffer);
        if (n <= 0) return;
        DiscoveryProbe probe;
        if (Status s = DecodeProbe(buffer.data(), size_t(n), probe); !s) {
            if (log_) log_("discovery: ignored a probe from " + AddressText(from) + ": " + s.error);
            continue;
        }
        // Tested before the tokens, so these probes do not use up answers.
        if (probe.appId != options_.appId) continue;  // another game's search
        // At 200 answers a second, 50 tokens left and 0.1 s gone give 50 + 20 = 70; a long pause
        // gives 200 at most, and a time that runs backwards adds 0.
        tokens_ = std::min(options_.answersPerSecond,
                           tokens_ + std::max(0.0, now - lastRefill_) * options_.answersPerSecond);
        lastRefill_ = now;
        // Goes on reading instead of stopping, so probes over the rate are dropped and not left
        // queued to be answered late.
        if (tokens_ < 1) continue;
        tokens_ -= 1;
        DiscoveryAnswer a;
        a.appId = options_.appId;
        a.appVersion = options_.appVersion;
        a.address = options_.roomsAddress;
        a.port = options_.roomsPort;
        a.regions = lobby.Regions();
        a.roomCount = uint32_t(std::min<size_t>(lobby.RoomCount(), UINT32_MAX));
        std::vector<uint8_t> bytes;
        if (Status s = EncodeAnswer(a, bytes); !s) {
            if (log_) log_("discovery: cannot answer: " + s.error);
            // Stops the poll, since the next answer would be built from the same options and lobby
            // and fail the same way.
            return;
        }
        socket_->Send(from, bytes);
    }
}

// --- the client's side ------------------------------------------------------------------------

std::vector<std::string> LocalBroadcastAddresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs may list an interface without an address, so the null tests must come before
        // sa_family is read.
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) ||
            (i->ifa_flags & IFF_LOOPBACK))
            continue;
        const uint32_t address =
            ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        const uint32_t mask =
            ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        in_addr broadcast{};
        // Keeps the network bits and sets every host bit. With a mask whose last byte is 192, an
        // address ending in 20 gives 20 | 63 = 63.
        broadcast.s_addr = htonl(address | ~mask);
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &broadcast, text, sizeof text)) continue;
        // Two interfaces on one network give the same address; listed once, it gets one probe.
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
    freeifaddrs(list);
    return out;
}

std::unique_ptr<DiscoverySearch> DiscoverySearch::Start(const std::vector<std::string>& addresses,
                                                        uint16_t port, std::string appId,
                                                        std::function<void(const std::string&)> log,
                                                        std::string& error) {
    if (addresses.empty()) {
        error = "no address to send the probe to";
        return nullptr;
    }
    // Every address is parsed before a socket is opened, so one bad address fails the whole search
    // early.
    std::vector<uint32_t> hosts;
    for (const std::string& address : addresses) {
        ENetAddress to{};
        if (enet_address_set_host_ip(&to, address.c_str()) != 0) {
            error = "the discovery address is no IPv4 address: '" + address.substr(0, 64) + "'";
            return nullptr;
        }
        hosts.push_back(to.host);
    }
    if (port == 0) {
        error = "the discovery port is 1..65535";
        return nullptr;
    }
    // Any local address and any free port will do, as the responder replies to where the probe
    // came from. Broadcast is on because the targets may be broadcast addresses.
    auto socket = UdpSocket::Open("0.0.0.0", 0, true, error);
    if (!socket) return nullptr;
    std::unique_ptr<DiscoverySearch> d(new DiscoverySearch());
    d->socket_ = std::move(socket);
    d->hosts_ = std::move(hosts);
    d->port_ = port;
    d->appId_ = std::move(appId);
    d->log_ = std::move(log);
    return d;
}

DiscoverySearch::~DiscoverySearch() = default;
uint16_t DiscoverySearch::LocalPort() const { return socket_->Port(); }

void DiscoverySearch::SendProbe() {
    std::vector<uint8_t> bytes = EncodeProbe({appId_});
    for (uint32_t host : hosts_) {
        ENetAddress to{};
        to.host = host;
        to.port = port_;
        if (!socket_->Send(to, bytes) && log_)
            log_("discovery: the probe to " + AddressText(to) + " could not be sent");
    }
}

size_t DiscoverySearch::Poll() {
    std::vector<uint8_t> buffer(kProbeBytes + 1);
    size_t fresh = 0;
    for (int i = 0; i < kMaxPerPoll; ++i) {
        ENetAddress from{};
        const int n = socket_->Receive(from, buffer);
        if (n <= 0) break;
        DiscoveryAnswer a;
        if (Status s = DecodeAnswer(buffer.data(), size_t(n), a); !s) {
            if (log_)
                log_("discovery: ignored an answer from " + AddressText(from) + ": " + s.error);
            continue;
        }
        if (a.appId != appId_) continue;
        FoundServer found;
        // Whoever answered is whom the client connects to: an answer cannot send it elsewhere.
        const std::string sender = AddressText(from);
        // Cuts off the port the answer was sent from, which belongs to discovery; the rooms' port
        // is the one inside the answer.
        found.host = sender.substr(0, sender.rfind(':'));
        found.listenAddress = std::move(a.address);
        found.port = a.port;
        found.appVersion = a.appVersion;
        found.regions = std::move(a.regions);
        found.roomCount = a.roomCount;
        // A server is known by its host and its rooms' port, so two servers on one machine stay
        // apart.
        auto same = [&](const FoundServer& f) {
            return f.host == found.host && f.port == found.port;
        };
        auto it = std::find_if(servers_.begin(), servers_.end(), same);
        // Tried before the size limit, so servers already listed are kept up to date even when the
        // list is full.
        if (it != servers_.end()) {
            *it = std::move(found);
        } else if (servers_.size() < kMaxServers) {
            servers_.push_back(std::move(found));
            ++fresh;
        } else if (!fullLogged_) {
            // Never cleared, so one search logs this at most once.
            fullLogged_ = true;
            if (log_)
                log_("discovery: " + std::to_string(kMaxServers) +
                     " servers listed; further ones are ignored");
        }
    }
    return fresh;
}

}  // namespace kx::net
