#include "core/runtime/SceneManager.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

namespace {

// Every object's transform, as the driver and the inspector read and set it
// ("Car#Transform.position.y"): local position, rotation and scale, and the world position.
void DescribeTransform(TypeRegistry& registry) {
    TypeInfo* info = registry.Add("Transform", typeid(GameObject));
    if (!info) return;
    TypeBuilder<GameObject> t(registry, *info);
    t.Property(
        "position", [](const GameObject& o) { return o.LocalPosition(); },
        [](GameObject& o, Vec3 v) { o.SetLocalPosition(v); });
    t.Property(
        "rotation", [](const GameObject& o) { return o.LocalRotation(); },
        [](GameObject& o, Quat q) { o.SetLocalRotation(q); });
    t.Property(
        "scale", [](const GameObject& o) { return o.LocalScale(); },
        [](GameObject& o, Vec3 v) { o.SetLocalScale(v); });
    t.Property(
        "worldPosition", [](const GameObject& o) { return o.Position(); },
        [](GameObject& o, Vec3 v) { o.SetPosition(v); });
    t.Property(
        "worldRotation", [](const GameObject& o) { return o.Rotation(); },
        [](GameObject& o, Quat q) { o.SetRotation(q); });
}

}  // namespace

// The runtime's own types, registered in every Game. The other libraries register theirs
// through GameOptions::modules.
void RegisterCoreTypes(TypeRegistry& registry) {
    registry.Register<SceneManager>();
    DescribeTransform(registry);
}

}  // namespace kx
