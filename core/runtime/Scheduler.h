#pragma once
// Runs routines and delayed calls at their waits. Routines are resumed after each fixed step
// (NextFixedUpdate) and once per frame after Update (everything else).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/GameTime.h"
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
    RoutineHandle Start(Routine routine, ObjectId owner = {});
    void Stop(RoutineHandle handle);
    void StopAllOwnedBy(ObjectId owner);
    bool IsRunning(RoutineHandle handle) const;
    size_t RunningCount() const;

    /// Call `fn` after `seconds` of scaled time (`realtime`: unscaled), unless `owner` goes first.
    uint64_t Invoke(std::function<void()> fn, float seconds, ObjectId owner = {},
                    bool realtime = false);
    void CancelInvoke(uint64_t id);
    void CancelInvokesOwnedBy(ObjectId owner);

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
    void Sweep();

    struct Delayed {
        uint64_t id;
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
    uint64_t nextId_ = 1;
    bool needsSweep_ = false;
    int passDepth_ = 0;  // no sweeping while a pass walks the list by index
};

}  // namespace kx
