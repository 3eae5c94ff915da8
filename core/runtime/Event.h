#pragma once
// Multicast event: listeners run in subscription order; a listener's identity is (owner, handler),
// so subscribing the same pair twice is one subscription. Raising iterates over a snapshot taken at
// the start of the raise: a listener added during a raise waits for the next one, and one removed
// during a raise still hears the raise in progress (the game's delegate semantics).
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace kx {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    /// Subscribe a member function of `owner`.
    template <class C>
    void Add(C* owner, void (C::*method)(Args...)) {
        AddKeyed(owner, KeyOf(method), [owner, method](Args... a) { (owner->*method)(a...); });
    }
    template <class C>
    void Remove(C* owner, void (C::*method)(Args...)) {
        RemoveKeyed(owner, KeyOf(method));
    }
    /// Subscribe a callable; `owner` plus `tag` identify it for removal.
    void Add(const void* owner, Handler fn, int tag = 0) {
        AddKeyed(owner, TagKey(tag), std::move(fn));
    }
    void Remove(const void* owner, int tag = 0) { RemoveKeyed(owner, TagKey(tag)); }
    /// Remove every subscription of `owner`.
    void RemoveAll(const void* owner) {
        auto next = Copy();
        std::erase_if(*next, [&](const Listener& l) { return l.owner == owner; });
        list_ = std::move(next);
    }

    void Clear() { list_.reset(); }
    bool Empty() const { return !list_ || list_->empty(); }
    size_t Count() const { return list_ ? list_->size() : 0; }

    /// Call every listener in subscription order. Raising an empty event does nothing.
    void Raise(Args... args) const {
        const auto snapshot = list_;
        if (!snapshot) return;
        for (const Listener& l : *snapshot) l.fn(args...);
    }
    void operator()(Args... args) const { Raise(args...); }

private:
    using Key = std::array<unsigned char, 2 * sizeof(void*)>;
    struct Listener {
        const void* owner;
        Key key;
        Handler fn;
    };

    template <class M>
    static Key KeyOf(M method) {
        static_assert(sizeof(M) <= sizeof(Key));
        Key k{};
        std::memcpy(k.data(), &method, sizeof(M));
        k.back() ^= 0x5a;  // never equal to a tag key of the same bytes
        return k;
    }
    static Key TagKey(int tag) {
        Key k{};
        std::memcpy(k.data(), &tag, sizeof(tag));
        return k;
    }
    std::shared_ptr<std::vector<Listener>> Copy() const {
        return list_ ? std::make_shared<std::vector<Listener>>(*list_)
                     : std::make_shared<std::vector<Listener>>();
    }
    void AddKeyed(const void* owner, const Key& key, Handler fn) {
        if (list_) {
            for (const Listener& l : *list_)
                if (l.owner == owner && l.key == key) return;
        }
        auto next = Copy();
        next->push_back({owner, key, std::move(fn)});
        list_ = std::move(next);
    }
    void RemoveKeyed(const void* owner, const Key& key) {
        if (!list_) return;
        auto next = Copy();
        std::erase_if(*next, [&](const Listener& l) { return l.owner == owner && l.key == key; });
        list_ = std::move(next);
    }

    // Copy-on-write, so a raise in progress keeps its own snapshot alive.
    std::shared_ptr<std::vector<Listener>> list_;
};

}  // namespace kx
