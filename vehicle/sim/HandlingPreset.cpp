#include "vehicle/sim/HandlingPreset.h"

#include <array>

namespace kx {
namespace {

// Columns follow HandlingPreset's fields in order. Only the drift preset lets the brakes lock.
constexpr std::array<HandlingPreset, 7> kPresets{{
    {"default", 1.00f, 1.00f, 1.00f, 0.0f, 0.0f, 8.0f, 0.75f, 0.45f, 0.00f, 1.0f, 1.0f, 1.0f, 1.0f,
     true, 0.0f, 0.75f},
    {"arcade", 1.15f, 1.15f, 1.10f, 0.0f, 0.0f, 7.0f, 0.85f, 0.50f, 0.20f, 1.6f, 1.5f, 1.3f, 1.3f,
     true, 0.0f, 0.85f},
    // Drift: the rear lets go above 25 km/h, the front keeps biting and helps to counter-steer;
    // on the power the slide is the player's.
    {"drift", 1.00f, 0.95f, 0.90f, 25.0f, 45.0f, 7.0f, 0.70f, 0.30f, 0.70f, 1.00f, 0.3f, 1.3f, 0.0f,
     false, 1.0f, 0.80f},
    {"sport", 1.05f, 1.02f, 1.00f, 0.0f, 0.0f, 7.5f, 0.72f, 0.45f, 0.00f, 0.8f, 0.8f, 1.15f, 0.8f,
     true, 0.0f, 0.72f},
    {"loose", 0.75f, 0.70f, 0.70f, 0.0f, 0.0f, 10.0f, 0.70f, 0.40f, 0.25f, 0.7f, 0.6f, 0.9f, 1.0f,
     true, 0.0f, 0.70f},
    {"heavy", 0.95f, 1.00f, 1.00f, 0.0f, 0.0f, 9.0f, 0.80f, 0.55f, 0.00f, 1.3f, 1.2f, 0.75f, 1.0f,
     true, 0.0f, 0.80f},
    // Standard: strong rear grip and stability, the handbrake only loosens the rear a little.
    {"standard", 1.10f, 1.25f, 1.25f, 0.0f, 0.0f, 8.0f, 0.85f, 0.90f, 0.00f, 2.5f, 2.5f, 1.0f, 3.0f,
     true, 0.0f, 0.85f},
}};

}  // namespace

std::span<const HandlingPreset> HandlingPresets() { return kPresets; }

}  // namespace kx
