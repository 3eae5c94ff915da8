#pragma once
// Labels that live in the world: a Text with no Canvas at or above it (the name above another
// player's car) is drawn where its object stands, seen through the frame's camera. It is centred
// on that point, grows and shrinks with distance within bounds, fades out as it nears the farthest
// the camera sees (its far clip, or the fog's end) and is gone beyond it or behind the camera.
// Such labels are plain text: what they hold is drawn as written, tags and all, since players
// type some of them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Math.h"
#include "render/Mat4.h"

struct ImDrawList;
struct ImFont;

namespace kx {

class Game;
class Text;
struct SceneLook;
struct ViewCamera;

/// The frame's eye as world labels need it.
struct WorldLabelView {
    Mat4 viewProjection;
    Vec3 eye{};
    float screenWidth = 1280;
    float screenHeight = 720;
    /// Metres: nothing farther is seen (far clip, or the fog's end).
    float reach = 1000;
    /// Something solid stands between the eye and a world point: a name behind a wall is hidden,
    /// as the wall hides its car. Empty: nothing hides a name.
    std::function<bool(Vec3 eye, Vec3 point)> blocked;

    static WorldLabelView Of(const ViewCamera& camera, const SceneLook& look, float width,
                             float height);
};

/// A label's size is its fontSize at this distance (metres) on a window this tall (pixels).
inline constexpr float kWorldLabelReferenceDistance = 10;
inline constexpr float kWorldLabelReferenceHeight = 720;
/// Bounds of the distance scale: far names stay legible, a car beside the camera does not fill
/// the screen with its name.
inline constexpr float kWorldLabelMinScale = 0.6f;
inline constexpr float kWorldLabelMaxScale = 1.6f;
/// The last part of the reach, as a fraction of it, over which a label fades out.
inline constexpr float kWorldLabelFadeSpan = 0.2f;

/// Where a world point's label goes on the screen (window pixels, origin top-left, y down).
struct WorldLabelPlacement {
    Vec2 centre{};
    float scale = 1;     ///< times the label's fontSize
    float alpha = 1;     ///< 0..1, from the fade near the reach
    float distance = 0;  ///< metres from the eye
};

/// The placement of a label at `world`, or nullopt when it is behind the camera, nearer than its
/// near clip, at or beyond the reach, or the view is degenerate.
std::optional<WorldLabelPlacement> PlaceWorldLabel(const WorldLabelView& view, Vec3 world);

/// One label to draw this frame.
struct WorldLabel {
    const Text* label = nullptr;
    std::string text;  ///< exactly as the Text holds it
    Color color;
    float fontSize = 0;  ///< pixels, the distance scale applied
    WorldLabelPlacement at;
};

/// Every active, enabled Text outside any Canvas that the view sees and nothing hides, farthest
/// first (so nearer names draw over farther ones).
std::vector<WorldLabel> CollectWorldLabels(Game& game, const WorldLabelView& view);

/// Draws `labels` into `list`, each centred on its point with a dark shadow so a white name
/// reads against the sky. Returns the number drawn.
int PaintWorldLabels(const std::vector<WorldLabel>& labels, ImDrawList& list, ImFont& font);

}  // namespace kx
