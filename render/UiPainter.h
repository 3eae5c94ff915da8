#pragma once
// Draws the core/ui tree into a Dear ImGui draw list: every root canvas (lowest sortingOrder
// first) laid out for the window's size, panels and images as solid colours, labels with their
// colour tags, and the interactable, hovered and pressed states of the controls.
struct ImDrawList;
struct ImFont;

namespace kx {

class Game;
class GameObject;

struct UiPaintState {
    float screenWidth = 1280;
    float screenHeight = 720;
    const GameObject* hovered = nullptr;
    const GameObject* pressed = nullptr;
};

/// Lays out every root canvas for the screen (Canvas::SetScreenSize) and appends the tree to
/// `list` with `font`. Returns the number of elements drawn.
int PaintUi(Game& game, const UiPaintState& state, ImDrawList& list, ImFont& font);

}  // namespace kx
