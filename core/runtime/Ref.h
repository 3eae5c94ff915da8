#pragma once
// Weak handle to an engine object: reads empty once the target has been destroyed.
#include "core/runtime/Object.h"
#include "core/runtime/ObjectTable.h"

namespace kx {

const ObjectTable& ObjectsOf(const Game& game);

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) {
        if (target) {
            game_ = &target->GetGame();
            id_ = target->Id();
        }
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.Get()) {}

    /// The target, or nullptr when it was never set or has been destroyed.
    T* Get() const {
        if (!game_) return nullptr;
        return static_cast<T*>(ObjectsOf(*game_).Get(id_));
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    ObjectId Id() const { return id_; }
    void Reset() { *this = Ref(); }

    friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }

private:
    Game* game_ = nullptr;
    ObjectId id_{};
};

}  // namespace kx
