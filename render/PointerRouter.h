#pragma once
// The mouse (or a finger) on the UI tree: the same pointer dispatch the automation driver uses
// (core/ui RaycastUi, FindPointerTarget, DispatchPointerEvent), so a click in the window reaches
// the same operation as a `click` in a script. An open dropdown's rows take the press before
// anything else, drags go to what takes them (a list dragged by its row), the wheel scrolls the
// list under the pointer, and typed text goes to the text field being edited. It also keeps the
// Input service's pointer current.
#include <string_view>

#include "core/base/Math.h"
#include "core/runtime/Ref.h"

namespace kx {

class Dropdown;
class Game;
class GameObject;
class InputField;

class PointerRouter {
public:
    /// The pointer at `screen` (pixels, origin top-left, y down, as the window reports it) in a
    /// window `screenHeight` pixels tall.
    void Move(Game& game, Vec2 screen, float screenHeight);
    /// The primary button went down or up at the last position.
    void Press(Game& game);
    void Release(Game& game);
    /// The mouse wheel turned by `notches` (x right, y away from the player): the scroll rect
    /// under the pointer follows, the way its content would move under a finger.
    void Wheel(Game& game, Vec2 notches);

    /// Escape on an open list: it closes, choosing nothing. False when no list is open.
    bool CloseList(Game& game);

    /// The text field typing goes to: the one a click focused, else one a script focused. Null
    /// when no field is being edited.
    InputField* Editing(Game& game) const;
    /// Typed text (UTF-8, as SDL's text events give it) into the field being edited. False when
    /// there is none or it refused the edit.
    bool Type(Game& game, std::string_view utf8);
    /// Editing keys for the field being edited: "backspace", "return" (finishes the edit),
    /// "escape" (stops editing). False when no field is being edited or the key is none of those.
    bool EditKey(Game& game, std::string_view key);

    /// The element under the pointer that takes its events, and the one being pressed (for the
    /// painter's hover and pressed tints). Null when none.
    GameObject* Hovered() const { return hovered_.Get(); }
    GameObject* Pressed() const { return pressed_.Get(); }
    /// The pointer in the UI's screen space (origin bottom-left, y up).
    Vec2 Position() const { return position_; }

private:
    GameObject* TargetAt(Game& game) const;
    /// The dropdown whose list is open (the last one found when several are), or null.
    Dropdown* OpenList(Game& game) const;
    int OptionUnderPointer(const Dropdown& d) const;

    Vec2 position_{};  // y up, as the UI raycast expects
    Vec2 dragFrom_{};
    bool dragging_ = false;
    Ref<GameObject> hovered_;
    Ref<GameObject> pressed_;
    Ref<GameObject> dragTarget_;
    Ref<InputField> editing_;
    // A press that landed while a list was open: on that list's row `listRow_` (-1: elsewhere).
    bool listPressed_ = false;
    Ref<Dropdown> listPress_;
    int listRow_ = -1;
};

}  // namespace kx
