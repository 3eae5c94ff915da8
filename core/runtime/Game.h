#pragma once
// One running instance of the whole game: objects and scenes, the frame loop, the scheduler and the
// services. Several Games may run side by side in one process; nothing is shared between them.
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/base/GameTime.h"
#include "core/base/LayerTable.h"
#include "core/base/Log.h"
#include "core/prefs/PrefsStore.h"
#include "core/runtime/Event.h"
#include "core/runtime/GameObject.h"
#include "core/runtime/ObjectTable.h"
#include "core/runtime/Scene.h"
#include "core/runtime/Scheduler.h"
#include "core/runtime/TypeRegistry.h"

namespace kx {

class SceneManager;

struct GameOptions {
    /// Root of the shipped data (scenes, prefabs, assets, locale).
    std::string dataDir = "data";
    /// Name of this instance (the automation driver runs several).
    std::string instanceName = "main";
    uint64_t seed = 1;
    bool headless = true;
    /// The profile; null gives an in-memory one. The game reports its problems (failed writes,
    /// typed reads of another type) through ReportError: it replaces the store's error handler.
    /// A write or delete that fails is tried once more before it is reported.
    std::unique_ptr<PrefsStore> prefs;
    /// Functions that register the component and asset types of the game's modules.
    std::vector<std::function<void(TypeRegistry&)>> modules;
    std::string logFile;
    bool logEcho = false;
};

class Game {
public:
    explicit Game(GameOptions options);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // --- services ---
    const std::string& InstanceName() const { return instanceName_; }
    const std::string& DataDir() const { return dataDir_; }
    bool Headless() const { return headless_; }
    const TypeRegistry& Types() const { return types_; }
    /// Routines and delayed calls of the whole game.
    Scheduler& Routines() { return *scheduler_; }
    GameTime& Time() { return time_; }
    const GameTime& Time() const { return time_; }
    Logger& Logs() { return logger_; }
    void Log(std::string_view line) { logger_.Write(line); }
    /// A log line and a line on stderr: bad data or a bad call, said with what and where.
    void ReportError(const std::string& what);
    /// Run a hook or event of `c`, reporting an exception in it as a log line instead of ending
    /// the game (the systems and UI controls that call into components use it).
    template <class F>
    void Guard(Component& c, const char* hook, F&& f);
    PrefsStore& Prefs() { return *prefs_; }
    SceneManager& Scenes() { return *scenes_; }
    std::mt19937_64& Random() { return rng_; }
    /// Uniform in [min, max].
    float RandomRange(float min, float max);
    /// Uniform integer in [min, max) (max excluded), as the game's code expects.
    int RandomRange(int min, int max);
    const ObjectTable& Objects() const { return objects_; }
    /// The named layers of data/layers.json and which of them collide.
    const LayerTable& Layers() const { return layers_; }

    /// Per-game instance of T, made on first use (T(Game&) or T()). Class-wide state of a
    /// component type (its static events, its Instance) lives here, not in statics.
    template <class T>
    T& Get() {
        auto it = services_.find(typeid(T));
        if (it == services_.end()) {
            std::shared_ptr<void> made;
            if constexpr (std::is_constructible_v<T, Game&>)
                made = std::make_shared<T>(*this);
            else
                made = std::make_shared<T>();
            it = services_.emplace(typeid(T), std::move(made)).first;
            serviceOrder_.push_back(it->second);
        }
        return *static_cast<T*>(it->second.get());
    }

    // --- objects ---
    /// A new empty object at the root of `scene` (null: the active scene).
    GameObject* CreateObject(std::string name, Scene* scene = nullptr);
    /// Destroy at the end of this frame (or after `delay` seconds of game time).
    void Destroy(Object* object, float delay = 0);
    /// Keep a root object (and its subtree) across scene loads.
    void DontDestroyOnLoad(GameObject* object);
    /// Build the prefab data/prefabs/NAME.json in the active scene (or under `parent`); the
    /// prefab's components wake and enable at once. Null (and a log line) on a bad prefab.
    GameObject* Instantiate(std::string_view prefab, Vec3 position, Quat rotation,
                            GameObject* parent = nullptr, std::string* error = nullptr);

    // --- lookups (loaded scenes and surviving objects; active objects first) ---
    GameObject* FindObject(std::string_view nameOrPath, bool includeInactive = false) const;
    GameObject* FindWithTag(std::string_view tag) const;
    std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
    void ForEachObject(const std::function<void(GameObject&)>& fn, bool includeInactive) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
    Component* FindComponentByTypeName(std::string_view typeName, bool includeInactive) const;
    std::vector<Component*> FindComponentsByTypeName(std::string_view typeName,
                                                     bool includeInactive) const;

    // --- data assets ---
    /// The data asset data/assets/NAME.json of type T, loaded on first use and kept. Null on a
    /// bad file (reported once; `error` says why).
    template <class T>
    T* LoadAsset(std::string_view name, std::string* error = nullptr);
    /// The same for a type known by its C++ type (null when it is not a registered asset type).
    void* LoadAsset(std::type_index type, std::string_view name, std::string* error = nullptr);

    // --- the frame ---
    /// Load scene 0 and run its components' creation.
    bool Boot();
    /// One frame of `dt` unscaled seconds.
    void Tick(float dt);
    /// Systems stepped inside each fixed step after FixedUpdate (physics).
    Event<Game, float>& OnFixedStepSystems() { return fixedSystems_; }
    /// Systems run once per frame after routines (tweens, value watches).
    Event<Game>& OnFrameSystems() { return frameSystems_; }
    /// Raised at the end of a frame, after deferred destruction.
    Event<Game>& OnEndOfFrame() { return endOfFrame_; }
    void Quit() { quitRequested_ = true; }
    bool QuitRequested() const { return quitRequested_; }

private:
    // The lifecycle (waking, enabling, passes, destruction) works on the state below.
    friend class Lifecycle;
    friend class SceneManager;
    friend class Object;
    /// One fixed step; run by Tick.
    void FixedStep();

    std::string instanceName_;
    std::string dataDir_;
    bool headless_;
    TypeRegistry types_;
    LayerTable layers_;
    std::string layersError_;
    ObjectTable objects_;
    GameTime time_;
    Logger logger_;
    std::unique_ptr<PrefsStore> prefs_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<SceneManager> scenes_;
    std::mt19937_64 rng_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
    std::vector<std::shared_ptr<void>> serviceOrder_;
    struct LoadedAsset {
        std::shared_ptr<void> asset;
        std::string error;
    };
    std::unordered_map<std::string, LoadedAsset> assets_;

    // Live components in execution order; removed entries are nulled and compacted after a pass.
    std::vector<Component*> behaviours_;
    std::vector<Component*> pendingBehaviours_;
    std::vector<Ref<Component>> pendingStarts_;
    bool behavioursDirty_ = false;
    int passDepth_ = 0;
    uint64_t nextSeq_ = 1;

    std::vector<ObjectId> destroyQueue_;
    Event<Game, float> fixedSystems_;
    Event<Game> endOfFrame_;
    Event<Game> frameSystems_;
    double fixedAccumulator_ = 0;
    bool quitRequested_ = false;
};

// ---------------------------------------------------------------------------------------------

template <class F>
void Game::Guard(Component& c, const char* hook, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ReportError(std::string(c.TypeName()) + "." + hook + " failed on " + c.Owner().Name() +
                    ": " + e.what());
    }
}

template <class T>
T* Game::FindObjectOfType(bool includeInactive) const {
    T* found = nullptr;
    ForEachObject(
        [&](GameObject& o) {
            if (found) return;
            for (const auto& c : o.Components()) {
                auto* t = dynamic_cast<T*>(c.get());
                if (t && !c->IsDestroying() && (includeInactive || c->IsActiveAndEnabled())) {
                    found = t;
                    return;
                }
            }
        },
        includeInactive);
    return found;
}

template <class T>
std::vector<T*> Game::FindObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    ForEachObject(
        [&](GameObject& o) {
            for (const auto& c : o.Components()) {
                auto* t = dynamic_cast<T*>(c.get());
                if (t && !c->IsDestroying() && (includeInactive || c->IsActiveAndEnabled()))
                    out.push_back(t);
            }
        },
        includeInactive);
    return out;
}

template <class T>
T* GameObject::AddComponent() {
    const TypeInfo* info = game_->Types().Find<T>();
    if (!info) {
        game_->ReportError(std::string("AddComponent: type not registered: ") + typeid(T).name());
        return nullptr;
    }
    return static_cast<T*>(AddComponentOfType(*info));
}

template <class T>
T* Game::LoadAsset(std::string_view name, std::string* error) {
    return static_cast<T*>(LoadAsset(typeid(T), name, error));
}

}  // namespace kx
