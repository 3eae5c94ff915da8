#pragma once
// Multicast event that only its owner raises: `Event<Button> onClick;` inside Button, so any code
// may listen but only Button calls Raise (the owner is a friend; Raise is private).
//
// Listeners run in subscription order. An object listener (a Component, a GameObject) is held by
// its generational id, never trusted by pointer: each raise looks it up in its game's object table
// and skips it once it is freed or being destroyed, so a connection ends with its listener and a
// destroyed listener is never called. Its identity is (object, method) or (object, tag), so the
// same pair connected twice is one connection. A listener that is not an engine object (a per-game
// service) connects a callable and keeps the returned ScopedConnection.
//
// A raise iterates a snapshot of the list taken when it starts (the list is copy-on-write): a
// listener connected during a raise waits for the next one, and one disconnected during a raise
// still hears the raise in progress, unless its object was destroyed meanwhile. Connections of
// destroyed listeners are pruned after a raise that met them, and when connecting.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/runtime/Connection.h"
#include "core/runtime/Object.h"
#include "core/runtime/ObjectTable.h"
#include "core/runtime/Ref.h"

namespace kx {

template <class Owner, class... Args>
class Event {
    static_assert((!std::is_rvalue_reference_v<Args> && ...),
                  "every listener gets the same arguments, so none may be moved from");

public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    /// A member function of an object listener (anything derived from Object). Identity is
    /// (object, method): connecting the same pair twice is one connection. Throws
    /// std::invalid_argument for a null listener or method, or a listener not yet registered with
    /// a game (still in its constructor). A listener already being destroyed is not connected.
    template <class C>
    Connection Connect(std::type_identity_t<C>* listener, void (C::*method)(Args...)) {
        static_assert(std::is_base_of_v<Object, C>,
                      "a listener that is not an engine object connects a callable and keeps the "
                      "ScopedConnection");
        if (!method) throw std::invalid_argument("Event::Connect: null member function");
        Entry e = ObjectEntry(listener);
        e.kind = Kind::Member;
        e.key = MethodKey(method);
        e.target = listener;
        e.invoke = &CallMember<C>;
        return Add(std::move(e));
    }
    /// A callable that belongs to an object listener; identity (object, tag). It is not called
    /// once the object is destroyed, whatever it captured.
    Connection Connect(const Object* listener, Handler fn, int tag = 0) {
        if (!fn) throw std::invalid_argument("Event::Connect: empty callable");
        Entry e = ObjectEntry(listener);
        e.kind = Kind::ObjectFunction;
        e.key = TagKey(tag);
        e.fn = std::move(fn);
        e.invoke = &CallFunction;
        return Add(std::move(e));
    }
    /// A callable for a listener that is not an engine object: it ends when the returned
    /// ScopedConnection is destroyed or disconnected. Each call is a connection of its own.
    [[nodiscard]] ScopedConnection Connect(Handler fn) {
        if (!fn) throw std::invalid_argument("Event::Connect: empty callable");
        Entry e;
        e.kind = Kind::Free;
        e.fn = std::move(fn);
        e.invoke = &CallFunction;
        return ScopedConnection(Add(std::move(e)));
    }

    template <class C>
    void Disconnect(std::type_identity_t<C>* listener, void (C::*method)(Args...)) {
        if (!state_ || !listener || listener->Id().IsNull() || !method) return;
        const Key key = MethodKey(method);
        const Identity who = IdentityOf(listener);
        state_->Erase([&](const Entry& e) {
            return e.kind == Kind::Member && who.Matches(e) && e.key == key;
        });
    }
    void Disconnect(const Object* listener, int tag = 0) {
        if (!state_ || !listener || listener->Id().IsNull()) return;
        const Key key = TagKey(tag);
        const Identity who = IdentityOf(listener);
        state_->Erase([&](const Entry& e) {
            return e.kind == Kind::ObjectFunction && who.Matches(e) && e.key == key;
        });
    }
    /// Every connection of `listener`, member functions and callables alike.
    void DisconnectAll(const Object* listener) {
        if (!state_ || !listener || listener->Id().IsNull()) return;
        const Identity who = IdentityOf(listener);
        state_->Erase([&](const Entry& e) { return e.kind != Kind::Free && who.Matches(e); });
    }

    /// Live connections: those whose listener object is gone or being destroyed do not count.
    size_t Count() const {
        if (!state_ || !state_->list) return 0;
        size_t n = 0;
        for (const Entry& e : *state_->list) n += Alive(e);
        return n;
    }
    bool Empty() const { return Count() == 0; }

private:
    friend Owner;

    /// Call every live listener of the snapshot, in subscription order. Empty: nothing happens.
    void Raise(Args... args) const {
        if (!state_) return;
        // Held locally: a listener may destroy the event's owner, and the event with it.
        const std::shared_ptr<State> state = state_;
        std::shared_ptr<const List> snapshot = state->list;
        if (!snapshot) return;
        bool metDead = false;
        for (const Entry& e : *snapshot) {
            // Alive(e) spelled out: GCC lays the loop out measurably better this way.
            if (e.table) {
                const Object* o = e.table->Get(e.id);
                if (!o || o->IsDestroying()) {
                    metDead = true;
                    continue;
                }
            }
            e.invoke(e, args...);
        }
        // Let go of the snapshot first, so the pruning can work in place.
        snapshot.reset();
        if (metDead) state->EraseDead();
    }
    void operator()(Args... args) const { Raise(args...); }
    /// Drop every connection (their handles read disconnected).
    void Clear() {
        if (state_) state_->list.reset();
    }

    // Arguments are handed to each listener by reference, so a string is copied once per
    // listener at most (into a by-value parameter), not once more on the way.
    template <class T>
    using Pass = std::conditional_t<std::is_reference_v<T>, T, const T&>;

    enum class Kind : uint8_t { Member, ObjectFunction, Free };
    // A member function pointer's bytes, or a tag.
    using Key = std::array<unsigned char, 2 * sizeof(void*)>;
    struct Entry;
    using Invoker = void (*)(const Entry&, Pass<Args>...);

    struct Entry {
        Invoker invoke = nullptr;
        void* target = nullptr;  // the C* of a member function; used only once `id` is alive
        const ObjectTable* table = nullptr;  // of the listener's game; null for a Free callable
        ObjectId id{};
        Kind kind = Kind::Free;
        Key key{};
        uint64_t serial = 0;
        Handler fn;  // callables only
    };
    using List = std::vector<Entry>;

    struct Identity {
        const ObjectTable* table;
        ObjectId id;
        bool Matches(const Entry& e) const { return e.table == table && e.id == id; }
    };

    static bool Alive(const Entry& e) {
        if (!e.table) return true;
        const Object* o = e.table->Get(e.id);
        return o && !o->IsDestroying();
    }

    class State final : public detail::ConnectionList {
    public:
        // Shared with the raises in progress: changed in place only while no raise holds it.
        std::shared_ptr<List> list;
        uint64_t nextSerial = 1;

        List& Writable() {
            if (!list)
                list = std::make_shared<List>();
            else if (list.use_count() > 1)
                list = std::make_shared<List>(*list);
            return *list;
        }
        template <class Pred>
        void Erase(Pred pred) {
            if (!list || std::none_of(list->begin(), list->end(), pred)) return;
            std::erase_if(Writable(), pred);
        }
        void EraseDead() {
            Erase([](const Entry& e) { return !Alive(e); });
        }
        void Disconnect(uint64_t serial) override {
            Erase([serial](const Entry& e) { return e.serial == serial; });
        }
        bool Connected(uint64_t serial) const override {
            if (!list) return false;
            for (const Entry& e : *list)
                if (e.serial == serial) return Alive(e);
            return false;
        }
    };

    static Identity IdentityOf(const Object* listener) {
        return {&ObjectsOf(listener->GetGame()), listener->Id()};
    }
    static Entry ObjectEntry(const Object* listener) {
        if (!listener) throw std::invalid_argument("Event::Connect: null listener");
        if (listener->Id().IsNull())
            throw std::invalid_argument(
                "Event::Connect: the listener is not registered with a game yet (connect from "
                "Awake or later, not from its constructor)");
        const Identity who = IdentityOf(listener);
        Entry e;
        e.table = who.table;
        e.id = who.id;
        return e;
    }
    template <class M>
    static Key MethodKey(M method) {
        static_assert(sizeof(M) <= sizeof(Key) && std::is_trivially_copyable_v<M>);
        Key k{};
        std::memcpy(k.data(), &method, sizeof(M));
        return k;
    }
    static Key TagKey(int tag) {
        Key k{};
        std::memcpy(k.data(), &tag, sizeof(tag));
        return k;
    }

    template <class C>
    static void CallMember(const Entry& e, Pass<Args>... args) {
        void (C::*method)(Args...);
        std::memcpy(&method, e.key.data(), sizeof(method));
        (static_cast<C*>(e.target)->*method)(args...);
    }
    static void CallFunction(const Entry& e, Pass<Args>... args) { e.fn(args...); }

    Connection Add(Entry e) {
        // A listener on its way out would never be called: nothing to connect.
        if (!Alive(e)) return {};
        if (!state_) state_ = std::make_shared<State>();
        State& s = *state_;
        bool metDead = false;
        if (s.list) {
            for (const Entry& x : *s.list) {
                if (!Alive(x)) {
                    metDead = true;
                } else if (e.kind != Kind::Free && x.kind == e.kind && x.table == e.table &&
                           x.id == e.id && x.key == e.key) {
                    return Connection(state_, x.serial);
                }
            }
        }
        if (metDead) s.EraseDead();
        e.serial = s.nextSerial++;
        const uint64_t serial = e.serial;
        s.Writable().push_back(std::move(e));
        return Connection(state_, serial);
    }

    std::shared_ptr<State> state_;
};

}  // namespace kx
