// Packets from any bytes: a message or a refusal with a reason, never a crash or an over-read. A
// decoded message encodes again to the same bytes, and the room and chat servers take it from a
// client.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
