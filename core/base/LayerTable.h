#pragma once
// The 32 collision layers: their names and which pairs of layers collide.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Outcome.h"

namespace kx {

inline constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
/// Layer 2 ("Ignore Raycast") is left out of a raycast unless asked for.
inline constexpr uint32_t kDefaultRaycastLayers = ~(1u << 2);

class LayerTable {
public:
    static constexpr int kCount = 32;

    /// Built-in names (0 Default, 1 TransparentFX, 2 Ignore Raycast, 4 Water, 5 UI); all collide.
    LayerTable();

    /// Reads the layers file format:
    ///   { "layers": [ { "index": 0, "name": "Default" }, ... ],
    ///     "ignoreCollisions": [ [ "Trigger", "Trigger" ], ... ] }
    /// Layers not listed have no name; every pair of layers collides unless listed in
    /// "ignoreCollisions". An error names `sourceName`, the JSON path and what was expected.
    static Outcome<LayerTable> FromJson(std::string_view text, std::string_view sourceName);
    /// Reads a layers file from disk (data/layers.json).
    static Outcome<LayerTable> Load(const std::string& path);

    /// The layer's name; empty for an unnamed or out-of-range layer.
    std::string_view Name(int layer) const;
    /// Renames a layer; false for an out-of-range layer or a name another layer already has.
    bool SetName(int layer, std::string name);
    /// The layer called `name`, if any.
    std::optional<int> Find(std::string_view name) const;
    /// Bit mask of the named layers; empty if any name is unknown.
    std::optional<uint32_t> MaskOf(std::initializer_list<std::string_view> names) const;

    /// Whether bodies on layers a and b touch; false for out-of-range layers.
    bool Collides(int a, int b) const;
    /// Bit i is set when `layer` collides with layer i.
    uint32_t CollisionMask(int layer) const;
    /// Sets whether layers a and b collide (both directions); false for out-of-range layers.
    bool SetCollides(int a, int b, bool collide);

    static bool IsValidLayer(int layer) { return layer >= 0 && layer < kCount; }

private:
    std::array<std::string, kCount> names_;
    std::array<uint32_t, kCount> masks_;
};

}  // namespace kx
