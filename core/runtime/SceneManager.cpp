/*
 * Keeps the table of scene names and the loaded scenes, and carries out scene changes in two
 * steps. LoadScene and LoadSceneAsync only check the request and add it to pending_;
 * ProcessPending later builds the scene from its file and activates it. Building comes before
 * unloading, so a scene that fails to build leaves the current one running. Objects in surviving_
 * are kept apart from scenes_ and stay through a scene change.
 */
#include "core/runtime/SceneManager.h"

#include "core/base/JsonFile.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneBuilder.h"
#include "core/runtime/TypeBuilder.h"
#include "core/runtime/internal/Lifecycle.h"

namespace kx {

namespace {
// Checks the index itself so that the caller gets a failed Status rather than an error reported to
// the game. Success means the load is queued, not that it has happened.
Status LoadSceneByIndex(Game& game, int index) {
    if (game.Scenes().NameOf(index).empty())
        return Status::Failure("no scene with build index " + std::to_string(index));
    game.Scenes().LoadScene(index);
    return Status::Success();
}
Status LoadSceneByName(Game& game, std::string name) {
    // The name comes from the caller, so the message repeats at most 60 characters of it.
    if (game.Scenes().IndexOf(name) < 0)
        return Status::Failure("no scene named '" + name.substr(0, 60) + "' in the build table");
    game.Scenes().LoadScene(name);
    return Status::Success();
}
}  // namespace

// Scene loading as operations, so scripts and layouts can change scene by index or name.
void SceneManager::Describe(TypeBuilder<SceneManager>& type) {
    type.StaticOperation("LoadScene", &LoadSceneByIndex);
    type.StaticOperation("LoadSceneByName", &LoadSceneByName);
}

// The surviving scene counts as loaded from the start and is not part of scenes_, so UnloadScenes
// does not touch it.
SceneManager::SceneManager(Game& game)
    : game_(game), surviving_(std::make_unique<Scene>("DontDestroyOnLoad", -1)) {
    surviving_->loaded_ = true;
}

SceneManager::~SceneManager() = default;

bool SceneManager::LoadBuildTable(std::string& error) {
    const std::string path = game_.DataDir() + "/scenes/build.json";
    Json j;
    if (!ReadJsonFile(path, j, error)) return false;
    // Read into a local so that a bad file leaves the old table in place. A name's position in the
    // list is its build index.
    std::vector<std::string> names;
    if (!ReadValue(j, names, error)) {
        error = path + ": /: " + error + " (the scene names in build order)";
        return false;
    }
    buildNames_ = std::move(names);
    return true;
}

// If a name is listed twice, the lower index is returned.
int SceneManager::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < buildNames_.size(); ++i)
        if (buildNames_[i] == name) return int(i);
    return -1;
}

// An empty result is how the other methods recognise an index outside the table, so negative or
// too large values are fine to pass.
std::string SceneManager::NameOf(int index) const {
    return index >= 0 && size_t(index) < buildNames_.size() ? buildNames_[size_t(index)]
                                                            : std::string();
}

// Looks only through scenes_, so the scene of surviving objects is not found here.
Scene* SceneManager::GetSceneByBuildIndex(int index) const {
    for (const auto& s : scenes_)
        if (s->BuildIndex() == index && s->loaded_) return s.get();
    return nullptr;
}

// The surviving scene comes last in the list, even when it has no objects.
std::vector<Scene*> SceneManager::LoadedScenes() const {
    std::vector<Scene*> out;
    for (const auto& s : scenes_) out.push_back(s.get());
    out.push_back(surviving_.get());
    return out;
}

void SceneManager::LoadScene(int index) {
    if (NameOf(index).empty()) {
        game_.ReportError("LoadScene: no scene with build index " + std::to_string(index));
        return;
    }
    // The null operation marks a plain load, which ProcessPending treats differently from an
    // asynchronous one.
    pending_.push_back({index, nullptr, false, nullptr});
}

void SceneManager::LoadScene(std::string_view name) {
    const int i = IndexOf(name);
    if (i < 0) {
        game_.ReportError("LoadScene: no scene named '" + std::string(name) + "'");
        return;
    }
    LoadScene(i);
}

// The operation is shared by the queue and the caller, who can watch progress and isDone on it. An
// unknown index gives null, so check the result before using it.
std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int index) {
    if (NameOf(index).empty()) {
        game_.ReportError("LoadSceneAsync: no scene with build index " + std::to_string(index));
        return nullptr;
    }
    auto op = std::make_shared<AsyncOperation>();
    op->sceneIndex = index;
    pending_.push_back({index, op, false, nullptr});
    return op;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name) {
    const int i = IndexOf(name);
    if (i < 0) {
        game_.ReportError("LoadSceneAsync: no scene named '" + std::string(name) + "'");
        return nullptr;
    }
    return LoadSceneAsync(i);
}

// `out` must already hold a scene. It receives the roots only once everything is built and
// resolved; on failure it gets none.
bool SceneManager::BuildFromJson(const Json& j, const std::string& label,
                                 std::unique_ptr<Scene>& out, std::string& error) {
    if (!j.is_object() || !j.contains("objects")) {
        error = label + ": /: expected an object with an \"objects\" list";
        return false;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() != "objects") {
            error = label + ": /" + it.key() + ": unknown scene key (expected objects)";
            return false;
        }
    }
    SceneBuilder builder(game_, label, 0, true);
    std::vector<std::unique_ptr<GameObject>> roots;
    bool ok = builder.BuildList(j["objects"], "/objects", roots);
    if (ok) {
        // The roots are the scope for lookups, collected only when all are built, so the order of
        // objects in the file does not matter to references.
        std::vector<GameObject*> scope;
        for (auto& r : roots) scope.push_back(r.get());
        ok = builder.ResolveReferences(scope, false);
    }
    if (!ok) {
        error = builder.Error();
        for (auto& r : roots) Lifecycle::DiscardDetached(std::move(r));
        return false;
    }
    for (auto& r : roots) out->roots_.push_back(std::move(r));
    return true;
}

// The scene may already be set in `out` when this fails, so callers must go by the return value
// and not by the pointer.
bool SceneManager::Build(int index, std::unique_ptr<Scene>& out, std::string& error) {
    const std::string name = NameOf(index);
    if (name.empty()) {
        error = "no scene with build index " + std::to_string(index);
        return false;
    }
    const std::string path = game_.DataDir() + "/scenes/" + name + ".json";
    Json j;
    if (!ReadJsonFile(path, j, error)) return false;
    out = std::make_unique<Scene>(name, index);
    return BuildFromJson(j, path, out, error);
}

// The order matters: the old scenes go first, then the new one is marked loaded and active and its
// objects are given their scene, and only then do components start. Code run by a starting
// component therefore already finds the new scene in place. Both events follow after that.
void SceneManager::Activate(std::unique_ptr<Scene> scene) {
    UnloadScenes();
    // Taken before the pointer moves into scenes_; the scene itself stays where it is.
    Scene& s = *scene;
    s.loaded_ = true;
    scenes_.push_back(std::move(scene));
    active_ = &s;
    std::vector<Component*> comps;
    for (auto& r : s.roots_) {
        Lifecycle::ForEachInTree(*r, [&](GameObject& o) { o.scene_ = &s; });
    }
    // Components of all roots go into one list, so they are activated as one group rather than
    // root by root.
    for (auto& r : s.roots_) Lifecycle::CollectComponents(*r, comps, false);
    Lifecycle::ActivateComponents(game_, std::move(comps));
    activeSceneChanged_.Raise(s.BuildIndex());
    sceneLoaded_.Raise(s.BuildIndex());
}

bool SceneManager::LoadSceneNow(int index, std::string& error) {
    std::unique_ptr<Scene> scene;
    if (!Build(index, scene, error)) return false;
    Activate(std::move(scene));
    return true;
}

bool SceneManager::LoadSceneFromJson(const Json& j, const std::string& label, int buildIndex,
                                     const std::string& name, std::string& error) {
    auto scene = std::make_unique<Scene>(name, buildIndex);
    if (!BuildFromJson(j, label, scene, error)) return false;
    Activate(std::move(scene));
    return true;
}

// Roots are destroyed from last to first. The loop relies on DestroyNow taking the root out of
// roots_, since nothing else here shortens the list.
void SceneManager::UnloadScenes() {
    // The scene stays findable while its components say goodbye, then goes.
    for (auto& s : scenes_) {
        while (!s->roots_.empty()) Lifecycle::DestroyNow(game_, *s->roots_.back());
        s->loaded_ = false;
    }
    scenes_.clear();
    active_ = nullptr;
}

void SceneManager::UnloadAll() {
    // A scene built for an asynchronous load but not yet shown was never activated, so its objects
    // are discarded rather than destroyed like live ones.
    for (auto& p : pending_)
        if (p.scene)
            for (auto& r : p.scene->roots_) Lifecycle::DiscardDetached(std::move(r));
    pending_.clear();
    UnloadScenes();
    while (!surviving_->roots_.empty()) Lifecycle::DestroyNow(game_, *surviving_->roots_.back());
}

void SceneManager::ProcessPending() {
    if (pending_.empty()) return;
    // A plain load supersedes everything asked before it, as the last request wins.
    std::vector<Pending> work = std::move(pending_);
    // The batch is now in `work`. A load requested while a scene is being activated lands in
    // pending_ and waits for the next call, so it cannot disturb this loop.
    pending_.clear();
    for (size_t i = 0; i < work.size(); ++i) {
        Pending& p = work[i];
        const bool last = i + 1 == work.size();
        // After LoadScene(1) and LoadScene(2) in one frame, entry 0 is dropped without reading its
        // file and only scene 2 is built.
        if (!last && !p.op) continue;  // replaced by a later load in the same frame
        std::string error;
        if (!p.built) {
            if (!Build(p.index, p.scene, error)) {
                game_.ReportError("LoadScene failed: " + error);
                // A plain load has no operation, so its failure shows only in the reported error.
                // For an asynchronous one isDone is set as well, or a caller waiting on it would
                // never stop.
                if (p.op) {
                    p.op->failed = true;
                    p.op->isDone = true;
                    p.op->error = error;
                }
                continue;
            }
            p.built = true;
            if (p.op) {
                // Asynchronous loads show their progress for a frame before switching.
                p.op->progress = 0.9f;
                // Back in the queue with `built` set, the request skips the build on the next call
                // and goes straight to Activate.
                pending_.push_back(std::move(p));
                continue;
            }
        }
        Activate(std::move(p.scene));
        if (p.op) {
            // Set after Activate returns, so whoever sees isDone finds the new scene already
            // active.
            p.op->progress = 1;
            p.op->isDone = true;
        }
    }
}

}  // namespace kx
