#pragma once
// Routines: C++20 coroutines run by the game's scheduler. A routine waits with
//   co_await NextFrame{};  co_await NextFixedUpdate{};  co_await Seconds{1.5f};
//   co_await SecondsRealtime{1};  co_await Until{[&] { return done; }};  co_await OtherRoutine();
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/runtime/Handle.h"
#include "core/runtime/ObjectId.h"

namespace kx {

class Scheduler;

struct RoutineWait {
    enum class Kind { None, Frame, Fixed, Seconds, Realtime, Until };
    Kind kind = Kind::None;
    uint64_t mark = 0;  // frame or fixed-step count when the wait began
    double due = 0;     // clock value at which a timed wait ends
    std::function<bool()> predicate;
};

struct RoutineState;

class Routine {
public:
    struct promise_type;
    using Coroutine = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Coroutine h) noexcept;
        void await_resume() noexcept {}
    };

    struct promise_type {
        RoutineState* state = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr error;
        Routine get_return_object() { return Routine(Coroutine::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    Routine() = default;
    explicit Routine(Coroutine h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return bool(handle_); }
    bool Done() const { return !handle_ || handle_.done(); }
    Coroutine Raw() const { return handle_; }

    // Awaiting a routine runs it as a child: the parent resumes when the child ends.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(Coroutine parent) noexcept;
    void await_resume() const {
        if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
    }

private:
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Coroutine handle_;
};

/// Bookkeeping of one started routine (root plus the child it currently waits in).
struct RoutineState {
    Handle handle{};
    ObjectId owner{};
    Scheduler* scheduler = nullptr;
    Routine root;
    std::coroutine_handle<> leaf;
    std::exception_ptr* leafError = nullptr;
    RoutineWait wait;
    bool running = false;
    bool done = false;
    bool stopped = false;
};

namespace detail {
void BeginWait(Routine::Coroutine h, RoutineWait::Kind kind, double amount,
               std::function<bool()> predicate);
}

/// Resume in the next frame, after Update.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Coroutine h) const {
        detail::BeginWait(h, RoutineWait::Kind::Frame, 0, {});
    }
    void await_resume() const noexcept {}
};
/// Resume after the next physics step.
struct NextFixedUpdate {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Coroutine h) const {
        detail::BeginWait(h, RoutineWait::Kind::Fixed, 0, {});
    }
    void await_resume() const noexcept {}
};
/// Resume once `seconds` of scaled game time have passed (at least one frame later).
struct Seconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Coroutine h) const {
        detail::BeginWait(h, RoutineWait::Kind::Seconds, seconds, {});
    }
    void await_resume() const noexcept {}
};
/// Resume once `seconds` of unscaled time have passed (pauses and time scale do not matter).
struct SecondsRealtime {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Coroutine h) const {
        detail::BeginWait(h, RoutineWait::Kind::Realtime, seconds, {});
    }
    void await_resume() const noexcept {}
};
/// A predicate `Until` accepts: callable as bool() and holding nothing it must destroy, such as
/// a lambda that captures by reference (`[&]`, `[this]`). g++ 12 destroys a lambda written inside
/// a co_await expression twice, which frees whatever an owning capture (a string, a shared
/// pointer, a std::function) holds twice; captured references are safe, and the routine's locals
/// and parameters they name live in its frame as long as the wait. To keep a copy, make it a
/// local of the routine and capture that by reference.
template <class P>
concept UntilPredicate = std::is_invocable_r_v<bool, P&> && std::is_trivially_destructible_v<P>;

/// Resume in the first frame (after this one) where `predicate` holds; tested once per frame.
struct Until {
    // A constructor, not an aggregate: g++ 12 also destroys a std::function member of an
    // aggregate made inside `co_await Until{...}` twice, a double free once the closure
    // outgrows the function's inline buffer (three captured references do).
    template <UntilPredicate Predicate>
    explicit Until(Predicate predicate) : predicate_(std::move(predicate)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Coroutine h) {
        detail::BeginWait(h, RoutineWait::Kind::Until, 0, std::move(predicate_));
    }
    void await_resume() const noexcept {}

private:
    std::function<bool()> predicate_;
};

}  // namespace kx
