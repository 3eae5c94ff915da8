#pragma once
#include <string>

#include "core/runtime/ObjectId.h"

namespace kx {

class Game;

/// Base of everything a Ref<T> can point at (game objects and components).
class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    ObjectId Id() const { return id_; }
    Game& GetGame() const { return *game_; }
    /// True once Destroy() was asked for; the object goes away at the end of the frame.
    bool IsDestroying() const { return destroying_; }

protected:
    friend class Game;
    friend class GameObject;
    friend class Lifecycle;
    friend class SceneBuilder;
    Game* game_ = nullptr;
    ObjectId id_{};
    bool destroying_ = false;
};

}  // namespace kx
