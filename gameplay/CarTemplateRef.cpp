#include "gameplay/CarTemplateRef.h"

#include "core/runtime/SceneBuilder.h"

namespace kx {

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
        const auto objectName = prefab->find("name");
        if (objectName == prefab->end() || !objectName->is_string() ||
            objectName->get<std::string>() != carName)
            return r.Fail("prefab '" + shown + "' must have its root object named \"" + carName +
                          "\": the name is the car's identity");
        bool hasController = false;
        if (const auto comps = prefab->find("components");
            comps != prefab->end() && comps->is_array())
            for (const Json& c : *comps)
                hasController =
                    hasController || (c.is_object() && c.value("type", "") == "CarController");
        if (!hasController)
            return r.Fail("prefab '" + shown + "' has no CarController on its root object");
    }
    out.name = name;
    return true;
}

}  // namespace kx
