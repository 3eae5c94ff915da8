#pragma once
// The root of a UI tree: its pixel space, its scale to the screen and its draw order.
#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/ui/UiRect.h"

namespace kx {

class GameObject;

class Canvas : public Component {
    KX_COMPONENT(Canvas, Component)
    /// Higher draws on top (and takes the pointer first).
    int sortingOrder = 0;
    /// The screen size layouts are authored for, in pixels.
    Vec2 referenceResolution{1920, 1080};
    /// Scale with the screen (true) or keep one canvas pixel per screen pixel.
    bool scaleWithScreenSize = true;
    /// 0 follows the screen's width, 1 its height, between blends the two (logarithmically).
    float matchWidthOrHeight = 0;

    void Awake() override;

    /// The renderer tells the canvas the window's size; headless runs keep the reference size.
    void SetScreenSize(Vec2 pixels) { screenSize_ = pixels; }
    Vec2 ScreenSize() const;
    /// Screen pixels per canvas pixel.
    float ScaleFactor() const;
    /// The canvas's own size in canvas pixels (ScreenSize / ScaleFactor).
    Vec2 CanvasSize() const;
    UiRect RootRect() const;
    Vec2 ScreenToCanvas(Vec2 screen) const;

    /// No Canvas above this one.
    bool IsRootCanvas() const;
    /// The outermost Canvas at or above `object`, or null.
    static Canvas* RootOf(const GameObject& object);

private:
    Vec2 screenSize_{};
};

}  // namespace kx
