/*
 * Sets up and drives one game: the constructor prepares types, preferences, logging, the
 * scheduler, layers and scenes, Boot loads the first scene, and Tick then advances the clock and
 * runs the passes of each frame. Scene roots own their objects as trees of unique_ptrs, so the raw
 * pointers handed out here do not own anything. Destroy only marks objects and queues their ids;
 * the flushes late in Tick take them from there, and the lookups skip marked objects meanwhile.
 * Data assets are cached by type and name, failures included. Bad data is reported and answered
 * with null or false, while refused type descriptions make the constructor throw.
 */
#include "core/runtime/Game.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "core/base/JsonFile.h"
#include "core/prefs/MemoryPrefsStore.h"
#include "core/runtime/SceneBuilder.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/internal/Lifecycle.h"

namespace kx {

const ObjectTable& ObjectsOf(const Game& game) { return game.Objects(); }

// Takes the id out of the game's table, so the table must outlive the objects. An object that
// never got a game has nothing to remove.
Object::~Object() {
    if (game_) game_->objects_.Remove(id_);
}

void RegisterCoreTypes(TypeRegistry& registry);

Game::Game(GameOptions options)
    : instanceName_(std::move(options.instanceName)),
      dataDir_(std::move(options.dataDir)),
      headless_(options.headless),
      prefs_(std::move(options.prefs)),
      rng_(options.seed) {
    // Descriptions first: a fault in one is a programming error, and the game must not start.
    RegisterCoreTypes(types_);
    // Modules register after the core types, and the errors of both are gathered so that one
    // exception lists them together.
    for (auto& m : options.modules) m(types_);
    if (!types_.Errors().empty()) {
        std::string what = "type descriptions refused:";
        for (const auto& e : types_.Errors()) what += "\n  " + e;
        throw std::logic_error(what);
    }
    // A store must exist from here on, because the next lines and Prefs() dereference it
    // unchecked.
    if (!prefs_) prefs_ = std::make_unique<MemoryPrefsStore>();
    prefs_->SetErrorHandler([this](const std::string& message) { ReportError(message); });
    // A profile another process holds for a moment should not cost the player a save.
    prefs_->SetRetryFailedWrites(true);
    logger_.SetEcho(options.logEcho);
    // Lines of several instances share stderr and the log file: name all but the first.
    logger_.SetInstanceName(instanceName_ != "main" ? instanceName_ : "");
    if (!options.logFile.empty()) {
        std::string err;
        // A log file that cannot be opened does not stop the game; the reason goes to stderr only.
        if (!logger_.OpenFile(options.logFile, err)) std::cerr << err << "\n";
    }
    scheduler_ = std::make_unique<Scheduler>(time_, objects_,
                                             [this](const std::string& e) { ReportError(e); });
    const std::string layersPath = dataDir_ + "/layers.json";
    // Three outcomes: a good table replaces the built-in layers, a missing file is reported and
    // play goes on, and a file that exists but does not load leaves its error in layersError_,
    // which makes Boot fail later.
    if (auto loaded = LayerTable::Load(layersPath)) {
        layers_ = std::move(loaded.value);
    } else if (!std::filesystem::exists(layersPath)) {
        // No table: the built-in layers, as a bare data folder (a tool's, a test's) expects.
        ReportError(loaded.error + " (using the built-in layers)");
    } else {
        layersError_ = loaded.error;
        ReportError(loaded.error);
    }
    // Made last, so the scene manager receives a game whose scheduler, layers and preferences are
    // already in place.
    scenes_ = std::make_unique<SceneManager>(*this);
}

// Scenes go first, while the scheduler and services that component teardown may call still exist.
// Clearing services_ destroys no service by itself, since serviceOrder_ holds a second reference
// to each; popping that list from the back sets the order.
Game::~Game() {
    scenes_->UnloadAll();
    Lifecycle::FlushDestroyed(*this);
    scheduler_.reset();
    // Services go in reverse order of creation: later ones may use earlier ones.
    services_.clear();
    while (!serviceOrder_.empty()) serviceOrder_.pop_back();
    assets_.clear();
}

float Game::RandomRange(float min, float max) {
    if (max < min) std::swap(min, max);
    // The distribution excludes its upper bound, so the bound is moved one float up to let max
    // itself come out.
    return std::uniform_real_distribution<float>(min, std::nextafter(max, max + 1))(rng_);
}

// An empty or reversed range returns min without drawing, so the random sequence does not advance.
// The distribution includes both ends, hence max - 1: RandomRange(0, 3) gives 0, 1 or 2.
int Game::RandomRange(int min, int max) {
    if (max <= min) return min;
    return std::uniform_int_distribution<int>(min, max - 1)(rng_);
}

void Game::ReportError(const std::string& what) {
    Log(what);
    std::cerr << (instanceName_ == "main" ? "" : "[" + instanceName_ + "] ") << what << "\n";
}

// --- objects ------------------------------------------------------------------------------

GameObject* Game::CreateObject(std::string name, Scene* scene) {
    // Without a scene argument the active scene is used, and with no active scene the surviving
    // one, so the object has an owner even before any scene is loaded.
    if (!scene) scene = scenes_->ActiveScene();
    if (!scene) scene = &scenes_->Surviving();
    auto obj = std::unique_ptr<GameObject>(new GameObject());
    Lifecycle::RegisterObject(*this, *obj);
    obj->name_ = std::move(name);
    obj->scene_ = scene;
    GameObject* raw = obj.get();
    scene->roots_.push_back(std::move(obj));
    return raw;
}

// Null and already marked objects are ignored, so repeated calls queue an object once. With a
// delay nothing is marked yet: the object stays fully alive until the scheduled call comes back
// here.
void Game::Destroy(Object* object, float delay) {
    if (!object || object->destroying_) return;
    if (delay > 0) {
        // Holds a Ref rather than the raw pointer, because the object may be gone when the delay
        // ends.
        Ref<Object> r(object);
        scheduler_->Invoke([this, r] { Destroy(r.Get()); }, delay);
        return;
    }
    if (auto* go = dynamic_cast<GameObject*>(object)) {
        // Only the object itself is marked: its subtree is taken as it stands at the end of the
        // frame, so a child moved away before then lives on.
        go->destroying_ = true;
        // Components are marked along with their object, so lookups stop returning them at once.
        for (auto& c : go->components_) c->destroying_ = true;
    } else {
        object->destroying_ = true;
    }
    // The id is queued instead of the pointer, so the entry cannot dangle if the object is freed
    // before the flush.
    destroyQueue_.push_back(object->Id());
}

// Works on the root of whatever object is passed, so calling it on a child moves the whole tree. A
// root already in the surviving scene is left alone.
void Game::DontDestroyOnLoad(GameObject* object) {
    if (!object) return;
    GameObject& root = object->Root();
    Scene& surv = scenes_->Surviving();
    if (root.scene_ == &surv) return;
    Scene* from = root.scene_;
    if (!from) return;
    auto it = std::find_if(from->roots_.begin(), from->roots_.end(),
                           [&](const auto& p) { return p.get() == &root; });
    if (it == from->roots_.end()) return;
    // Ownership moves first and the emptied slot is erased afterwards. The two lists are known to
    // differ here, so the push cannot invalidate the iterator.
    surv.roots_.push_back(std::move(*it));
    from->roots_.erase(it);
    Lifecycle::ForEachInTree(root, [&](GameObject& o) { o.scene_ = &surv; });
}

// Builds the whole tree detached and links it into a scene only once its references resolve, so a
// bad prefab leaves nothing half-built in the hierarchy. Failures are reported, and copied to
// `error` when it is given.
GameObject* Game::Instantiate(std::string_view prefab, Vec3 position, Quat rotation,
                              GameObject* parent, std::string* error) {
    const Json* pj = nullptr;
    std::string err, label;
    auto fail = [&](const std::string& e) -> GameObject* {
        ReportError("Instantiate " + std::string(prefab) + ": " + e);
        if (error) *error = e;
        return nullptr;
    };
    if (!LoadPrefabJson(*this, prefab, pj, err, &label)) return fail(err);
    SceneBuilder builder(*this, label);
    std::unique_ptr<GameObject> obj = builder.BuildObject(*pj, "");
    if (!obj || !builder.ResolveReferences({obj.get()}, true)) {
        if (obj) Lifecycle::DiscardDetached(std::move(obj));
        return fail(builder.Error());
    }
    // For a root these local values are already the world ones; under a parent they are replaced
    // after linking, since converting from world space needs the parent.
    obj->localPosition_ = position;
    obj->localRotation_ = rotation;
    GameObject* raw = obj.get();
    Scene* scene = parent ? parent->scene_ : scenes_->ActiveScene();
    if (!scene) scene = &scenes_->Surviving();
    if (parent) {
        obj->parent_ = parent;
        parent->children_.push_back(std::move(obj));
        // Position and rotation are given in world space.
        raw->SetPosition(position);
        raw->SetRotation(rotation);
    } else {
        scene->roots_.push_back(std::move(obj));
    }
    // The scene is set on the whole subtree before activation, so waking components already see
    // where they belong. They are collected into a list first because their hooks may change the
    // tree.
    Lifecycle::ForEachInTree(*raw, [&](GameObject& o) { o.scene_ = scene; });
    std::vector<Component*> comps;
    Lifecycle::CollectComponents(*raw, comps, false);
    Lifecycle::ActivateComponents(*this, std::move(comps));
    return raw;
}

// --- lookups ------------------------------------------------------------------------------

void Game::ForEachObject(const std::function<void(GameObject&)>& fn, bool includeInactive) const {
    std::function<void(GameObject&)> walk = [&](GameObject& o) {
        if (o.IsDestroying()) return;
        if (!includeInactive && !o.ActiveInHierarchy()) return;
        fn(o);
        // Indexed, with the size read anew each time, because `fn` may add children and reallocate
        // the vector; those added at the end are visited too.
        for (size_t i = 0; i < o.children_.size(); ++i) walk(*o.children_[i]);
    };
    for (Scene* s : scenes_->LoadedScenes())
        for (size_t i = 0; i < s->roots_.size(); ++i) walk(*s->roots_[i]);
}

// The part before the first slash may match at any depth, and the rest is looked up below it:
// "Car/Body/Door" finds a "Car", then asks it for "Body/Door". Active objects are searched first,
// so an inactive one is returned only when no active one fits.
GameObject* Game::FindObject(std::string_view nameOrPath, bool includeInactive) const {
    const auto slash = nameOrPath.find('/');
    const std::string head(nameOrPath.substr(0, slash));
    const std::string rest =
        slash == std::string_view::npos ? "" : std::string(nameOrPath.substr(slash + 1));
    auto search = [&](bool activeOnly) -> GameObject* {
        GameObject* found = nullptr;
        ForEachObject(
            [&](GameObject& o) {
                // The walk cannot be stopped, so visits after a hit do nothing. A matching head
                // without the rest of the path does not end the search; another object of that
                // name may have it.
                if (found || o.Name() != head) return;
                GameObject* hit = rest.empty() ? &o : o.Find(rest);
                if (hit && (!activeOnly || hit->ActiveInHierarchy())) found = hit;
            },
            !activeOnly);
        return found;
    };
    if (GameObject* o = search(true)) return o;
    return includeInactive ? search(false) : nullptr;
}

GameObject* Game::FindWithTag(std::string_view tag) const {
    GameObject* found = nullptr;
    ForEachObject(
        [&](GameObject& o) {
            if (!found && o.Tag() == tag) found = &o;
        },
        false);
    return found;
}

std::vector<GameObject*> Game::FindGameObjectsWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    ForEachObject(
        [&](GameObject& o) {
            if (o.Tag() == tag) out.push_back(&o);
        },
        false);
    return out;
}

Component* Game::FindComponentByTypeName(std::string_view typeName, bool includeInactive) const {
    auto all = FindComponentsByTypeName(typeName, includeInactive);
    return all.empty() ? nullptr : all.front();
}

// Compares the exact type name, so derived types do not match, unlike FindObjectsOfType with its
// dynamic_cast. Components disabled on active objects count as inactive and are dropped unless
// includeInactive is set.
std::vector<Component*> Game::FindComponentsByTypeName(std::string_view typeName,
                                                       bool includeInactive) const {
    std::vector<Component*> active, inactive;
    ForEachObject(
        [&](GameObject& o) {
            for (const auto& c : o.Components()) {
                if (c->IsDestroying() || c->TypeName() != typeName) continue;
                (c->IsActiveAndEnabled() ? active : inactive).push_back(c.get());
            }
        },
        includeInactive);
    if (includeInactive) active.insert(active.end(), inactive.begin(), inactive.end());
    return active;
}

// --- assets -------------------------------------------------------------------------------

std::shared_ptr<void> LoadAssetFile(Game& game, const TypeInfo& type, std::string_view name,
                                    std::string& error) {
    const std::string n(name);
    const std::string path = game.DataDir() + "/assets/" + n + ".json";
    // Refused before any file is opened. Subfolders are allowed: "cars/red" reads
    // assets/cars/red.json under the data folder.
    if (n.empty() || n.find("..") != std::string::npos || n.front() == '/') {
        error = "bad data asset name '" + n.substr(0, 60) + "'";
        return nullptr;
    }
    if (!type.createAsset) {
        error = path + ": " + type.name + " is not a data asset type";
        return nullptr;
    }
    Json j;
    if (!ReadJsonFile(path, j, error)) return nullptr;
    if (!j.is_object()) {
        error = path + ": /: expected an object of fields, found " + JsonKind(j);
        return nullptr;
    }
    // Fields the file does not name keep the values createAsset gave them. An unknown key refuses
    // the whole asset, so a misspelled field is not silently ignored.
    std::shared_ptr<void> asset = type.createAsset();
    for (auto it = j.begin(); it != j.end(); ++it) {
        const FieldInfo* f = type.FindField(it.key());
        if (!f || !f->set) {
            error = path + ": /" + it.key() + ": unknown field of " + type.name;
            return nullptr;
        }
        FieldReader reader;
        reader.game = &game;
        // Paths are resolved against the objects present while the asset loads, inactive ones
        // included.
        reader.resolve = [&game](const std::string& p) { return game.FindObject(p, true); };
        if (!f->set(asset.get(), *it, reader)) {
            // Under the key "wheels", a nested error "/2/camber: expected a number" becomes
            // "/wheels/2/camber: expected a number".
            error = path + ": " + reader.At("/" + it.key());
            return nullptr;
        }
    }
    return asset;
}

void* Game::LoadAsset(std::type_index key, std::string_view name, std::string* error) {
    const TypeInfo* type = types_.Find(key);
    // The type is part of the key, so one name loaded as two types gives two separate entries.
    const std::string k = std::string(key.name()) + "|" + std::string(name);
    auto it = assets_.find(k);
    if (it == assets_.end()) {
        LoadedAsset loaded;
        if (!type)
            loaded.error = "data asset type not registered for " + std::string(name);
        else
            loaded.asset = LoadAssetFile(*this, *type, name, loaded.error);
        // A failed load is remembered too, so the error is reported once.
        if (!loaded.asset) ReportError(loaded.error);
        it = assets_.emplace(k, std::move(loaded)).first;
    }
    if (error) *error = it->second.error;
    // The cache keeps ownership. A remembered failure gives null again, with its stored error.
    return it->second.asset.get();
}

// --- the frame ----------------------------------------------------------------------------

bool Game::Boot() {
    std::string err = layersError_;
    // Scenes name their layers, so a game without its layer table cannot load them truthfully.
    if (!err.empty() || !scenes_->LoadBuildTable(err) || !scenes_->LoadSceneNow(0, err)) {
        ReportError("Boot failed: " + err);
        return false;
    }
    return true;
}

// deltaTime holds the fixed step for the duration, so code reading it gets the right length in
// either kind of update; the frame's value is put back at the end. fixedTime advances after the
// hooks and systems, so they see the time at which the step began.
void Game::FixedStep() {
    const float savedDelta = time_.deltaTime;
    time_.inFixedStep = true;
    time_.deltaTime = time_.fixedDeltaTime;
    Lifecycle::RunPendingStarts(*this);
    Lifecycle::RunFixedUpdate(*this);
    fixedSystems_.Raise(time_.fixedDeltaTime);
    time_.fixedTime += time_.fixedDeltaTime;
    ++time_.fixedStepCount;
    scheduler_->AfterFixedStep();
    time_.inFixedStep = false;
    time_.deltaTime = savedDelta;
}

void Game::Tick(float dt) {
    if (dt < 0) dt = 0;
    // Counted at the start, so a wait begun between frames ends in the very next one.
    ++time_.frameCount;
    time_.unscaledDeltaTime = dt;
    time_.unscaledTime += dt;
    // The cap applies before the scale: with a maximum of 0.1 and a timeScale of 0.5, a 0.5 s
    // frame advances the game by 0.05 s. At timeScale 0 no time is added, yet the update passes
    // still run.
    const float scaled = std::min(dt, time_.maximumDeltaTime) * std::max(0.0f, time_.timeScale);
    time_.deltaTime = scaled;
    time_.time += scaled;

    fixedAccumulator_ += scaled;
    // A tiny tolerance keeps 0.02 s steps from drifting one frame late on float round-off.
    const double step = time_.fixedDeltaTime;
    // The remainder carries over: 0.05 s with 0.02 s steps runs two and keeps 0.01 s for the next
    // frame.
    while (fixedAccumulator_ + 1e-7 >= step) {
        fixedAccumulator_ -= step;
        FixedStep();
    }

    // Needed again here, since a frame may have no fixed step and the steps may have created
    // components.
    Lifecycle::RunPendingStarts(*this);
    Lifecycle::RunUpdate(*this);
    scheduler_->AfterUpdate();
    frameSystems_.Raise();
    Lifecycle::RunLateUpdate(*this);
    Lifecycle::FlushDestroyed(*this);
    scenes_->ProcessPending();
    // The scene changes just made may have queued more objects, so they are flushed before the
    // end-of-frame handlers run. What those handlers destroy waits for the next Tick.
    Lifecycle::FlushDestroyed(*this);
    endOfFrame_.Raise();
}

}  // namespace kx
