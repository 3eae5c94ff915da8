// Car values from any bytes: parsed and checked, or refused with a message, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/JsonFile.h"
#include "vehicle/sim/CarParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kx::Json j;
    std::string error;
    if (!kx::ParseJson(text, "car.json", j, error)) return 0;
    kx::CarParams params;
    if (!kx::CarParamsFromJson(j, params, error) && error.empty()) __builtin_trap();
    return 0;
}
