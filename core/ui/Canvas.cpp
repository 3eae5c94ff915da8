/*
 * Works out how a UI tree maps to the screen. ScaleFactor compares the screen with the reference
 * resolution, and the canvas size, root rectangle and pointer conversion all divide by it, so they
 * agree with one another. Nothing is cached: a new screen size or field value counts from the next
 * call.
 */
#include "core/ui/Canvas.h"

#include <cmath>

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/AuthoredValue.h"

namespace kx {

void Canvas::Awake() {
    // Written as a negated test so that NaN is caught along with zero and negative sizes.
    if (!(referenceResolution.x > 0) || !(referenceResolution.y > 0)) {
        GetGame().ReportError("Canvas on " + Owner().Path() + ": referenceResolution " +
                              FormatFloat(referenceResolution.x) + " x " +
                              FormatFloat(referenceResolution.y) +
                              " is not a positive size; using 1920 x 1080");
        referenceResolution = {1920, 1080};
    }
    matchWidthOrHeight = CheckAuthoredRange(*this, "matchWidthOrHeight", matchWidthOrHeight, 0, 1);
}

Vec2 Canvas::ScreenSize() const {
    // The stored size is zero until SetScreenSize is called.
    return screenSize_.x > 0 && screenSize_.y > 0 ? screenSize_ : referenceResolution;
}

float Canvas::ScaleFactor() const {
    // Checked again here because the fields are public and may change after Awake.
    if (!scaleWithScreenSize || !(referenceResolution.x > 0) || !(referenceResolution.y > 0))
        return 1;
    const Vec2 screen = ScreenSize();
    const float w = std::log2(screen.x / referenceResolution.x);
    const float h = std::log2(screen.y / referenceResolution.y);
    // Blending logarithms treats doubling and halving alike. For 3840 x 1080 against 1920 x 1080,
    // w is 1 and h is 0, so a match of 0.5 gives 2^0.5, about 1.41.
    const float s = std::exp2(Lerp(w, h, Clamp01(matchWidthOrHeight)));
    return std::isfinite(s) && s > 0 ? s : 1;
}

Vec2 Canvas::CanvasSize() const {
    const float s = ScaleFactor();
    const Vec2 screen = ScreenSize();
    return {screen.x / s, screen.y / s};
}

UiRect Canvas::RootRect() const {
    const Vec2 size = CanvasSize();
    return {0, 0, size.x, size.y};
}

Vec2 Canvas::ScreenToCanvas(Vec2 screen) const {
    const float s = ScaleFactor();
    return {screen.x / s, screen.y / s};
}

bool Canvas::IsRootCanvas() const {
    for (const GameObject* p = Owner().Parent(); p; p = p->Parent())
        if (p->GetComponent<Canvas>()) return false;
    return true;
}

Canvas* Canvas::RootOf(const GameObject& object) {
    Canvas* found = nullptr;
    // Keeps climbing after a match, so the last one found is the outermost.
    for (const GameObject* o = &object; o; o = o->Parent())
        if (auto* c = o->GetComponent<Canvas>()) found = c;
    return found;
}

void Canvas::Describe(TypeBuilder<Canvas>& type) {
    KX_FIELDS(type, sortingOrder, referenceResolution, scaleWithScreenSize, matchWidthOrHeight);
    type.Property("scaleFactor", &Canvas::ScaleFactor);
}

}  // namespace kx
