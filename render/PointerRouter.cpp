#include "render/PointerRouter.h"

#include "core/input/Input.h"
#include "core/runtime/Game.h"
#include "core/ui/Canvas.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/UiRaycaster.h"

namespace kx {

namespace {
/// Pixels the pointer moves while held before the press becomes a drag (as on a touch screen).
constexpr float kDragThreshold = 6;

float ScaleOf(const GameObject& o) {
    const Canvas* c = Canvas::RootOf(o);
    return c ? c->ScaleFactor() : 1.0f;
}
}  // namespace

GameObject* PointerRouter::TargetAt(Game& game) const {
    GameObject* hit = RaycastUi(game, position_);
    return hit ? FindPointerTarget(*hit) : nullptr;
}

void PointerRouter::Move(Game& game, Vec2 screen, float screenHeight) {
    const Vec2 previous = position_;
    position_ = {screen.x, screenHeight - screen.y};
    // The game reads the pointer in the UI's screen space (origin bottom-left, y up).
    game.Get<Input>().SetPointerPosition(position_);

    GameObject* now = TargetAt(game);
    GameObject* before = hovered_.Get();
    if (now != before) {
        if (before) DispatchPointerEvent(*before, PointerEventKind::Exit);
        hovered_ = Ref<GameObject>(now);
        if (now) DispatchPointerEvent(*now, PointerEventKind::Enter);
    }
    if (GameObject* p = pressed_.Get()) {
        if (!dragging_ && (position_ - dragFrom_).Length() >= kDragThreshold) {
            dragging_ = true;
            DispatchPointerEvent(*p, PointerEventKind::BeginDrag);
            DispatchPointerEvent(*p, PointerEventKind::Drag,
                                 (position_ - dragFrom_) * (1 / ScaleOf(*p)));
        } else if (dragging_) {
            DispatchPointerEvent(*p, PointerEventKind::Drag,
                                 (position_ - previous) * (1 / ScaleOf(*p)));
        }
    }
}

void PointerRouter::Press(Game& game) {
    game.Get<Input>().SetPointerButton(0, true);
    GameObject* t = TargetAt(game);
    pressed_ = Ref<GameObject>(t);
    dragFrom_ = position_;
    dragging_ = false;
    if (t) DispatchPointerEvent(*t, PointerEventKind::Down);
}

void PointerRouter::Release(Game& game) {
    game.Get<Input>().SetPointerButton(0, false);
    GameObject* p = pressed_.Get();
    pressed_ = Ref<GameObject>();
    if (!p) return;
    DispatchPointerEvent(*p, PointerEventKind::Up);
    if (dragging_)
        DispatchPointerEvent(*p, PointerEventKind::EndDrag);
    else if (TargetAt(game) == p)
        DispatchPointerEvent(*p, PointerEventKind::Click);
    dragging_ = false;
}

}  // namespace kx
