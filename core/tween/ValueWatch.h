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
#include <unordered_map>
#include <vector>

#include "core/runtime/Connection.h"
#include "core/runtime/ObjectId.h"

namespace kx {

class Game;
class ValueWatch;

/// Handle of one watch: safe to keep after the watch has ended (Dispose then does nothing), but
/// not after its Game.
class WatchHandle {
public:
    WatchHandle() = default;
    /// End the watch; its handler is not called again, even later in the same frame.
    void Dispose() const;
    bool IsActive() const;

private:
    friend class ValueWatch;
    WatchHandle(ValueWatch* watch, uint64_t id) : watch_(watch), id_(id) {}
    ValueWatch* watch_ = nullptr;
    uint64_t id_ = 0;
};

/// The game's value watches (`game.Get<ValueWatch>()`).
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
    WatchHandle Watch(ObjectId owner, std::type_identity_t<std::function<T()>> source,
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
    requires std::invocable<Source&> &&(!std::is_void_v<std::invoke_result_t<Source&>>)WatchHandle
        Watch(ObjectId owner, Source source, OnChange onChange) {
        using T = std::decay_t<std::invoke_result_t<Source&>>;
        return Watch<T>(owner, std::function<T()>(std::move(source)),
                        std::function<void(const T&)>(std::move(onChange)));
    }

    /// Watches that are still active.
    size_t ActiveCount() const { return byId_.size(); }

private:
    friend class WatchHandle;
    struct Entry;

    template <class T>
    static bool Same(const T& a, const T& b) {
        // A NaN reading that stays NaN is no change (NaN != NaN would report it every frame).
        if constexpr (std::is_floating_point_v<T>)
            return a == b || (std::isnan(a) && std::isnan(b));
        else
            return a == b;
    }

    WatchHandle Add(ObjectId owner, std::function<void()> poll);
    WatchHandle Refuse();
    void Dispose(uint64_t id);
    void Update();
    std::string OwnerName(ObjectId owner) const;

    Game& game_;
    // Ended entries stay until the end of the next pass, so a handler may end any watch, itself
    // included, while the pass is running.
    std::vector<std::unique_ptr<Entry>> entries_;
    std::unordered_map<uint64_t, Entry*> byId_;
    uint64_t nextId_ = 1;
    // Last, so the frame hook ends before the watches go.
    ScopedConnection frameHook_;
};

}  // namespace kx
