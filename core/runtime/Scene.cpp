/*
 * Resolves a path such as "A/B/C" against the scene's roots, skipping roots being destroyed and
 * trying roots of the same name in order until one matches.
 */
#include "core/runtime/Scene.h"

#include "core/runtime/GameObject.h"

namespace kx {

GameObject* Scene::Find(std::string_view path) const {
    const auto slash = path.find('/');
    const std::string_view head = path.substr(0, slash);
    for (const auto& r : roots_) {
        if (r->Name() != head || r->IsDestroying()) continue;
        if (slash == std::string_view::npos) return r.get();
        if (GameObject* o = r->Find(path.substr(slash + 1))) return o;
    }
    return nullptr;
}

}  // namespace kx
