/*
 * Shows a tooltip while the pointer is over an element and moves it along with the pointer. The
 * enter and exit handlers set the showing flag and the tooltip's visibility; Update reads the flag
 * and places the tooltip each frame.
 */
#include "frontend/KX_UIShowInfoOnMouseEnter.h"

#include <algorithm>

#include "core/input/Input.h"
#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Canvas.h"
#include "core/ui/RectTransform.h"

namespace kx {

void KX_UIShowInfoOnMouseEnter::Describe(TypeBuilder<KX_UIShowInfoOnMouseEnter>& type) {
    KX_FIELDS(type, info, offsetX, offsetY);
}

bool KX_UIShowInfoOnMouseEnter::GoesLeft(float cornersMinX, float cornersMaxX, float screenWidth) {
    // On a screen 1920 wide, corners from -300 to -10 give true, but 1900 to 2100 give false
    // because part of the element is still on screen.
    return cornersMaxX < 0 || cornersMinX > screenWidth;
}

Vec3 KX_UIShowInfoOnMouseEnter::Placement(Vec2 pointer, bool left) const {
    // With the default offsets a pointer at (500, 400) puts the tooltip at (635, 350), or at (365,
    // 350) on the left.
    return {left ? pointer.x - offsetX : pointer.x + offsetX, pointer.y + offsetY, 0};
}

void KX_UIShowInfoOnMouseEnter::Start() {
    if (GameObject* tip = info.Get()) tip->SetActive(false);
}

void KX_UIShowInfoOnMouseEnter::OnPointerEnter() {
    showing_ = true;
    if (GameObject* tip = info.Get()) tip->SetActive(true);
}

void KX_UIShowInfoOnMouseEnter::OnPointerExit() {
    showing_ = false;
    if (GameObject* tip = info.Get()) tip->SetActive(false);
}

void KX_UIShowInfoOnMouseEnter::Update() {
    GameObject* tip = info.Get();
    if (!showing_ || !tip) return;
    // Without a rect or a root canvas the tooltip stays on the right.
    bool left = false;
    const auto* rect = Owner().GetComponent<RectTransform>();
    const Canvas* canvas = Canvas::RootOf(Owner());
    if (rect && canvas) {
        const UiRect r = rect->CanvasRect();
        const float scale = canvas->ScaleFactor();
        // The scale factor turns canvas units into screen pixels: x 1000 and width 200 at scale
        // 1.5 span 1500 to 1800.
        left = GoesLeft(r.x * scale, (r.x + r.width) * scale, canvas->ScreenSize().x);
    }
    tip->SetPosition(Placement(GetGame().Get<Input>().PointerPosition(), left));
}

}  // namespace kx
