#pragma once
// Handle of a body in a PhysicsWorld: slot index plus generation, so a handle kept after its body
// was removed is recognised as stale instead of reaching whatever reused the slot.
#include <compare>
#include <cstdint>
#include <functional>

namespace kx {

struct BodyId {
    uint32_t index = 0;  ///< slot + 1; zero is the null handle
    uint32_t generation = 0;

    bool IsNull() const { return index == 0; }
    explicit operator bool() const { return index != 0; }
    uint64_t Packed() const { return (uint64_t{index} << 32) | generation; }

    friend bool operator==(BodyId, BodyId) = default;
    friend auto operator<=>(BodyId, BodyId) = default;
};

}  // namespace kx

template <>
struct std::hash<kx::BodyId> {
    size_t operator()(kx::BodyId id) const noexcept { return std::hash<uint64_t>{}(id.Packed()); }
};
