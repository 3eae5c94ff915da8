#pragma once
// Draws the core/ui tree into a Dear ImGui draw list: every root canvas (lowest sortingOrder
// first) laid out for the window's size, panels and images as solid colours or their named
// pictures (tinted by the image's colour), labels with their colour tags, sliders, dropdowns with
// their open list on top of everything, the caret of the text field being edited, scroll rects
// clipped to their viewport, and the interactable, hovered and pressed states of the controls.
#include "core/base/Color.h"
#include "core/base/Math.h"

struct ImDrawList;
struct ImFont;

namespace kx {

class Game;
class GameObject;
class InputField;
class PictureCache;

struct UiPaintState {
    float screenWidth = 1280;
    float screenHeight = 720;
    const GameObject* hovered = nullptr;
    const GameObject* pressed = nullptr;
    /// The pointer in the UI's screen space (origin bottom-left, y up): the open list lights the
    /// row under it.
    Vec2 pointer{-1, -1};
    /// The field typing goes to: it shows a blinking caret.
    const InputField* editing = nullptr;
    /// Seconds of real time, for the caret's blink.
    double time = 0;
    /// Where an image's named picture comes from; without one (or when the picture cannot be
    /// had) the image is its plain colour.
    PictureCache* pictures = nullptr;
};

/// A UI colour with an extra opacity, as Dear ImGui packs it (ImU32).
unsigned ToImColor(Color c, float alpha);

/// Lays out every root canvas for the screen (Canvas::SetScreenSize) and appends the tree to
/// `list` with `font`. Returns the number of elements drawn.
int PaintUi(Game& game, const UiPaintState& state, ImDrawList& list, ImFont& font);

}  // namespace kx
