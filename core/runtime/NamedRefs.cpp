/*
 * Checks that names read from data refer to something real and turns object paths into objects.
 * The three Check functions are handed to ReadName, which calls them for non-empty names when the
 * reader has a game and passes their message on to it.
 */
#include "core/runtime/NamedRefs.h"

#include "core/runtime/RefCodec.h"
#include "core/runtime/SceneBuilder.h"
#include "core/runtime/SceneManager.h"

namespace kx {

namespace detail {

bool CheckPrefab(Game& game, const std::string& name, std::string& error) {
    const Json* j = nullptr;
    std::string err;
    // Loading is the test, so a prefab that fails to load is rejected like a missing one, with the
    // reason in err.
    if (LoadPrefabJson(game, name, j, err)) return true;
    error = "unknown prefab '" + name.substr(0, 60) + "': " + err;
    return false;
}

bool CheckScene(Game& game, const std::string& name, std::string& error) {
    // A scene file built before the game booted (a tool, a test) still has a table to check.
    std::string err;
    if (game.Scenes().BuildNames().empty() && !game.Scenes().LoadBuildTable(err)) {
        error = "scene '" + name.substr(0, 60) + "' cannot be checked: " + err;
        return false;
    }
    if (game.Scenes().IndexOf(name) >= 0) return true;
    error = "unknown scene '" + name.substr(0, 60) + "' (not in data/scenes/build.json)";
    return false;
}

bool CheckAsset(Game& game, std::type_index type, const std::string& name, std::string& error) {
    std::string err;
    if (game.LoadAsset(type, name, &err)) return true;
    error = "data asset '" + name.substr(0, 60) + "': " + err;
    return false;
}

// A resolver set on the reader wins over the game's own lookup. On failure the error goes to the
// reader and the result is null.
GameObject* ResolvePath(FieldReader& r, const std::string& path) {
    GameObject* o = nullptr;
    if (r.resolve)
        o = r.resolve(path);
    else if (r.game)
        o = r.game->FindObject(path, true);
    else
        return r.Fail("an object path needs a game to be read in"), nullptr;
    if (!o) r.Fail("no object at path '" + path.substr(0, 80) + "'");
    return o;
}

}  // namespace detail

}  // namespace kx
