#pragma once
// Builds objects described in JSON (scenes and prefabs) without running any of their components.
// The whole file is checked first; on any error nothing of it reaches the game.
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/FieldCodec.h"

namespace kx {

class Game;
class GameObject;
class Component;
struct FieldInfo;

class SceneBuilder {
public:
    /// `forSceneLoad`: the file replaces the loaded scenes, so its references may reach beyond
    /// itself only to surviving objects (anything else is about to go).
    SceneBuilder(Game& game, std::string fileLabel, int depth = 0, bool forSceneLoad = false);

    /// Build every object of the list `objects` found at `jsonPath` of the file.
    bool BuildList(const Json& objects, const std::string& jsonPath,
                   std::vector<std::unique_ptr<GameObject>>& out);
    std::unique_ptr<GameObject> BuildObject(const Json& desc, const std::string& jsonPath);
    /// Resolve the object references of everything built, first among `scope` (the file's own
    /// roots, or a prefab's root with paths below it), then in the loaded scenes.
    bool ResolveReferences(const std::vector<GameObject*>& scope, bool prefabScope);
    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& jsonPath, const std::string& what);
    bool ApplyFields(Component& c, const Json& fields, const std::string& jsonPath);
    /// The "components" list of an object (or added to a prefab instance's root).
    bool BuildComponents(const Json& components, const std::string& jsonPath, GameObject& obj);
    GameObject* Lookup(const std::string& path, const std::vector<GameObject*>& scope,
                       bool prefabScope) const;
    std::unique_ptr<GameObject> BuildPrefabInstance(const Json& desc, const std::string& jsonPath);

    struct PendingRef {
        Component* component;
        const FieldInfo* field;
        Json value;
        std::string jsonPath;
    };
    Game& game_;
    std::string file_;
    int depth_;
    int nesting_ = 0;  // objects being built, one inside another, prefab instances included
    bool forSceneLoad_;
    std::string error_;
    std::vector<PendingRef> refs_;
};

/// Load the description of prefab NAME (data/prefabs/NAME.json), cached per game.
bool LoadPrefabJson(Game& game, std::string_view name, const Json*& out, std::string& error,
                    std::string* fileLabel = nullptr);

}  // namespace kx
