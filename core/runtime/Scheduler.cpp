/*
 * Advances coroutines and delayed calls from the frame loop. A routine is a chain of coroutine
 * frames, and its RoutineState remembers the innermost one, the leaf; Resume runs that leaf until
 * it suspends again, and BeginWait records what the next pass must wait for. Ending takes two
 * steps: End sets a flag and frees the handle at once, while Sweep destroys the frames later, when
 * no pass is walking the list and the routine is not executing. Delayed calls sit in their own
 * list but share the handle table, so Stop and IsRunning treat both alike.
 */
#include "core/runtime/Scheduler.h"

#include <algorithm>

namespace kx {

// --- coroutine plumbing ---

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Coroutine h) noexcept {
    // A finished child makes its parent the leaf and jumps straight into it. With no parent this
    // is the root: it marks the state done, and the no-op handle returns control to leaf.resume()
    // in Resume.
    promise_type& p = h.promise();
    if (p.continuation) {
        if (p.state) p.state->leaf = p.continuation;
        return p.continuation;
    }
    if (p.state) p.state->done = true;
    return std::noop_coroutine();
}

// An awaited child shares its parent's state and starts at once. If A awaits B and B awaits C, the
// leaf is C, so a later Resume goes directly to C; as C ends the leaf becomes B again.
std::coroutine_handle<> Routine::await_suspend(Coroutine parent) noexcept {
    promise_type& child = handle_.promise();
    child.state = parent.promise().state;
    child.continuation = parent;
    if (child.state) child.state->leaf = handle_;
    return handle_;
}

void detail::BeginWait(Routine::Coroutine h, RoutineWait::Kind kind, double amount,
                       std::function<bool()> predicate) {
    RoutineState* st = h.promise().state;
    if (!st || !st->scheduler) return;  // a routine never started: it simply stays suspended
    st->leaf = h;
    st->leafError = &h.promise().error;
    st->scheduler->BeginWait(*st, kind, amount, std::move(predicate));
}

// --- scheduler ---

Scheduler::Scheduler(const GameTime& time, const ObjectTable& objects,
                     std::function<void(const std::string&)> onError)
    : time_(time), objects_(objects), onError_(std::move(onError)) {}

Scheduler::~Scheduler() {
    // Destroy frames before the states they point into.
    for (auto& r : routines_) r->root = Routine();
}

// The promise is linked to the state while `routine` still holds the frame, before the move into
// root. The state lives on the heap, so the pointers to it stay valid when routines_ grows. The
// routine must be in the list before Resume, because its first stretch may already stop it or
// start others.
Handle Scheduler::Start(Routine routine, ObjectId owner) {
    if (!routine.Valid() || routine.Done()) return {};
    auto st = std::make_unique<RoutineState>();
    st->handle = tasks_.Add({st.get()});
    st->owner = owner;
    st->scheduler = this;
    st->leaf = routine.Raw();
    st->leafError = &routine.Raw().promise().error;
    routine.Raw().promise().state = st.get();
    st->root = std::move(routine);
    RoutineState& ref = *st;
    routines_.push_back(std::move(st));
    const Handle handle = ref.handle;
    Resume(ref);
    return handle;
}

// The mark is the counter at the moment the wait begins, and the passes require a greater count,
// so even a wait of 0 seconds takes until a later frame. A 0.5 second wait begun in frame 10 at
// time 2.0 gets mark 10 and due 2.5.
void Scheduler::BeginWait(RoutineState& st, RoutineWait::Kind kind, double amount,
                          std::function<bool()> predicate) {
    st.wait.kind = kind;
    st.wait.predicate = std::move(predicate);
    switch (kind) {
        case RoutineWait::Kind::Fixed:
            st.wait.mark = time_.fixedStepCount;
            break;
        case RoutineWait::Kind::Seconds:
            st.wait.mark = time_.frameCount;
            st.wait.due = time_.time + amount;
            break;
        case RoutineWait::Kind::Realtime:
            st.wait.mark = time_.frameCount;
            st.wait.due = time_.unscaledTime + amount;
            break;
        default:
            st.wait.mark = time_.frameCount;
            break;
    }
}

void Scheduler::Resume(RoutineState& st) {
    // The old wait is cleared before the leaf runs, since the leaf records its next wait while
    // running. The running flag keeps Sweep from destroying a frame that is still executing.
    st.wait = {};
    st.running = true;
    std::coroutine_handle<> leaf = st.leaf;
    leaf.resume();
    st.running = false;
    // A child that threw hands the error to its parent through await_resume; the root's own
    // error, or one nobody awaited, ends up here.
    const Routine::Coroutine root = st.root.Raw();
    if (root && root.done()) st.done = true;
    if (root && root.promise().error) {
        // Rethrowing is the way to reach the message inside an exception_ptr. Something not
        // derived from std::exception is reported as plain "routine failed".
        std::string what = "routine failed";
        try {
            std::rethrow_exception(root.promise().error);
        } catch (const std::exception& e) {
            what += std::string(": ") + e.what();
        } catch (...) {
        }
        root.promise().error = nullptr;
        st.done = true;
        if (onError_) onError_(what);
    }
    // A routine that stopped itself arrives here already flagged. Its frame was kept while it ran,
    // and a later sweep can now take it.
    if (st.done || st.stopped) End(st);
}

// Freeing the handle here makes IsRunning false immediately, although the frame may live on until
// a sweep.
void Scheduler::End(RoutineState& st) {
    if (!st.done) st.stopped = true;
    tasks_.Remove(st.handle);
    needsSweep_ = true;
}

void Scheduler::Stop(Handle handle) {
    const Task* task = tasks_.Get(handle);
    if (!task) return;
    if (task->routine) {
        End(*task->routine);
        Sweep();
    } else {
        // A delayed call already moved to firing_ is not found in delayed_; removing its handle is
        // what makes AfterUpdate skip it.
        tasks_.Remove(handle);
        std::erase_if(delayed_, [&](const Delayed& d) { return d.handle == handle; });
    }
}

void Scheduler::StopAllOwnedBy(ObjectId owner) {
    // The loop sets flags and leaves the list itself alone; removal waits for the Sweep after it.
    for (auto& r : routines_)
        if (r->owner == owner && !r->done && !r->stopped) End(*r);
    Sweep();
}

size_t Scheduler::RunningCount() const {
    return size_t(std::count_if(routines_.begin(), routines_.end(),
                                [](const auto& r) { return !r->done && !r->stopped; }));
}

void Scheduler::Sweep() {
    // Inside a pass needsSweep_ stays set, and the Sweep that closes the pass does the work.
    if (!needsSweep_ || passDepth_ > 0) return;
    // A routine that is executing right now (it stopped itself or its owner) is destroyed
    // once it has suspended.
    std::vector<std::unique_ptr<RoutineState>> dead;
    // Dead states are moved out and the list is compacted before a frame is destroyed. Destroying
    // a frame runs the destructors of its locals, and these may call back into the scheduler,
    // which must then find a list without empty slots.
    for (auto& r : routines_) {
        if ((r->done || r->stopped) && !r->running) dead.push_back(std::move(r));
    }
    std::erase(routines_, nullptr);
    // A stopped routine that is still running stays in the list, so the flag must remain set for
    // the next sweep.
    needsSweep_ = std::any_of(routines_.begin(), routines_.end(),
                              [](const auto& r) { return r->done || r->stopped; });
    for (auto& r : dead) r->root = Routine();
}

void Scheduler::AfterFixedStep() {
    ++passDepth_;
    const size_t n = routines_.size();  // routines started during the pass wait for the next
    // Walked by index because a resumed routine may start another, and the push_back would
    // invalidate iterators. The reference `st` survives that, as it points to the heap object and
    // not into the vector.
    for (size_t i = 0; i < n && i < routines_.size(); ++i) {
        RoutineState& st = *routines_[i];
        if (st.done || st.stopped || st.running) continue;
        // Checked before the kind of wait, so a routine waiting for something else also ends here
        // once its owner is gone.
        if (OwnerGone(st.owner)) {
            End(st);
            continue;
        }
        if (st.wait.kind == RoutineWait::Kind::Fixed && time_.fixedStepCount > st.wait.mark)
            Resume(st);
    }
    --passDepth_;
    Sweep();
}

void Scheduler::AfterUpdate() {
    ++passDepth_;
    const size_t n = routines_.size();
    for (size_t i = 0; i < n && i < routines_.size(); ++i) {
        RoutineState& st = *routines_[i];
        if (st.done || st.stopped || st.running) continue;
        if (OwnerGone(st.owner)) {
            End(st);
            continue;
        }
        const RoutineWait& w = st.wait;
        // A Fixed wait stores a step count in its mark, but the switch below leaves it not due, so
        // comparing it with the frame count has no effect.
        if (time_.frameCount <= w.mark) continue;
        bool due = false;
        switch (w.kind) {
            case RoutineWait::Kind::Frame:
                due = true;
                break;
            case RoutineWait::Kind::Seconds:
                due = time_.time >= w.due;
                break;
            case RoutineWait::Kind::Realtime:
                due = time_.unscaledTime >= w.due;
                break;
            case RoutineWait::Kind::Until:
                // An Until wait without a predicate counts as met.
                due = !w.predicate || w.predicate();
                break;
            default:
                break;
        }
        if (due) Resume(st);
    }
    --passDepth_;
    Sweep();

    // Delayed calls that are due, in the order they fall due. They keep their handles until
    // called, so an earlier call of the batch can still cancel a later one.
    std::vector<Delayed>& ready = firing_;
    // Due calls leave delayed_ before one is made, so a call can use Invoke without disturbing
    // this loop or the batch.
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        const double now = it->realtime ? time_.unscaledTime : time_.time;
        if (OwnerGone(it->owner)) {
            tasks_.Remove(it->handle);
            it = delayed_.erase(it);
        } else if (time_.frameCount > it->mark && now >= it->due) {
            ready.push_back(std::move(*it));
            it = delayed_.erase(it);
        } else {
            ++it;
        }
    }
    // Equal due times keep the order in which they were scheduled: dues 3.2, 3.0, 3.0 run as
    // second, third, first.
    std::stable_sort(ready.begin(), ready.end(),
                     [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
    for (Delayed& d : ready) {
        // Remove is also the test for cancellation: it fails when Stop or CancelInvokesOwnedBy
        // already took the handle. The owner is checked again because an earlier call of the batch
        // may have destroyed it.
        if (!tasks_.Remove(d.handle) || OwnerGone(d.owner)) continue;
        try {
            d.fn();
        } catch (const std::exception& e) {
            if (onError_) onError_(std::string("delayed call failed: ") + e.what());
        }
    }
    ready.clear();
}

Handle Scheduler::Invoke(std::function<void()> fn, float seconds, ObjectId owner, bool realtime) {
    if (!fn) {
        if (onError_) onError_("Invoke: no function to call; nothing was scheduled");
        return {};
    }
    // An empty Task, with a null routine, is what tells Stop that the handle names a delayed call.
    const Handle handle = tasks_.Add({});
    const double now = realtime ? time_.unscaledTime : time_.time;
    // A negative delay counts as 0, and the mark holds the call back until a later frame:
    // Invoke(fn, 0) in frame 20 runs in frame 21 at the earliest.
    delayed_.push_back(
        {handle, owner, now + std::max(0.0f, seconds), time_.frameCount, realtime, std::move(fn)});
    return handle;
}

void Scheduler::CancelInvokesOwnedBy(ObjectId owner) {
    std::erase_if(delayed_, [&](const Delayed& d) {
        if (d.owner != owner) return false;
        tasks_.Remove(d.handle);
        return true;
    });
    // Entries of firing_ are not erased, since AfterUpdate may be iterating over it; losing the
    // handle is enough to have them skipped.
    for (const Delayed& d : firing_)
        if (d.owner == owner) tasks_.Remove(d.handle);
}

}  // namespace kx
