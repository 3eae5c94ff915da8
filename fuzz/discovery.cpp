// Discovery datagrams from any bytes: a probe, an answer or a refusal with a reason, never a
// crash or an over-read. A decoded answer encodes again to the same bytes.
#include "net/Discovery.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kx::net::DiscoveryProbe probe;
    const kx::Status p = kx::net::DecodeProbe(data, size, probe);
    if (!p.Ok() && p.error.empty()) __builtin_trap();
    kx::net::DiscoveryAnswer answer;
    const kx::Status a = kx::net::DecodeAnswer(data, size, answer);
    if (!a.Ok()) {
        if (a.error.empty()) __builtin_trap();
        return 0;
    }
    std::vector<uint8_t> again;
    if (!kx::net::EncodeAnswer(answer, again).Ok()) __builtin_trap();
    if (again != std::vector<uint8_t>(data, data + size)) __builtin_trap();
    return 0;
}
