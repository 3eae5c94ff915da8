#pragma once
// Reading the interface the way a player sees it: for the automation driver and tests.
#include <optional>
#include <string>

namespace kx {

class Game;
class GameObject;

/// The control (Selectable) on `object` is interactable. `hasControl` says whether there is one;
/// an object without a control is not interactable.
bool IsInteractable(const GameObject& object, bool* hasControl = nullptr);

/// The text shown on `object`: its InputField's text, else its Text's text (as written, tags
/// included). False when it has neither.
bool GetText(const GameObject& object, std::string& out);
std::optional<std::string> GetText(const GameObject& object);

/// An indented listing of every UI object of the loaded scenes and surviving objects, one per
/// line: name, "(inactive)" when switched off itself, then its parts, e.g.
///   Menu: Canvas order=0
///     Play: Button interactable
///       Label: Text "Play"
///     Volume: Slider interactable value=0.5 range=0..1
/// Strings are quoted with \" \\ \n \t escapes, so each object stays on one line.
std::string DumpUi(Game& game);

}  // namespace kx
