#pragma once
// The one-line message through which the whole game tells the player something ("NOT ENOUGH
// COINS", "Name has been changed"). Each message shows for two seconds; a new one replaces the
// old one and gets its full two seconds. It survives scene changes.
#include <string>

#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Handle.h"
#include "core/runtime/Ref.h"

namespace kx {

class Game;
class Text;
class CanvasGroup;

class KX_UIInformer final : public Component {
    KX_COMPONENT(KX_UIInformer, Component)
    static constexpr float kShowSeconds = 2;

    /// The surviving message line; null before the first one woke.
    static KX_UIInformer* Instance(Game& game);

    Ref<Text> infoText;
    /// Optional: the message's animation, replayed from its first state with each message (a
    /// fade of this group from transparent).
    Ref<CanvasGroup> animator;

    /// Show `info` for two seconds.
    void Info(std::string info);

    void Awake() override;

private:
    Routine ClearAfter();
    Handle clear_;
    Handle animation_;
};

}  // namespace kx
