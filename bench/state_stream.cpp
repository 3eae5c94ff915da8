// Bytes per state of a car's stream as it travels: every write a keyframe (all values with their
// types) against keyframes with deltas of them (the default), for a car driving a curve (the
// pose changes every write, the input now and then, the lights and flags never) and for a
// parked one. Counters: the stream packet's bytes and the whole StateUpdate message on the wire
// (the wire codec's framing included), per state, over a minute of writes at 10 Hz; the time is
// that of encoding and decoding one state.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/network/StateStream.h"
#include "net/Wire.h"
#include "vehicle/CarNetworkSync.h"

namespace {

using namespace kx;

/// The state `i` writes after the start: a 15 m/s curve, the steering changed every 2 s.
CarNetState Driving(int i) {
    const float t = float(i) * 0.1f, r = 40, w = 15 / r;
    CarNetState s;
    s.position = {r * std::sin(w * t), 0.62f, r * (1 - std::cos(w * t))};
    s.rotation = Quat::AxisAngle({0, 1, 0}, w * t);
    s.velocity = {15 * std::cos(w * t), 0.01f * std::sin(t * 7), 15 * std::sin(w * t)};
    s.angularVelocity = {0.002f * std::sin(t * 5), w, 0};
    s.input = {.throttle = 0.6f, .steer = 0.4f + 0.1f * float((i / 20) % 2)};
    s.lowBeamOn = true;
    return s;
}

CarNetState Parked(int) {
    CarNetState s;
    s.position = {12, 0.62f, -3};
    s.rotation = Quat::AxisAngle({0, 1, 0}, 1.2f);
    return s;
}

template <CarNetState (*State)(int)>
void StreamBytes(benchmark::State& st) {
    const bool deltas = st.range(0) != 0;
    constexpr int kWrites = 600;  // a minute at 10 Hz
    double packetBytes = 0, wireBytes = 0;
    int keyframes = 0;
    for (auto _ : st) {
        StateStreamEncoder enc;
        if (!deltas) enc.keyframeEvery = 1;
        StateStreamDecoder dec;
        packetBytes = wireBytes = 0;
        keyframes = 0;
        for (int i = 0; i < kWrites; ++i) {
            StateStream out;
            CarNetworkSync::WriteValues(State(i), out);
            std::vector<net::NetValue> packet, read;
            if (!enc.Encode(out.Values(), i * 0.1, packet)) st.SkipWithError("encode failed");
            packetBytes += double(enc.LastBytes());
            keyframes += enc.LastWasKeyframe() ? 1 : 0;
            std::vector<uint8_t> wire;
            (void)net::Encode(net::ClientMessage(net::StateUpdate{1001, packet, 1}), wire);
            wireBytes += double(wire.size());
            double at = 0;
            std::string err;
            if (dec.Decode(packet, 1, i * 0.1 + 0.05, read, at, err) !=
                StateStreamDecoder::Result::Values)
                st.SkipWithError(err.c_str());
            benchmark::DoNotOptimize(read);
        }
    }
    st.counters["packet_bytes_per_state"] = packetBytes / kWrites;
    st.counters["wire_bytes_per_state"] = wireBytes / kWrites;
    st.counters["keyframe_share"] = double(keyframes) / kWrites;
    st.SetItemsProcessed(int64_t(st.iterations()) * kWrites);
}

// What the stream sent before it had its own encoding: each value on the wire with its type.
void TypedValuesOnTheWire(benchmark::State& st) {
    double wireBytes = 0;
    for (auto _ : st) {
        StateStream out;
        CarNetworkSync::WriteValues(Driving(1), out);
        std::vector<uint8_t> wire;
        (void)net::Encode(net::ClientMessage(net::StateUpdate{1001, out.Values(), 1}), wire);
        wireBytes = double(wire.size());
        benchmark::DoNotOptimize(wire);
    }
    st.counters["wire_bytes_per_state"] = wireBytes;
}

BENCHMARK(StreamBytes<Driving>)->Name("Driving/keyframes_only")->Arg(0);
BENCHMARK(StreamBytes<Driving>)->Name("Driving/deltas")->Arg(1);
BENCHMARK(StreamBytes<Parked>)->Name("Parked/keyframes_only")->Arg(0);
BENCHMARK(StreamBytes<Parked>)->Name("Parked/deltas")->Arg(1);
BENCHMARK(TypedValuesOnTheWire);

}  // namespace

BENCHMARK_MAIN();
