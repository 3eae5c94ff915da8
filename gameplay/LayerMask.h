#pragma once
// A set of physics layers as a field: data names the layers (["Ground", "Trigger"]), checked
// against data/layers.json, or gives the 32-bit mask as a number.
#include <cstdint>

#include "core/runtime/FieldCodec.h"

namespace kx {

struct LayerMask {
    uint32_t bits = 0;
    /// False for a layer outside 0..31.
    bool Contains(int layer) const { return layer >= 0 && layer < 32 && (bits >> layer) & 1u; }
    friend bool operator==(const LayerMask&, const LayerMask&) = default;
};

template <>
struct FieldCodec<LayerMask> {
    static const ValueDesc& Desc();
    static Json Write(const LayerMask& m) { return m.bits; }
    static bool Read(const Json& j, LayerMask& out, FieldReader& r);
};

}  // namespace kx
