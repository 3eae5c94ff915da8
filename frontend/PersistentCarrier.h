#pragma once
// The scene loader that outlives scene changes. Every change between the menu and a gameplay
// scene goes through NotifyAndLoadScene, which shows the loading panel on the carrier's first
// child and loads the scene here or, networked, for the whole room.
#include <string>

#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"

namespace kx {

class Game;
class LoadingPanelHandler;

class PersistentCarrier final : public Component {
    KX_COMPONENT(PersistentCarrier, Component)

    /// The surviving carrier; null before the first one woke.
    static PersistentCarrier* Instance(Game& game);
    /// Raised with the scene index when a load is requested; during a load its one listener is
    /// the loading panel.
    static Event<PersistentCarrier, int>& OnNotifySceneLoad(Game& game);

    /// Show the loading panel and load build index `sceneIndex`: through the NetworkService for
    /// the whole room when `isNetworked`, else here. An index outside the build table loads
    /// nothing (and the panel closes at once); so does a load the room refuses or a scene that
    /// fails to build, which is reported.
    void NotifyAndLoadScene(int sceneIndex, bool isNetworked);

    /// The first copy claims the instance and survives scene loads; a later copy removes itself.
    void Awake() override;

private:
    struct Shared {
        Event<PersistentCarrier, int> onNotifySceneLoad;
    };
    Routine LoadLocally(int sceneIndex);
    /// A load that will not happen: report why and close the panel.
    void GiveUp(const std::string& why);
    LoadingPanelHandler* Panel() const;
};

}  // namespace kx
