/*
 * Shows one of three popup panels and hides it again on a timer. ShowInfo picks the panel and
 * label for the kind, fills them in and restarts a single shared timer. When that timer ends,
 * HideAfter closes all three panels, whichever was opened.
 */
#include "frontend/KX_InfoDisplayer.h"

#include "core/runtime/Game.h"
#include "core/runtime/Singleton.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Text.h"

namespace kx {

void KX_InfoDisplayer::Describe(TypeBuilder<KX_InfoDisplayer>& type) {
    KX_FIELDS(type, notEnoughMoney, reward, info, notEnoughMoneyDescText, rewardDescText,
              infoDescText);
    KX_OPERATIONS(type, ShowInfo, CloseInfo);
}

KX_InfoDisplayer* KX_InfoDisplayer::Instance(Game& game) {
    return SceneInstance<KX_InfoDisplayer>(game);
}

void KX_InfoDisplayer::ShowInfo(std::string title, std::string description, InfoType type) {
    GameObject* panel = nullptr;
    Text* label = nullptr;
    switch (type) {
        case InfoType::NotEnoughMoney:
            panel = notEnoughMoney.Get();
            label = notEnoughMoneyDescText.Get();
            break;
        case InfoType::Rewarded:
            panel = reward.Get();
            label = rewardDescText.Get();
            break;
        case InfoType::Info:
            panel = info.Get();
            label = infoDescText.Get();
            break;
        // A value outside the enum leaves the panels and the running timer untouched.
        default:
            return;
    }
    if (panel) panel->SetActive(true);
    if (label) label->SetText(std::move(description));
    // The old timer must stop first: a popup shown 2 s after another would otherwise be closed by
    // the earlier timer after only 1 s.
    StopRoutine(hide_);
    hide_ = StartRoutine(HideAfter());
}

void KX_InfoDisplayer::CloseInfo() {
    if (GameObject* p = notEnoughMoney.Get()) p->SetActive(false);
}

Routine KX_InfoDisplayer::HideAfter() {
    co_await Seconds{kShowSeconds};
    // The references are read after the wait, so a panel destroyed in the meantime is skipped.
    for (GameObject* p : {notEnoughMoney.Get(), reward.Get(), info.Get()})
        if (p) p->SetActive(false);
}

}  // namespace kx
