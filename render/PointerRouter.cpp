#include "render/PointerRouter.h"

#include "core/input/Input.h"
#include "core/runtime/Game.h"
#include "core/ui/Canvas.h"
#include "core/ui/Dropdown.h"
#include "core/ui/InputField.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/ScrollRect.h"
#include "core/ui/UiRaycaster.h"

namespace kx {

namespace {
/// Pixels the pointer moves while held before the press becomes a drag (as on a touch screen).
constexpr float kDragThreshold = 6;
/// Canvas pixels one wheel notch scrolls.
constexpr float kWheelStep = 60;

float ScaleOf(const GameObject& o) {
    const Canvas* c = Canvas::RootOf(o);
    return c ? c->ScaleFactor() : 1.0f;
}

bool Usable(const InputField& f) {
    return f.IsFocused() && f.Owner().ActiveInHierarchy() && f.IsEnabled();
}
}  // namespace

GameObject* PointerRouter::TargetAt(Game& game) const {
    GameObject* hit = RaycastUi(game, position_);
    return hit ? FindPointerTarget(*hit) : nullptr;
}

Dropdown* PointerRouter::OpenList(Game& game) const {
    Dropdown* open = nullptr;
    for (Dropdown* d : game.FindObjectsOfType<Dropdown>())
        if (d->IsExpanded() && d->Owner().ActiveInHierarchy()) open = d;
    return open;
}

int PointerRouter::OptionUnderPointer(const Dropdown& d) const {
    const Canvas* c = Canvas::RootOf(d.Owner());
    return c ? d.OptionAt(c->ScreenToCanvas(position_)) : -1;
}

void PointerRouter::Move(Game& game, Vec2 screen, float screenHeight) {
    const Vec2 previous = position_;
    position_ = {screen.x, screenHeight - screen.y};
    // The game reads the pointer in the UI's screen space (origin bottom-left, y up).
    game.Get<Input>().SetPointerPosition(position_);

    GameObject* now = OpenList(game) ? nullptr : TargetAt(game);
    GameObject* before = hovered_.Get();
    if (now != before) {
        if (before) DispatchPointerEvent(*before, PointerEventKind::Exit);
        hovered_ = Ref<GameObject>(now);
        if (now) DispatchPointerEvent(*now, PointerEventKind::Enter);
    }
    if (GameObject* p = pressed_.Get();
        p && !dragging_ && (position_ - dragFrom_).Length() >= kDragThreshold) {
        dragging_ = true;
        // A drag that starts on a row's button scrolls the list: the button lets go unclicked.
        GameObject* d = FindDragTarget(*p);
        if (d != p) {
            DispatchPointerEvent(*p, PointerEventKind::Up);
            pressed_ = Ref<GameObject>();
        }
        dragTarget_ = Ref<GameObject>(d);
        DispatchPointerEvent(*d, PointerEventKind::BeginDrag);
        DispatchPointerEvent(*d, PointerEventKind::Drag,
                             (position_ - dragFrom_) * (1 / ScaleOf(*d)));
    } else if (GameObject* d = dragTarget_.Get(); d && dragging_) {
        DispatchPointerEvent(*d, PointerEventKind::Drag,
                             (position_ - previous) * (1 / ScaleOf(*d)));
    }
}

void PointerRouter::Press(Game& game) {
    game.Get<Input>().SetPointerButton(0, true);
    // An open list lies over everything: a press on its row chooses (on release), any other
    // press closes it and reaches nothing beneath.
    if (Dropdown* open = OpenList(game)) {
        listPressed_ = true;
        listPress_ = Ref<Dropdown>(open);
        listRow_ = OptionUnderPointer(*open);
        return;
    }
    GameObject* t = TargetAt(game);
    // Pressing anywhere but the field being edited ends its editing.
    if (InputField* f = editing_.Get(); f && &f->Owner() != t) {
        f->Blur();
        editing_ = Ref<InputField>();
    }
    pressed_ = Ref<GameObject>(t);
    dragFrom_ = position_;
    dragging_ = false;
    dragTarget_ = Ref<GameObject>();
    if (t) DispatchPointerEvent(*t, PointerEventKind::Down);
}

void PointerRouter::Release(Game& game) {
    game.Get<Input>().SetPointerButton(0, false);
    if (listPressed_) {
        listPressed_ = false;
        Dropdown* d = listPress_.Get();
        const int row = listRow_;
        listPress_ = Ref<Dropdown>();
        listRow_ = -1;
        if (!d) return;
        // The same choice a script's `choose` makes, and only while a press could make it.
        if (row >= 0 && OptionUnderPointer(*d) == row && d->IsExpanded() &&
            d->IsActiveAndEnabled() && d->IsInteractable())
            d->SetValue(row);
        else
            d->Hide();
        return;
    }
    GameObject* p = pressed_.Get();
    pressed_ = Ref<GameObject>();
    if (p) DispatchPointerEvent(*p, PointerEventKind::Up);
    if (dragging_) {
        if (GameObject* d = dragTarget_.Get()) DispatchPointerEvent(*d, PointerEventKind::EndDrag);
    } else if (p && TargetAt(game) == p) {
        DispatchPointerEvent(*p, PointerEventKind::Click);
        if (auto* f = p->GetComponent<InputField>(); f && f->IsFocused())
            editing_ = Ref<InputField>(f);
    }
    dragging_ = false;
    dragTarget_ = Ref<GameObject>();
}

void PointerRouter::Wheel(Game& game, Vec2 notches) {
    if (OpenList(game)) return;
    for (GameObject* o = RaycastUi(game, position_); o; o = o->Parent())
        if (auto* s = o->GetComponent<ScrollRect>(); s && s->IsActiveAndEnabled()) {
            // Turning the wheel away shows what is above: the content moves down.
            s->ScrollBy(Vec2{-notches.x, -notches.y} * kWheelStep);
            return;
        }
}

bool PointerRouter::CloseList(Game& game) {
    Dropdown* open = OpenList(game);
    if (open) open->Hide();
    return open != nullptr;
}

InputField* PointerRouter::Editing(Game& game) const {
    if (InputField* f = editing_.Get(); f && Usable(*f)) return f;
    for (InputField* f : game.FindObjectsOfType<InputField>())
        if (Usable(*f)) return f;
    return nullptr;
}

bool PointerRouter::Type(Game& game, std::string_view utf8) {
    InputField* f = Editing(game);
    return f && f->AppendText(utf8);
}

bool PointerRouter::EditKey(Game& game, std::string_view key) {
    InputField* f = Editing(game);
    if (!f) return false;
    if (key == "backspace") return f->DeleteLastCharacter();
    if (key == "return") return f->Submit();
    if (key == "escape") {
        f->Blur();
        return true;
    }
    return false;
}

}  // namespace kx
