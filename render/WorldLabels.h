#pragma once
// Labels that live in the world: a Text with no Canvas at or above it (the name above another
// player's car) is drawn where its object stands, seen through the frame's camera. It is centred
// on that point, grows and shrinks with distance within bounds, fades out as it nears the farthest
// the camera sees (its far clip, or the fog's end) and is gone beyond it or behind the camera.
// Whatever solid stands before its point (a wall, a nearer car, the player's own car when the
// camera looks through it) hides it, fading so an edge grazing the point does not make it flicker.
// Such labels are plain text: what they hold is drawn as written, tags and all, since players
// type some of them.
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Math.h"
#include "core/runtime/ObjectId.h"
#include "render/Mat4.h"

struct ImDrawList;
struct ImFont;

namespace kx {

class Game;
class GameObject;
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
    /// Something solid stands between the eye and `point`, where `label` (the Text's object) is
    /// drawn: a name behind a wall or a nearer car is hidden, as they hide its car. Empty:
    /// nothing hides a name.
    std::function<bool(Vec3 eye, Vec3 point, const GameObject& label)> blocked;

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

/// Seconds a label takes to fade out as something comes before it, or back in as it goes: an
/// edge grazing its point dims it a little instead of making it flicker.
inline constexpr float kWorldLabelHideFade = 0.15f;

/// The `blocked` test of the game's physics: any solid (not trigger) body of the active scene, on
/// any layer but Ignore Raycast, on the ray from the eye to the point, but for those of the
/// labelled car (the nearest object at or above the label with a Rigidbody, and everything under
/// it) or, on no car, the label's own object and its children. A car's name is never hidden by the
/// car it floats above. It sees collision shapes, not what is drawn: a tree's crown with no
/// collider hides nothing.
std::function<bool(Vec3 eye, Vec3 point, const GameObject& label)> SolidBlocker(Game& game);

/// How far each label is faded in from frame to frame as what stands before it comes and goes.
class WorldLabelFades {
public:
    /// Moves the label's share of being seen `dt` seconds towards hidden (0) or shown (1) and
    /// returns it. A label not stepped in the last frame starts where it is going: one that comes
    /// into view behind a wall is not seen fading out.
    float Step(ObjectId label, bool hidden, float dt);
    /// Ends a frame: the labels not stepped in it are forgotten.
    void EndFrame();

private:
    struct Share {
        float shown = 1;
        bool stepped = false;
    };
    std::unordered_map<ObjectId, Share> shares_;
};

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
/// first (so nearer names draw over farther ones). With `fades`, a label that something hides
/// fades out over kWorldLabelHideFade (and back in), `dt` seconds on from the last frame;
/// without, it is gone at once.
std::vector<WorldLabel> CollectWorldLabels(Game& game, const WorldLabelView& view,
                                           WorldLabelFades* fades = nullptr, float dt = 0);

/// Draws `labels` into `list`, each centred on its point with a dark shadow so a white name
/// reads against the sky. Returns the number drawn.
int PaintWorldLabels(const std::vector<WorldLabel>& labels, ImDrawList& list, ImFont& font);

}  // namespace kx
