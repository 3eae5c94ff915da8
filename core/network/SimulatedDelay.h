#pragma once
// The one-way delay a test network adds to each message: a fixed latency plus a uniform jitter,
// repeatable from a seed.
#include <cmath>
#include <cstdint>
#include <random>

#include "core/base/Status.h"

namespace kx {

class SimulatedDelay {
public:
    explicit SimulatedDelay(uint64_t seed) : rng_(seed) {}

    /// Seconds of latency and of jitter on top, each 0..60.
    Status Set(double seconds, double jitterSeconds) {
        if (!std::isfinite(seconds) || !std::isfinite(jitterSeconds) || seconds < 0 ||
            jitterSeconds < 0 || seconds > 60 || jitterSeconds > 60)
            return Status::Failure("latency and jitter are 0..60 seconds");
        latency_ = seconds;
        jitter_ = jitterSeconds;
        return Status::Success();
    }
    /// The delay of the next message.
    double Next() {
        if (jitter_ <= 0) return latency_;
        return latency_ + std::uniform_real_distribution<double>(0, jitter_)(rng_);
    }

private:
    double latency_ = 0;
    double jitter_ = 0;
    std::mt19937_64 rng_;
};

}  // namespace kx
