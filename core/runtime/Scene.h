#pragma once
#include <memory>
#include <string>
#include <vector>

namespace kx {

class GameObject;

/// A loaded scene: its build index, name and root objects.
class Scene {
public:
    Scene(std::string name, int buildIndex) : name_(std::move(name)), buildIndex_(buildIndex) {}
    const std::string& Name() const { return name_; }
    /// Index in the build table; -1 for the scene of surviving objects.
    int BuildIndex() const { return buildIndex_; }
    bool IsLoaded() const { return loaded_; }
    const std::vector<std::unique_ptr<GameObject>>& Roots() const { return roots_; }
    /// Root or path "A/B/C" from a root.
    GameObject* Find(std::string_view path) const;

private:
    friend class Game;
    friend class GameObject;
    friend class Lifecycle;
    friend class SceneManager;
    std::string name_;
    int buildIndex_;
    bool loaded_ = false;
    std::vector<std::unique_ptr<GameObject>> roots_;
};

}  // namespace kx
