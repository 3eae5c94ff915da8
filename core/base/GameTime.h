#pragma once
#include <cstdint>

namespace kx {

/// The game's clocks. Scaled time follows timeScale; unscaled time is the frame time as it came.
struct GameTime {
    double time = 0;          ///< scaled seconds since boot
    double unscaledTime = 0;  ///< real (or fixed headless) seconds since boot
    double fixedTime = 0;     ///< scaled seconds simulated by fixed steps
    float deltaTime = 0;      ///< scaled seconds of this frame (the fixed step inside FixedUpdate)
    float unscaledDeltaTime = 0;
    float fixedDeltaTime = 0.02f;
    float timeScale = 1;
    float maximumDeltaTime = 1.0f / 3.0f;  ///< a long frame simulates at most this much
    uint64_t frameCount =
        0;  ///< the frame in progress (1 in the first); the last one between frames
    uint64_t fixedStepCount = 0;
    bool inFixedStep = false;
};

}  // namespace kx
