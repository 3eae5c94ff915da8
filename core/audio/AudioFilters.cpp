/*
 * Corrects the authored values of the two filter components in Awake and describes their fields;
 * no sound is processed here. Both Awake methods send each field through CheckRange, which reports
 * a bad value and replaces it in place. Values written after Awake are not checked here.
 */
#include "core/audio/AudioFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

namespace {

constexpr float kMinCutoff = 10, kMaxCutoff = 22000;
constexpr float kMinQ = 1, kMaxQ = 10;

// "%g" drops trailing zeros, so a limit reads "22000" and not "22000.000000".
std::string Number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

/// Keep `value` within [lo, hi], reporting a value that was not.
void CheckRange(Component& c, const char* field, float& value, float lo, float hi) {
    if (std::isfinite(value) && value >= lo && value <= hi) return;
    // A value that is not finite takes the lower limit, even positive infinity: a cutoff of 30000
    // becomes 22000, but an infinite one becomes 10.
    const float fixed = std::isfinite(value) ? std::clamp(value, lo, hi) : lo;
    c.GetGame().ReportError(std::string(c.TypeName()) + " on '" + c.Owner().Path() + "': " + field +
                            " " + Number(value) + " is outside " + Number(lo) + ".." + Number(hi) +
                            "; " + Number(fixed) + " used");
    value = fixed;
}

}  // namespace

void AudioLowPassFilter::Awake() {
    CheckRange(*this, "cutoffFrequency", cutoffFrequency, kMinCutoff, kMaxCutoff);
    CheckRange(*this, "lowpassResonanceQ", lowpassResonanceQ, kMinQ, kMaxQ);
}

void AudioHighPassFilter::Awake() {
    CheckRange(*this, "cutoffFrequency", cutoffFrequency, kMinCutoff, kMaxCutoff);
    CheckRange(*this, "highpassResonanceQ", highpassResonanceQ, kMinQ, kMaxQ);
}

void AudioLowPassFilter::Describe(TypeBuilder<AudioLowPassFilter>& type) {
    KX_FIELDS(type, cutoffFrequency, lowpassResonanceQ);
}
void AudioHighPassFilter::Describe(TypeBuilder<AudioHighPassFilter>& type) {
    KX_FIELDS(type, cutoffFrequency, highpassResonanceQ);
}

}  // namespace kx
