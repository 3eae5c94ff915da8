#pragma once
// The game's two kinds of singleton, per Game (never static):
// - a scene singleton's Instance finds the scene's object on first use, and again after that one
//   is gone (a new scene brings its own);
// - a surviving singleton keeps the first instance across scene loads; later copies destroy
//   themselves.
#include "core/runtime/Game.h"

namespace kx {

namespace detail {
template <class T>
struct SingletonSlot {
    Ref<T> instance;
};
}  // namespace detail

/// The scene's T: the remembered one while it lives, else the first active T in the scenes.
template <class T>
T* SceneInstance(Game& game) {
    auto& slot = game.Get<detail::SingletonSlot<T>>();
    if (T* t = slot.instance.Get(); t && !t->IsDestroying()) return t;
    slot.instance = game.FindObjectOfType<T>();
    return slot.instance.Get();
}

/// Call from the surviving singleton's Awake. The first caller becomes the instance and its object
/// survives scene loads (true); a later copy destroys its own object and gets false.
template <class T>
bool ClaimSurvivingInstance(T& self) {
    Game& game = self.GetGame();
    auto& slot = game.Get<detail::SingletonSlot<T>>();
    if (T* first = slot.instance.Get(); first && first != &self && !first->IsDestroying()) {
        game.Destroy(&self.Owner());
        return false;
    }
    slot.instance = &self;
    game.DontDestroyOnLoad(&self.Owner().Root());
    return true;
}

/// The surviving singleton's instance, or null before the first one woke.
template <class T>
T* SurvivingInstance(Game& game) {
    return game.Get<detail::SingletonSlot<T>>().instance.Get();
}

}  // namespace kx
