#include "core/physics/GroundTiles.h"

#include <cmath>

#include "core/physics/PhysicsText.h"

namespace kx {

namespace {

constexpr float kMaxExtent = 1.0e6f;
// Neighbouring tiles overlap by twice this, so a ray down a seam meets the flat face of a tile:
// within a collision margin (4 cm) of a box edge, ray casts miss or return a tilted normal.
constexpr float kSeamOverlap = 0.1f;

bool PositiveUpTo(float v, float max) { return std::isfinite(v) && v > 0.0f && v <= max; }

}  // namespace

Outcome<GroundTileLayout> LayoutGroundTiles(const GroundTilesDesc& desc) {
    using Result = Outcome<GroundTileLayout>;
    if (!IsFinite(desc.center)) {
        return Result::Failure("ground tiles: center: expected a finite point, found " +
                               FormatVec(desc.center));
    }
    const struct {
        const char* name;
        float value;
    } sizes[] = {{"sizeX", desc.sizeX},
                 {"sizeZ", desc.sizeZ},
                 {"tileSize", desc.tileSize},
                 {"thickness", desc.thickness}};
    for (const auto& s : sizes) {
        if (!PositiveUpTo(s.value, kMaxExtent)) {
            return Result::Failure(std::string("ground tiles: ") + s.name +
                                   ": expected a positive finite size up to " +
                                   FormatNumber(kMaxExtent) + " m, found " + FormatNumber(s.value));
        }
    }
    const double countX = std::ceil(double{desc.sizeX} / desc.tileSize);
    const double countZ = std::ceil(double{desc.sizeZ} / desc.tileSize);
    if (countX * countZ > kMaxGroundTiles) {
        return Result::Failure("ground tiles: tileSize: " + FormatNumber(desc.tileSize) +
                               " m makes " + FormatNumber(static_cast<float>(countX * countZ)) +
                               " tiles, expected at most " + std::to_string(kMaxGroundTiles) +
                               "; use larger tiles");
    }
    GroundTileLayout layout;
    layout.countX = static_cast<int>(countX);
    layout.countZ = static_cast<int>(countZ);
    // Equal tiles that exactly cover the area, so every tile can share one box shape.
    const float tileX = desc.sizeX / layout.countX;
    const float tileZ = desc.sizeZ / layout.countZ;
    layout.tileHalfExtents = {tileX * 0.5f + kSeamOverlap, desc.thickness * 0.5f,
                              tileZ * 0.5f + kSeamOverlap};
    layout.centers.reserve(static_cast<size_t>(layout.countX) * layout.countZ);
    for (int ix = 0; ix < layout.countX; ++ix) {
        for (int iz = 0; iz < layout.countZ; ++iz) {
            layout.centers.push_back({-desc.sizeX * 0.5f + (ix + 0.5f) * tileX,
                                      -desc.thickness * 0.5f,
                                      -desc.sizeZ * 0.5f + (iz + 0.5f) * tileZ});
        }
    }
    return Result::Success(std::move(layout));
}

}  // namespace kx
