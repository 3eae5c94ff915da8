#pragma once
// Runs routines and delayed calls at their waits. Routines are resumed after each fixed step
// (NextFixedUpdate) and once per frame after Update (everything else).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/GameTime.h"
#include "core/runtime/Handle.h"
#include "core/runtime/ObjectTable.h"
#include "core/runtime/Routine.h"

namespace kx {

class Scheduler {
public:
    /// `onError` hears a routine or delayed call that threw; the routine is stopped.
    Scheduler(const GameTime& time, const ObjectTable& objects,
              std::function<void(const std::string&)> onError);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    /// Start `routine` owned by `owner` (null: owned by the game). Runs it to its first wait.
    /// Null when there is nothing to run; a routine that ends before its first wait has a handle
    /// that already reads not running.
    Handle Start(Routine routine, ObjectId owner = {});
    /// Call `fn` after `seconds` of scaled time (`realtime`: unscaled), unless `owner` goes first.
    Handle Invoke(std::function<void()> fn, float seconds, ObjectId owner = {},
                  bool realtime = false);
    /// End the routine or delayed call `handle` names; a null or ended one is left alone.
    void Stop(Handle handle);
    /// A routine not yet ended, or a delayed call not yet made.
    bool IsRunning(Handle handle) const { return tasks_.Contains(handle); }
    void StopAllOwnedBy(ObjectId owner);
    void CancelInvokesOwnedBy(ObjectId owner);
    /// Routines that have not ended.
    size_t RunningCount() const;

    /// Called by the frame loop.
    void AfterFixedStep();
    void AfterUpdate();

    // Used by the awaitables.
    void BeginWait(RoutineState& state, RoutineWait::Kind kind, double amount,
                   std::function<bool()> predicate);

private:
    bool OwnerGone(ObjectId owner) const {
        return !owner.IsNull() && objects_.Get(owner) == nullptr;
    }
    void Resume(RoutineState& state);
    /// Mark `state` ended and free its handle; its frame goes at the next sweep.
    void End(RoutineState& state);
    void Sweep();

    // What a handle reaches: a routine's state, or null for a delayed call (found in delayed_).
    struct Task {
        RoutineState* routine = nullptr;
    };
    struct Delayed {
        Handle handle;
        ObjectId owner;
        double due;
        uint64_t mark;
        bool realtime;
        std::function<void()> fn;
    };

    const GameTime& time_;
    const ObjectTable& objects_;
    std::function<void(const std::string&)> onError_;
    std::vector<std::unique_ptr<RoutineState>> routines_;
    std::vector<Delayed> delayed_;
    std::vector<Delayed> firing_;  // the calls being made in this frame's batch
    GenerationalSlots<Handle, Task> tasks_;
    bool needsSweep_ = false;
    int passDepth_ = 0;  // no sweeping while a pass walks the list by index
};

}  // namespace kx
