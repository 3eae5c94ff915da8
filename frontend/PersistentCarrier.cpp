#include "frontend/PersistentCarrier.h"

#include "core/network/NetworkService.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/Singleton.h"
#include "core/runtime/TypeBuilder.h"
#include "frontend/LoadingPanelHandler.h"

namespace kx {

void PersistentCarrier::Describe(TypeBuilder<PersistentCarrier>& type) {
    KX_OPERATIONS(type, NotifyAndLoadScene);
}

PersistentCarrier* PersistentCarrier::Instance(Game& game) {
    return SurvivingInstance<PersistentCarrier>(game);
}

Event<PersistentCarrier, int>& PersistentCarrier::OnNotifySceneLoad(Game& game) {
    return game.Get<Shared>().onNotifySceneLoad;
}

void PersistentCarrier::Awake() { ClaimSurvivingInstance(*this); }

LoadingPanelHandler* PersistentCarrier::Panel() const {
    GameObject* first = Owner().ChildCount() > 0 ? Owner().Child(0) : nullptr;
    return first ? first->GetComponent<LoadingPanelHandler>() : nullptr;
}

void PersistentCarrier::NotifyAndLoadScene(int sceneIndex, bool isNetworked) {
    Game& game = GetGame();
    auto& loadEvent = OnNotifySceneLoad(game);
    // One listener per load: the panel of this carrier, whatever listened to an earlier load.
    loadEvent.Clear();
    if (LoadingPanelHandler* panel = Panel())
        loadEvent.Connect(panel, &LoadingPanelHandler::CheckSceneLoad);
    else
        game.ReportError("PersistentCarrier: " + Owner().Path() +
                         " has no LoadingPanelHandler on its first child");
    loadEvent.Raise(sceneIndex);

    // A room's load goes through the room; once the room is left (the way back to the menu)
    // there is no room to load for, and the scene loads here alone.
    if (isNetworked && game.Get<NetworkService>().InRoom()) {
        const std::string name = game.Scenes().NameOf(sceneIndex);
        if (name.empty()) {
            game.ReportError("PersistentCarrier: no scene with build index " +
                             std::to_string(sceneIndex) + " to load for the room");
            return;
        }
        if (Status s = game.Get<NetworkService>().LoadScene(name); !s.Ok())
            GiveUp("the room could not load " + name + ": " + s.error);
        return;
    }
    StartRoutine(LoadLocally(sceneIndex));
}

Routine PersistentCarrier::LoadLocally(int sceneIndex) {
    SceneManager& scenes = GetGame().Scenes();
    if (sceneIndex < 0 || sceneIndex >= int(scenes.BuildNames().size())) co_return;
    std::shared_ptr<AsyncOperation> op = scenes.LoadSceneAsync(sceneIndex);
    if (!op) co_return;
    // By reference: the operation stays in this routine's frame for as long as the wait.
    co_await Until{[&op] { return op->isDone; }};
    if (op->failed) GiveUp(op->error);
}

void PersistentCarrier::GiveUp(const std::string& why) {
    GetGame().ReportError("PersistentCarrier: " + why);
    // The panel waits for the scene to arrive; it never will, and would cover the menu for good.
    if (LoadingPanelHandler* panel = Panel()) panel->Close();
}

}  // namespace kx
