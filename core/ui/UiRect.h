#pragma once
#include "core/base/Math.h"
#include "core/runtime/Describe.h"

namespace kx {

/// A rectangle in canvas pixels: origin at the canvas's bottom-left corner, y up.
struct UiRect {
    KX_RECORD(UiRect)
    float x = 0, y = 0, width = 0, height = 0;

    Vec2 Min() const { return {x, y}; }
    Vec2 Max() const { return {x + width, y + height}; }
    Vec2 Size() const { return {width, height}; }
    Vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    /// Min edges inclusive, max edges exclusive, so two adjacent rects never both hold a point.
    bool Contains(Vec2 p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
    friend bool operator==(const UiRect&, const UiRect&) = default;
};

}  // namespace kx
