#pragma once
#include <cstdint>
#include <string>

namespace kx {

/// Boot the game without a window, run a few seconds and report what happened.
int RunHeadlessDemo(const std::string& dataDir, const std::string& profileDir, uint64_t seed,
                    float frameDt, bool logEcho);

}  // namespace kx
