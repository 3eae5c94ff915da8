// Scene loading as operations, so scripts and layouts can change scene by index or name.
#include "core/runtime/SceneManager.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

namespace {
void LoadSceneByIndex(Game& game, int index) { game.Scenes().LoadScene(index); }
void LoadSceneByName(Game& game, std::string name) { game.Scenes().LoadScene(name); }
}  // namespace

void RegisterSceneTypes(TypeRegistry& reg) {
    TypeBuilder<SceneManager>(reg, "SceneManager")
        .StaticAction("LoadScene", &LoadSceneByIndex)
        .StaticAction("LoadSceneByName", &LoadSceneByName);
}

}  // namespace kx
