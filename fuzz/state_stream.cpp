// State stream packets from any bytes, read after a keyframe of four values so deltas have a
// base: the whole set of values or a refusal with a reason, never a crash or an over-read. A
// decoded set encodes again to a keyframe that decodes to the same values, bit for bit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/network/StateStream.h"

namespace {

using kx::StateStreamDecoder;
using kx::StateStreamEncoder;
using kx::net::NetValue;

std::vector<NetValue> KeyframeOf(const std::vector<NetValue>& values) {
    std::vector<NetValue> packet;
    if (!StateStreamEncoder{}.Encode(values, 1.0, packet).Ok()) __builtin_trap();
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StateStreamDecoder dec;
    std::vector<NetValue> values;
    double at = 0;
    std::string err;
    const std::vector<NetValue> base = {int32_t(7), true, 1.5f, std::string("car")};
    if (dec.Decode(KeyframeOf(base), 1, 1.0, values, at, err) != StateStreamDecoder::Result::Values)
        __builtin_trap();
    const auto r = dec.DecodeBytes(std::span<const uint8_t>(data, size), 1, 2.0, values, at, err);
    if (r == StateStreamDecoder::Result::Invalid && err.empty()) __builtin_trap();
    if (r != StateStreamDecoder::Result::Values) return 0;
    const std::vector<NetValue> again = KeyframeOf(values);
    std::vector<NetValue> back;
    if (StateStreamDecoder{}.Decode(again, 1, 1.0, back, at, err) !=
        StateStreamDecoder::Result::Values)
        __builtin_trap();
    if (KeyframeOf(back) != again) __builtin_trap();
    return 0;
}
