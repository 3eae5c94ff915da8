#pragma once
// A large flat ground made of box tiles.
//
// Rays against one huge box lose precision: Bullet casts rays at convex shapes iteratively, and
// the error grows with the shape. Measured on this build with 400 rays straight down: Bullet's
// default cast is off by 2 mm on a 200 m box and over 20 cm on a 2 km box; the GJK cast the
// world uses is exact there but misses 13% of rays on a 2 km box and half on a 10 km one. On
// 50 m tiles the world's cast stays within a micrometre and misses nothing, however far out.
// An infinite ground can use ShapeDesc::Plane instead, which is exact but has no edges.
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/Math.h"
#include "core/base/Outcome.h"

namespace kx {

struct GroundTilesDesc {
    Vec3 center;             ///< centre of the top surface
    float sizeX = 1000.0f;   ///< full width along world x, m
    float sizeZ = 1000.0f;   ///< full depth along world z, m
    float tileSize = 50.0f;  ///< largest tile edge, m; 50 keeps rays within about 1 mm
    float thickness = 2.0f;  ///< m, below the top surface
    float friction = 0.5f;
    float restitution = 0.0f;
    int layer = 0;
    std::string tag;
    uint64_t user = 0;
};

/// The tiles of a ground: equal boxes on a grid, positions relative to the top surface centre.
struct GroundTileLayout {
    int countX = 0, countZ = 0;
    Vec3 tileHalfExtents;
    std::vector<Vec3> centers;
};

/// Largest number of tiles one ground may have: a 10 km square at 40 m tiles.
inline constexpr int kMaxGroundTiles = 1 << 16;

/// Splits the ground into tiles, or says which field is unusable.
Outcome<GroundTileLayout> LayoutGroundTiles(const GroundTilesDesc& desc);

}  // namespace kx
