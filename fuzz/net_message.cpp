// Packets from any bytes: a message or a refusal with a reason, never a crash or an over-read. A
// decoded message encodes again to the same bytes, and the room and chat servers take it from a
// client. The same bytes as a packet (one message or a batch) and as two packets of a client's
// reading (batches unpacked, pieces joined) are refused or read whole, and a batch read encodes
// again to a batch of the same messages.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/ChatServer.h"
#include "net/RoomServer.h"
#include "net/Wire.h"

namespace {

template <class M>
void Check(const uint8_t* data, size_t size, M& m) {
    const kx::Status s = kx::net::Decode(data, size, m);
    if (!s.Ok()) {
        if (s.error.empty()) __builtin_trap();
        return;
    }
    std::vector<uint8_t> again;
    if (!kx::net::Encode(m, again).Ok()) __builtin_trap();
    M back;
    std::vector<uint8_t> twice;
    if (!kx::net::Decode(again.data(), again.size(), back).Ok()) __builtin_trap();
    if (!kx::net::Encode(back, twice).Ok() || twice != again) __builtin_trap();
}

template <class M>
void CheckPacket(const uint8_t* data, size_t size) {
    std::vector<M> got;
    const kx::Status s = kx::net::DecodePacket(data, size, got);
    if (!s.Ok()) {
        if (s.error.empty() || !got.empty()) __builtin_trap();
        return;
    }
    if (got.empty() || size == 0 || data[0] != kx::net::kBatchTag) return;
    std::vector<uint8_t> again;
    for (const M& m : got) {
        std::vector<uint8_t> one;
        if (!kx::net::Encode(m, one).Ok()) __builtin_trap();
        kx::net::AppendToBatch(one.data(), one.size(), again);
    }
    // Lengths may have been written longer than they need; the batch read back is the same.
    std::vector<M> back;
    if (!kx::net::DecodePacket(again.data(), again.size(), back).Ok() || back.size() != got.size())
        __builtin_trap();
    for (size_t i = 0; i < back.size(); ++i) {
        std::vector<uint8_t> a, b;
        if (!kx::net::Encode(back[i], a).Ok() || !kx::net::Encode(got[i], b).Ok() || a != b)
            __builtin_trap();
    }
}

void CheckReading(const uint8_t* data, size_t size) {
    // The first byte says where the bytes are cut into two packets.
    if (size == 0) return;
    const size_t cut = 1 + (size - 1) * data[0] / 256;
    kx::net::ServerPackets reader;
    std::vector<kx::net::ServerMessage> got;
    if (!reader.Read(data + 1, cut - 1, got).Ok()) return;
    const size_t first = got.size();
    const kx::Status s = reader.Read(data + cut, size - cut, got);
    if (!s.Ok() && (s.error.empty() || got.size() != first)) __builtin_trap();
    for (const auto& m : got)
        if (std::holds_alternative<kx::net::MessagePiece>(m)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckPacket<kx::net::ClientMessage>(data, size);
    CheckPacket<kx::net::ServerMessage>(data, size);
    CheckReading(data, size);
    kx::net::ServerMessage fromServer;
    Check(data, size, fromServer);
    kx::net::ClientMessage fromClient;
    Check(data, size, fromClient);
    if (kx::net::Decode(data, size, fromClient).Ok()) {
        kx::net::RoomServer server(
            {}, [](auto, kx::net::ServerMessage) {}, [](auto, auto&) {});
        const auto a = server.Open(), b = server.Open();
        server.Receive(a, kx::net::Hello{"kxdrive", "1", "a", "EU"});
        server.Receive(b, kx::net::Hello{"kxdrive", "1", "b", "EU"});
        server.Receive(a, kx::net::CreateRoom{"R", {}});
        server.Receive(b, fromClient);
        server.Receive(b, kx::net::JoinRoom{"R"});
        server.Receive(b, fromClient);
        server.Close(a);
        server.Close(b);
        kx::net::ChatServer chat(
            {}, [](auto, kx::net::ServerMessage) {}, [](auto, auto&) {});
        chat.Receive(1, kx::net::ChatConnect{"kxdrive", "1", "a"});
        chat.Receive(1, kx::net::ChatSubscribe{{"lobby"}, -1});
        chat.Receive(2, kx::net::ChatConnect{"kxdrive", "1", "b"});
        chat.Receive(2, fromClient);
        chat.Receive(2, kx::net::ChatSubscribe{{"lobby"}, -1});
        chat.Receive(2, fromClient);
        chat.Close(1);
        chat.Close(2);
    }
    return 0;
}
