#pragma once
// Value watches: a source read once per frame, after routines, and a handler told the first value
// seen and every change after it. A watch ends with its owner object, or when disposed.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/runtime/Connection.h"
#include "core/runtime/Handle.h"
#include "core/runtime/ObjectId.h"

namespace kx {

class Game;

/// The game's value watches (`game.Get<ValueWatch>()`). Every watch has a Handle; the calls
/// taking one do nothing for a null or ended watch.
class ValueWatch {
public:
    explicit ValueWatch(Game& game);
    ~ValueWatch();
    ValueWatch(const ValueWatch&) = delete;
    ValueWatch& operator=(const ValueWatch&) = delete;

    /// Read `source` every frame; call `onChange` with the first value read and with each value
    /// that differs from the last one reported. `owner` (a game object or component) ends the
    /// watch quietly when destroyed; a null owner leaves it running until disposed. The first
    /// reading is in this frame's pass, or in the next frame's when made by a watch handler.
    template <class T>
    Handle Watch(ObjectId owner, std::type_identity_t<std::function<T()>> source,
                 std::type_identity_t<std::function<void(const T&)>> onChange) {
        static_assert(std::equality_comparable<T>, "a watched value must compare with ==");
        if (!source || !onChange) return Refuse();
        return Add(owner, [source = std::move(source), onChange = std::move(onChange),
                           last = std::optional<T>()]() mutable {
            T now = source();
            if (last && Same(*last, now)) return;
            last = std::move(now);
            onChange(*last);
        });
    }
    /// The same with the value type taken from what `source` returns.
    template <class Source, class OnChange>
    requires std::invocable<Source&> &&(!std::is_void_v<std::invoke_result_t<Source&>>)Handle
        Watch(ObjectId owner, Source source, OnChange onChange) {
        using T = std::decay_t<std::invoke_result_t<Source&>>;
        return Watch<T>(owner, std::function<T()>(std::move(source)),
                        std::function<void(const T&)>(std::move(onChange)));
    }

    /// End the watch; its handler is not called again, even later in the same frame.
    void Dispose(Handle watch);
    /// Not yet disposed or ended by its owner's destruction or a failure.
    bool IsActive(Handle watch) const { return entries_.Contains(watch); }
    /// Watches that are still active.
    size_t ActiveCount() const { return entries_.LiveCount(); }

private:
    struct Entry;

    template <class T>
    static bool Same(const T& a, const T& b) {
        // A NaN reading that stays NaN is no change (NaN != NaN would report it every frame).
        if constexpr (std::is_floating_point_v<T>)
            return a == b || (std::isnan(a) && std::isnan(b));
        else
            return a == b;
    }

    Handle Add(ObjectId owner, std::function<void()> poll);
    Handle Refuse();
    void Update();
    std::string OwnerName(ObjectId owner) const;

    Game& game_;
    // Ended entries stay until the end of the next pass, so a handler may end any watch, itself
    // included, while the pass is running. Only active watches have a handle.
    std::vector<std::unique_ptr<Entry>> order_;
    GenerationalSlots<Handle, Entry*> entries_;
    // Last, so the frame hook ends before the watches go.
    ScopedConnection frameHook_;
};

}  // namespace kx
