#pragma once
// A popup of three kinds (not enough money, rewarded, information) that closes after three
// seconds; a new popup gets its full three seconds.
#include <string>

#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Handle.h"
#include "core/runtime/Ref.h"

namespace kx {

class Game;
class GameObject;
class Text;

class KX_InfoDisplayer final : public Component {
    KX_COMPONENT(KX_InfoDisplayer, Component)
    KX_NESTED_ENUM(InfoType, NotEnoughMoney = 0, Rewarded = 1, Info = 2)
    static constexpr float kShowSeconds = 3;

    /// The scene's popup (the first active one), or null.
    static KX_InfoDisplayer* Instance(Game& game);

    Ref<GameObject> notEnoughMoney;
    Ref<GameObject> reward;
    Ref<GameObject> info;
    Ref<Text> notEnoughMoneyDescText;
    Ref<Text> rewardDescText;
    Ref<Text> infoDescText;

    /// Show the popup of `type` with `description` (`title` is not shown).
    void ShowInfo(std::string title, std::string description, InfoType type);
    /// Hide the not-enough-money popup.
    void CloseInfo();

private:
    Routine HideAfter();
    Handle hide_;
};

}  // namespace kx
