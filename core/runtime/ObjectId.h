#pragma once
#include <cstdint>
#include <functional>

namespace kx {

/// Generational handle of a live engine object: slot index + generation; zero is null.
struct ObjectId {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool IsNull() const { return generation == 0; }
    friend bool operator==(const ObjectId&, const ObjectId&) = default;
    uint64_t Packed() const { return (uint64_t(generation) << 32) | index; }
    static ObjectId FromPacked(uint64_t v) { return {uint32_t(v), uint32_t(v >> 32)}; }
};

}  // namespace kx

template <>
struct std::hash<kx::ObjectId> {
    size_t operator()(const kx::ObjectId& id) const noexcept {
        return std::hash<uint64_t>{}(id.Packed());
    }
};
