/*
 * Turns the JSON of scenes and prefabs into trees of objects and components, without activating
 * them. BuildObject recurses through BuildList for children and through a second SceneBuilder for
 * a prefab instance; the first fault, kept in error_ with its file and JSON path, stops the build.
 * Fields that name other objects are queued in refs_ and set by ResolveReferences, which the
 * caller must run once everything is built. Parsed prefab files are shared by all builders of a
 * game through a cache.
 */
#include "core/runtime/SceneBuilder.h"

#include <unordered_map>

#include "core/base/JsonFile.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/internal/Lifecycle.h"

namespace kx {

namespace {

// A scene's builder has depth 0 and each prefab inside a prefab adds one, so 16 prefabs may nest
// and the 17th is refused. This is what ends a prefab that contains itself.
constexpr int kMaxPrefabDepth = 16;
// Objects nested deeper than this (children of children..., prefabs included) are refused: no
// real scene comes near it, and a runaway file must not exhaust the stack or the memory.
constexpr int kMaxObjectNesting = 256;

// Raises the level for one call of BuildObject and lowers it again on every way out, early error
// returns included.
struct NestingGuard {
    int& level;
    explicit NestingGuard(int& l) : level(++l) {}
    ~NestingGuard() { --level; }
};

// Results of LoadPrefabJson by prefab name, failures included. The Json sits behind a pointer, so
// the addresses handed out stay good when the map grows.
struct PrefabCache {
    std::unordered_map<std::string, std::shared_ptr<Json>> files;
    std::unordered_map<std::string, std::string> errors;
};

// Lets a misspelled key be reported as an error instead of being silently ignored.
bool IsKnownObjectKey(const std::string& k) {
    static constexpr const char* keys[] = {"name",     "tag",      "layer",    "active",
                                           "position", "rotation", "scale",    "components",
                                           "children", "prefab",   "overrides"};
    for (const char* key : keys)
        if (k == key) return true;
    return false;
}

}  // namespace

// On success `out` points into the game's cache, so the caller must neither free nor change it.
// `fileLabel` is filled before anything can fail, so it can be used in error messages too.
bool LoadPrefabJson(Game& game, std::string_view name, const Json*& out, std::string& error,
                    std::string* fileLabel) {
    auto& cache = game.Get<PrefabCache>();
    const std::string key(name);
    const std::string path = game.DataDir() + "/prefabs/" + key + ".json";
    if (fileLabel) *fileLabel = path;
    if (auto it = cache.files.find(key); it != cache.files.end()) {
        out = it->second.get();
        return true;
    }
    // A file that could not be read is not tried again: later calls get the stored error, even if
    // the file has since appeared.
    if (auto it = cache.errors.find(key); it != cache.errors.end()) {
        error = it->second;
        return false;
    }
    // The name becomes part of a file path, so an empty one, one with ".." or one with a leading
    // slash is refused before any file is opened. A subfolder such as "enemies/bat" is allowed.
    if (key.empty() || key.find("..") != std::string::npos || key.front() == '/') {
        error = "bad prefab name '" + key + "'";
        return false;
    }
    auto j = std::make_shared<Json>();
    if (!ReadJsonFile(path, *j, error)) {
        cache.errors[key] = error;
        return false;
    }
    out = j.get();
    cache.files[key] = std::move(j);
    return true;
}

SceneBuilder::SceneBuilder(Game& game, std::string fileLabel, int depth, bool forSceneLoad)
    : game_(game), file_(std::move(fileLabel)), depth_(depth), forSceneLoad_(forSceneLoad) {}

// Returns false in every case so that callers can write `return Fail(...)`. Only the first fault
// is kept; a later one, reported while the calls unwind, does not replace it. With path
// "/objects/0/position", a fault "/2: bad" gives "/objects/0/position/2: bad", while "bad" gives
// "/objects/0/position: bad".
bool SceneBuilder::Fail(const std::string& jsonPath, const std::string& what) {
    if (!error_.empty()) return false;
    // A nested fault already starts with its own path below `jsonPath`.
    if (!what.empty() && what.front() == '/')
        error_ = file_ + ": " + jsonPath + what;
    else
        error_ = file_ + ": " + (jsonPath.empty() ? "/" : jsonPath) + ": " + what;
    return false;
}

// Stops at the first bad entry. The objects built before it stay in `out`, which the caller still
// owns.
bool SceneBuilder::BuildList(const Json& objects, const std::string& jsonPath,
                             std::vector<std::unique_ptr<GameObject>>& out) {
    if (!objects.is_array())
        return Fail(jsonPath, "expected a list of objects, found " + JsonKind(objects));
    for (size_t i = 0; i < objects.size(); ++i) {
        auto o = BuildObject(objects[i], jsonPath + "/" + std::to_string(i));
        if (!o) return false;
        out.push_back(std::move(o));
    }
    return true;
}

std::unique_ptr<GameObject> SceneBuilder::BuildObject(const Json& desc, const std::string& jp) {
    const NestingGuard nested(nesting_);
    // Level 256 is still built and 257 fails. A prefab instance uses two levels, one for the
    // description that names the prefab and one for the prefab's own root.
    if (nesting_ > kMaxObjectNesting) {
        // At this depth the path can be very long, so the message keeps its first 60 and last 35
        // characters, 100 in all with the "/.../" between them.
        const std::string shortPath =
            jp.size() > 100 ? jp.substr(0, 60) + "/.../" + jp.substr(jp.size() - 35) : jp;
        Fail(shortPath,
             "objects nested deeper than " + std::to_string(kMaxObjectNesting) + " levels");
        return nullptr;
    }
    if (!desc.is_object()) {
        Fail(jp, "expected an object, found " + JsonKind(desc));
        return nullptr;
    }
    // Instances leave before the key check below because they accept a different set of keys and
    // check them on their own.
    if (desc.contains("prefab")) return BuildPrefabInstance(desc, jp);

    for (auto it = desc.begin(); it != desc.end(); ++it) {
        if (!IsKnownObjectKey(it.key())) {
            Fail(jp + "/" + it.key(), "unknown object key");
            return nullptr;
        }
    }
    auto obj = std::unique_ptr<GameObject>(new GameObject());
    Lifecycle::RegisterObject(game_, *obj);
    std::string err;
    auto readString = [&](const char* key, std::string& into) {
        if (!desc.contains(key)) return true;
        if (!ReadValue(desc[key], into, err)) return Fail(jp + "/" + key, err);
        return true;
    };
    // These values stand when the file gives no name or tag.
    std::string name = "GameObject", tag = "Untagged";
    if (!readString("name", name) || !readString("tag", tag)) return nullptr;
    obj->name_ = name;
    obj->tag_ = tag;
    if (desc.contains("layer") && desc["layer"].is_string()) {
        // A layer by its name in data/layers.json.
        const std::string layerName = desc["layer"].get<std::string>();
        const auto found = game_.Layers().Find(layerName);
        if (!found) {
            Fail(jp + "/layer", "unknown layer name '" + layerName + "'");
            return nullptr;
        }
        obj->layer_ = *found;
    } else if (desc.contains("layer")) {
        // Read into a local first, so that a number outside 0..31 never reaches the object.
        int layer = 0;
        if (!ReadValue(desc["layer"], layer, err)) {
            Fail(jp + "/layer", err);
            return nullptr;
        }
        if (layer < 0 || layer > 31) {
            Fail(jp + "/layer", "expected a layer 0..31, found " + std::to_string(layer));
            return nullptr;
        }
        obj->layer_ = layer;
    }
    // This and the transform values below are read straight into the object; a key that is absent
    // leaves the value the object was constructed with.
    if (desc.contains("active") && !ReadValue(desc["active"], obj->activeSelf_, err)) {
        Fail(jp + "/active", err);
        return nullptr;
    }
    if (desc.contains("position") && !ReadValue(desc["position"], obj->localPosition_, err)) {
        Fail(jp + "/position", err);
        return nullptr;
    }
    if (desc.contains("rotation") && !ReadValue(desc["rotation"], obj->localRotation_, err)) {
        Fail(jp + "/rotation", err);
        return nullptr;
    }
    if (desc.contains("scale") && !ReadValue(desc["scale"], obj->localScale_, err)) {
        Fail(jp + "/scale", err);
        return nullptr;
    }

    if (desc.contains("components") && !BuildComponents(desc["components"], jp, *obj))
        return nullptr;
    if (desc.contains("children")) {
        // The children are complete subtrees before they are attached, and they keep the order of
        // the file.
        std::vector<std::unique_ptr<GameObject>> kids;
        if (!BuildList(desc["children"], jp + "/children", kids)) return nullptr;
        for (auto& k : kids) {
            k->parent_ = obj.get();
            obj->children_.push_back(std::move(k));
        }
    }
    return obj;
}

// `jp` is the path of the object, not of its list. Also called for a prefab instance, where the
// new components follow those the prefab's root already has.
bool SceneBuilder::BuildComponents(const Json& comps, const std::string& jp, GameObject& obj) {
    if (!comps.is_array())
        return Fail(jp + "/components", "expected a list, found " + JsonKind(comps));
    std::string err;
    for (size_t i = 0; i < comps.size(); ++i) {
        const std::string cp = jp + "/components/" + std::to_string(i);
        const Json& cd = comps[i];
        if (!cd.is_object() || !cd.contains("type") || !cd["type"].is_string())
            return Fail(cp, "expected an object with a \"type\" string");
        for (auto it = cd.begin(); it != cd.end(); ++it) {
            if (it.key() != "type" && it.key() != "enabled" && it.key() != "fields")
                return Fail(cp + "/" + it.key(),
                            "unknown component key (expected type, enabled, fields)");
        }
        const std::string typeName = cd["type"].get<std::string>();
        const TypeInfo* type = game_.Types().Find(typeName);
        // The name must belong to a described type that is a component and has a factory; other
        // described types are reported as unknown as well.
        if (!type || !type->isComponent || !type->createComponent)
            return Fail(cp + "/type", "unknown component '" + typeName + "'");
        std::unique_ptr<Component> c = type->createComponent();
        // Type and owner are set before the fields are applied: ApplyFields looks the fields up
        // through the component's type.
        c->type_ = type;
        c->owner_ = &obj;
        Lifecycle::RegisterObject(game_, *c);
        if (cd.contains("enabled") && !ReadValue(cd["enabled"], c->enabled_, err))
            return Fail(cp + "/enabled", err);
        // The reference is taken before the pointer moves into the object. The component itself
        // does not move, so the reference, and the address that ApplyFields may queue in refs_,
        // stay good.
        Component& ref = *c;
        obj.components_.push_back(std::move(c));
        if (cd.contains("fields") && !ApplyFields(ref, cd["fields"], cp + "/fields")) return false;
    }
    return true;
}

// Serves both a component's own "fields" and the "overrides" of a prefab instance. Fields not
// mentioned keep their value, which for an override is the one from the prefab.
bool SceneBuilder::ApplyFields(Component& c, const Json& fields, const std::string& jp) {
    if (!fields.is_object())
        return Fail(jp, "expected an object of fields, found " + JsonKind(fields));
    const TypeInfo& type = c.Type();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string fp = jp + "/" + it.key();
        const FieldInfo* f = type.FindField(it.key());
        if (!f) return Fail(fp, "unknown field of " + type.name);
        if (!f->set) return Fail(fp, "'" + it.key() + "' of " + type.name + " is read-only");
        // Values that name objects wait until every object of the file exists.
        if (f->desc->late) {
            refs_.push_back({&c, f, *it, fp});
            continue;
        }
        FieldReader reader;
        reader.game = &game_;
        if (!f->set(AccessorSelf(&c), *it, reader)) return Fail(fp, reader.error);
    }
    return true;
}

// Builds the prefab with its own SceneBuilder, then applies the keys of `desc` to the resulting
// root. On any failure after the root exists, the whole tree goes to DiscardDetached and null is
// returned.
std::unique_ptr<GameObject> SceneBuilder::BuildPrefabInstance(const Json& desc,
                                                              const std::string& jp) {
    if (!desc["prefab"].is_string()) {
        Fail(jp + "/prefab", "expected a prefab name string");
        return nullptr;
    }
    if (depth_ >= kMaxPrefabDepth) {
        Fail(jp + "/prefab", "prefabs nested too deep (a prefab that contains itself?)");
        return nullptr;
    }
    const std::string name = desc["prefab"].get<std::string>();
    const Json* pj = nullptr;
    std::string err, label;
    if (!LoadPrefabJson(game_, name, pj, err, &label)) {
        Fail(jp + "/prefab", "prefab '" + name + "': " + err);
        return nullptr;
    }
    // The inner builder carries the prefab's file label, so its errors name that file, and its own
    // refs_, so paths in the prefab are looked up from the prefab's root. The nesting level is
    // passed on because the limit counts across files.
    SceneBuilder inner(game_, label, depth_ + 1, forSceneLoad_);
    inner.nesting_ = nesting_;
    auto obj = inner.BuildObject(*pj, "");
    // The prefab's own references are settled before any override is applied. A reference given in
    // an override is queued in this builder instead, so it resolves in the outer file and replaces
    // the prefab's value.
    if (!obj || !inner.ResolveReferences({obj.get()}, true)) {
        Fail(jp + "/prefab", inner.Error());
        if (obj) Lifecycle::DiscardDetached(std::move(obj));
        return nullptr;
    }
    // What the scene overrides on the instance's root.
    auto fail = [&](const std::string& key, const std::string& what) {
        Fail(jp + "/" + key, what);
        Lifecycle::DiscardDetached(std::move(obj));
        return nullptr;
    };
    for (auto it = desc.begin(); it != desc.end(); ++it) {
        const std::string& k = it.key();
        if (k == "prefab") continue;
        if (k == "name") {
            if (!ReadValue(*it, obj->name_, err)) return fail(k, err);
        } else if (k == "tag") {
            if (!ReadValue(*it, obj->tag_, err)) return fail(k, err);
        } else if (k == "active") {
            if (!ReadValue(*it, obj->activeSelf_, err)) return fail(k, err);
        } else if (k == "position") {
            if (!ReadValue(*it, obj->localPosition_, err)) return fail(k, err);
        } else if (k == "rotation") {
            if (!ReadValue(*it, obj->localRotation_, err)) return fail(k, err);
        } else if (k == "scale") {
            if (!ReadValue(*it, obj->localScale_, err)) return fail(k, err);
        } else if (k == "overrides") {
            // {"TypeName": {field: value}} applied to the root's component of that type.
            if (!it->is_object()) return fail(k, "expected an object of component overrides");
            for (auto ot = it->begin(); ot != it->end(); ++ot) {
                // Only components on the prefab's root can be overridden, not those of its
                // children.
                Component* c = obj->GetComponentByTypeName(ot.key());
                if (!c) return fail(k + "/" + ot.key(), "the prefab's root has no " + ot.key());
                if (!ApplyFields(*c, *ot, jp + "/overrides/" + ot.key())) {
                    Lifecycle::DiscardDetached(std::move(obj));
                    return nullptr;
                }
            }
        } else if (k == "components") {
            // A variant: components added to the prefab's root after its own.
            if (!BuildComponents(*it, jp, *obj)) {
                Lifecycle::DiscardDetached(std::move(obj));
                return nullptr;
            }
        } else if (k == "children") {
            // A variant: objects added under the prefab's root after its own children. Their
            // references resolve in this file, where the base's objects are already in place.
            std::vector<std::unique_ptr<GameObject>> kids;
            if (!BuildList(*it, jp + "/children", kids)) {
                Lifecycle::DiscardDetached(std::move(obj));
                return nullptr;
            }
            for (auto& kid : kids) {
                kid->parent_ = obj.get();
                obj->children_.push_back(std::move(kid));
            }
        } else {
            // Also reached by "layer", which a plain object accepts: an instance keeps the layer
            // set in its prefab.
            return fail(k, "unknown key for a prefab instance");
        }
    }
    return obj;
}

// Returns null when nothing matches. The objects of the file are tried before those of the game,
// so a file's own object wins over a loaded one with the same path.
GameObject* SceneBuilder::Lookup(const std::string& path, const std::vector<GameObject*>& scope,
                                 bool prefabScope) const {
    if (prefabScope && !scope.empty()) {
        // Paths in a prefab start below its root and leave out its name: "Arm/Hand" is the child
        // Hand of the child Arm, while "." or an empty path is the root itself.
        if (path.empty() || path == ".") return scope.front();
        if (GameObject* o = scope.front()->Find(path)) return o;
    } else {
        // In a scene the first part names a root: "Level/Door/Key" looks for "Door/Key" under each
        // root called "Level", and goes on to the next such root if the first has no match.
        const auto slash = path.find('/');
        const std::string head = path.substr(0, slash);
        for (GameObject* root : scope) {
            if (root->Name() != head) continue;
            if (slash == std::string::npos) return root;
            if (GameObject* o = root->Find(path.substr(slash + 1))) return o;
        }
    }
    // During a scene load the loaded scenes are about to be destroyed, so only surviving objects
    // may be found.
    if (forSceneLoad_) return game_.Scenes().Surviving().Find(path);
    return game_.FindObject(path, true);
}

// Call it after every object of the file is built, so that a reference may point to an object
// further down. It stops at the first failure; after success the queue is empty and a second call
// does nothing.
bool SceneBuilder::ResolveReferences(const std::vector<GameObject*>& scope, bool prefabScope) {
    for (const PendingRef& p : refs_) {
        FieldReader reader;
        reader.game = &game_;
        // This lookup is what separates the reader from the one in ApplyFields: late fields need
        // it to turn a path into an object.
        reader.resolve = [&](const std::string& path) { return Lookup(path, scope, prefabScope); };
        if (!p.field->set(AccessorSelf(p.component), p.value, reader))
            return Fail(p.jsonPath, reader.error);
    }
    refs_.clear();
    return true;
}

}  // namespace kx
