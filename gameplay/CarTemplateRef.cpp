/*
 * Reads a car template reference from JSON and refuses names that cannot be a player car. The form
 * of the name is checked first; with a game at hand, the prefab is loaded and its chain of bases
 * followed to find the root's name and its controller.
 */
#include "gameplay/CarTemplateRef.h"

#include "core/runtime/SceneBuilder.h"

namespace kx {

namespace {
// As deep as the scene builder follows prefabs inside prefabs.
constexpr int kMaxVariantDepth = 16;
}  // namespace

// Empty when nothing follows the folder; the size check also keeps substr in range.
std::string CarTemplateRef::CarName() const {
    return name.size() > kFolder.size() ? name.substr(kFolder.size()) : std::string();
}

const ValueDesc& FieldCodec<CarTemplateRef>::Desc() {
    static const ValueDesc d = detail::ReferenceDesc("prefab");
    return d;
}

bool FieldCodec<CarTemplateRef>::Read(const Json& j, CarTemplateRef& out, FieldReader& r) {
    if (!j.is_string())
        return r.Fail("expected a car template name (\"Player Cars/NAME\"), found " + JsonKind(j));
    const std::string name = j.get<std::string>();
    const std::string shown = name.substr(0, 60);
    const std::string_view folder = CarTemplateRef::kFolder;
    // The folder alone is refused, and so is a further slash: "Player Cars/A" passes, "Player
    // Cars/A/B" does not.
    if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0 ||
        name.find('/', folder.size()) != std::string::npos)
        return r.Fail("expected a car template name (\"Player Cars/NAME\"), found \"" + shown +
                      "\"");
    if (r.game) {
        const Json* prefab = nullptr;
        std::string err;
        if (!LoadPrefabJson(*r.game, name, prefab, err))
            return r.Fail("unknown prefab '" + shown + "': " + err);
        const std::string carName = name.substr(folder.size());
        // A variant names its base: the root's name and components come from down the chain.
        std::string rootName;
        // The controller may come from any level of the chain, while the first name found wins, so
        // a variant's own name overrides its base's.
        bool hasController = false;
        for (int depth = 0; prefab; ++depth) {
            if (const auto n = prefab->find("name");
                rootName.empty() && n != prefab->end() && n->is_string())
                rootName = n->get<std::string>();
            if (const auto comps = prefab->find("components");
                comps != prefab->end() && comps->is_array())
                for (const Json& c : *comps)
                    hasController =
                        hasController || (c.is_object() && c.value("type", "") == "CarController");
            const auto base = prefab->find("prefab");
            if (base == prefab->end() || !base->is_string()) break;
            // Depth 0 is the named prefab, so up to 16 bases are loaded; if the last of them names
            // yet another, the read fails. This also ends a chain that loops.
            if (depth >= kMaxVariantDepth)
                return r.Fail("prefab '" + shown + "' is a variant chain deeper than " +
                              std::to_string(kMaxVariantDepth) + " (one that contains itself?)");
            const std::string baseName = base->get<std::string>();
            if (!LoadPrefabJson(*r.game, baseName, prefab, err))
                return r.Fail("prefab '" + shown + "': its base '" + baseName.substr(0, 60) +
                              "': " + err);
        }
        if (rootName != carName)
            return r.Fail("prefab '" + shown + "' must have its root object named \"" + carName +
                          "\": the name is the car's identity");
        if (!hasController)
            return r.Fail("prefab '" + shown + "' has no CarController on its root object");
    }
    // Set only after the checks have passed, so a refused value leaves out untouched.
    out.name = name;
    return true;
}

}  // namespace kx
