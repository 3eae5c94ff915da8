#pragma once
// The build table of scenes, loading (now, at the end of the frame, or over a few frames with
// progress), the active scene and the scene of surviving objects.
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/Describe.h"
#include "core/runtime/Event.h"
#include "core/runtime/FieldCodec.h"
#include "core/runtime/Scene.h"

namespace kx {

class Game;

/// Progress of a scene load started with LoadSceneAsync.
struct AsyncOperation {
    int sceneIndex = -1;
    float progress = 0;
    bool isDone = false;
    bool failed = false;
    std::string error;
};

class SceneManager {
    KX_TYPE(SceneManager)

    explicit SceneManager(Game& game);
    ~SceneManager();

    /// data/scenes/build.json: the scene names in build order.
    bool LoadBuildTable(std::string& error);
    const std::vector<std::string>& BuildNames() const { return buildNames_; }
    int IndexOf(std::string_view name) const;
    std::string NameOf(int index) const;

    /// Replace the loaded scenes by scene `index` at the end of this frame.
    void LoadScene(int index);
    void LoadScene(std::string_view name);
    /// Load over the next frames; progress and done flag on the returned operation. Null when
    /// the scene is unknown.
    std::shared_ptr<AsyncOperation> LoadSceneAsync(int index);
    std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name);
    /// Load at once (boot, tests). Keeps the current scenes when the file is bad.
    bool LoadSceneNow(int index, std::string& error);
    /// Build a scene from JSON text, for tests and tools; same checks as a file.
    bool LoadSceneFromJson(const Json& scene, const std::string& label, int buildIndex,
                           const std::string& name, std::string& error);

    Scene* ActiveScene() const { return active_; }
    int ActiveSceneIndex() const { return active_ ? active_->BuildIndex() : -1; }
    Scene* GetSceneByBuildIndex(int index) const;
    bool IsSceneLoaded(int index) const { return GetSceneByBuildIndex(index) != nullptr; }
    Scene& Surviving() { return *surviving_; }
    /// Loaded scenes in load order, then the scene of surviving objects.
    std::vector<Scene*> LoadedScenes() const;

    /// Raised with the new active scene's build index.
    Event<SceneManager, int>& OnActiveSceneChanged() { return activeSceneChanged_; }
    Event<SceneManager, int>& OnSceneLoaded() { return sceneLoaded_; }

    /// End of frame: carry out requested loads.
    void ProcessPending();
    /// Shutdown: destroy every scene, surviving objects too.
    void UnloadAll();

private:
    struct Pending {
        int index;
        std::shared_ptr<AsyncOperation> op;  // null for a plain LoadScene
        bool built = false;
        std::unique_ptr<Scene> scene;
    };
    bool Build(int index, std::unique_ptr<Scene>& out, std::string& error);
    bool BuildFromJson(const Json& j, const std::string& label, std::unique_ptr<Scene>& out,
                       std::string& error);
    void Activate(std::unique_ptr<Scene> scene);
    void UnloadScenes();

    Game& game_;
    std::vector<std::string> buildNames_;
    std::vector<std::unique_ptr<Scene>> scenes_;
    std::unique_ptr<Scene> surviving_;
    Scene* active_ = nullptr;
    std::vector<Pending> pending_;
    Event<SceneManager, int> activeSceneChanged_;
    Event<SceneManager, int> sceneLoaded_;
};

}  // namespace kx
