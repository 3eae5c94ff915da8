/*
 * Runs tweens from creation to their end, once per frame. Add stores an entry and hands out a
 * handle; setup calls find the entry by that handle and change it. Each frame Update passes the
 * live, unpaused entries to Advance, which waits out the delay, reads the start value, counts
 * loops and applies the eased value. Finish sets the last value and fires the callback, while Drop
 * ends a tween silently. Both only mark the entry dead; the memory is freed at the end of Update,
 * so references stay valid while user code runs.
 */
#include "core/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>

#include "core/runtime/Game.h"
#include "core/runtime/GameObject.h"

namespace kx {
namespace {

// Frame times are floats: sixty frames of 1/60 s may sum a hair short of one second, and that
// must not cost a frame at the end of a tween.
constexpr double kTimeSlack = 1e-6;

// A stream keeps tiny values readable: -1e-9 prints as such, where std::to_string would give
// -0.000000.
std::string SecondsText(float s) {
    std::ostringstream text;
    text << s;
    return text.str();
}

}  // namespace

struct TweenManager::Entry {
    Handle handle{};
    std::unique_ptr<detail::TweenTrack> track;
    std::function<void()> onComplete;
    std::string what;  // "To", "Move of 'Car3'": names the tween in error lines
    ObjectId target{};
    double duration = 0;
    double delay = 0;
    double elapsed = 0;  // seconds into the current loop
    int64_t loopsDone = 0;
    int loops = 1;
    LoopType loopType = LoopType::Restart;
    Ease ease = Ease::Default;
    bool unscaled = false;
    bool begun = false;
    bool paused = false;
    bool alive = true;
};

// --- the setup ---------------------------------------------------------------------------------

TweenSetup&& TweenSetup::SetEase(Ease ease) && {
    // Find gives null for a tween that was refused or has ended, which makes every setter a no-op
    // then.
    if (auto* e = manager_.Find(handle_)) {
        if (IsKnownEase(ease))
            e->ease = ease;
        else
            manager_.Report(*e, "SetEase: unknown ease " + std::to_string(int(ease)) +
                                    ", keeping " + std::string(EaseName(e->ease)));
    }
    return std::move(*this);
}

TweenSetup&& TweenSetup::SetLoops(int count, LoopType type) && {
    if (auto* e = manager_.Find(handle_)) {
        if (count < -1) {
            manager_.Report(*e, "SetLoops: loop count " + std::to_string(count) +
                                    " is neither -1 (forever) nor a count of plays");
        } else if (type != LoopType::Restart && type != LoopType::Yoyo) {
            manager_.Report(*e, "SetLoops: unknown loop type " + std::to_string(int(type)));
        } else {
            // Zero must become 1, because Advance ends a tween only when loops is above zero; a
            // stored 0 would run forever like -1.
            e->loops = count == 0 ? 1 : count;
            e->loopType = type;
        }
    }
    return std::move(*this);
}

TweenSetup&& TweenSetup::SetUpdate(bool unscaled) && {
    if (auto* e = manager_.Find(handle_)) e->unscaled = unscaled;
    return std::move(*this);
}

TweenSetup&& TweenSetup::SetDelay(float seconds) && {
    if (auto* e = manager_.Find(handle_)) {
        // NaN and infinity fail isfinite, so the negated test catches them along with negative
        // values.
        if (!(std::isfinite(seconds) && seconds >= 0))
            manager_.Report(*e, "SetDelay: " + SecondsText(seconds) +
                                    " is not a number of seconds >= 0; no delay is set");
        else if (e->begun)
            manager_.Report(*e, "SetDelay: the tween has already started; the delay is ignored");
        else
            e->delay = seconds;
    }
    return std::move(*this);
}

TweenSetup&& TweenSetup::OnComplete(std::function<void()> fn) && {
    if (auto* e = manager_.Find(handle_)) e->onComplete = std::move(fn);
    return std::move(*this);
}

TweenSetup&& TweenSetup::SetTarget(ObjectId target) && {
    // A target that no longer exists makes the next Advance drop the tween without its callback.
    if (auto* e = manager_.Find(handle_)) e->target = target;
    return std::move(*this);
}

// --- the manager --------------------------------------------------------------------------------

TweenManager::TweenManager(Game& game) : game_(game) {
    frameHook_ = game_.OnFrameSystems().Connect([this] { Update(); });
}

// Defined here, where Entry is a complete type, as destroying the unique_ptr elements of order_
// requires.
TweenManager::~TweenManager() = default;

void TweenManager::Kill(Handle tween, bool complete) {
    if (complete)
        Complete(tween);
    else if (Entry* e = Find(tween))
        Drop(*e);
}

// Also works during the delay or while paused, since Finish checks neither. With the target gone
// there is nothing to set, so the tween is dropped and its callback does not fire.
void TweenManager::Complete(Handle tween) {
    Entry* e = Find(tween);
    if (!e) return;
    if (TargetAlive(*e))
        Finish(*e);
    else
        Drop(*e);
}

void TweenManager::Pause(Handle tween) {
    if (Entry* e = Find(tween)) e->paused = true;
}

void TweenManager::Play(Handle tween) {
    if (Entry* e = Find(tween)) e->paused = false;
}

bool TweenManager::IsPlaying(Handle tween) const {
    const Entry* e = Find(tween);
    return e && !e->paused;
}

TweenSetup TweenManager::Add(std::unique_ptr<detail::TweenTrack> track, float duration,
                             std::string what, ObjectId target) {
    auto e = std::make_unique<Entry>();
    // The slot keeps a raw pointer to the entry. It stays valid when order_ takes ownership or
    // grows, because only the unique_ptr moves, not the entry.
    e->handle = entries_.Add(e.get());
    e->track = std::move(track);
    e->what = std::move(what);
    e->target = target;
    // A bad duration leaves the field at 0, which Advance treats as finish at once.
    if (std::isfinite(duration) && duration >= 0) {
        e->duration = duration;
    } else {
        Report(*e, "duration " + SecondsText(duration) +
                       " is not a number of seconds >= 0; the tween ends on its first update");
    }
    const Handle handle = e->handle;
    order_.push_back(std::move(e));
    return TweenSetup(*this, handle);
}

TweenSetup TweenManager::Refuse(const char* what, const char* why) {
    game_.ReportError(std::string("Tween ") + what + ": " + why + "; no tween was made");
    // The null handle lets the caller's chained setters run without effect.
    return TweenSetup(*this, Handle{});
}

TweenSetup TweenManager::AddTransform(Ref<GameObject> target, const char* what,
                                      std::unique_ptr<detail::TweenTrack> track, float duration) {
    // A null reference is reported as a mistake, while a destroyed object quietly yields a null
    // handle. The object's name is copied now, so later error lines can show it after the object
    // is gone.
    if (target.Id().IsNull()) return Refuse(what, "has no target object");
    // A target already destroyed is the same case as one destroyed mid-way: nothing to animate.
    GameObject* object = target.Get();
    if (!object) return TweenSetup(*this, Handle{});
    return Add(std::move(track), duration, std::string(what) + " of '" + object->Name() + "'",
               target.Id());
}

namespace {

/// A track that reads and writes one transform value of `target` through its accessors; a
/// destroyed target reads `fallback` and takes no writes.
template <class T>
std::unique_ptr<detail::ValueTrack<T>> TransformTrack(Ref<GameObject> target,
                                                      T (GameObject::*get)() const,
                                                      void (GameObject::*set)(T), T end,
                                                      T fallback) {
    // End also stands in as the start value until Begin calls the getter and replaces it.
    return std::make_unique<detail::ValueTrack<T>>(
        [target, get, fallback] {
            GameObject* o = target.Get();
            return o ? (o->*get)() : fallback;
        },
        [target, set](T v) {
            if (GameObject* o = target.Get()) (o->*set)(v);
        },
        end, end);
}

}  // namespace

TweenSetup TweenManager::Move(Ref<GameObject> target, Vec3 end, float duration) {
    return AddTransform(
        target, "Move",
        TransformTrack(target, &GameObject::Position, &GameObject::SetPosition, end, Vec3{}),
        duration);
}

TweenSetup TweenManager::LocalMove(Ref<GameObject> target, Vec3 end, float duration) {
    return AddTransform(target, "LocalMove",
                        TransformTrack(target, &GameObject::LocalPosition,
                                       &GameObject::SetLocalPosition, end, Vec3{}),
                        duration);
}

TweenSetup TweenManager::Scale(Ref<GameObject> target, Vec3 end, float duration) {
    return AddTransform(target, "Scale",
                        TransformTrack(target, &GameObject::LocalScale, &GameObject::SetLocalScale,
                                       end, Vec3::One()),
                        duration);
}

TweenSetup TweenManager::LocalRotate(Ref<GameObject> target, Quat end, float duration) {
    return AddTransform(
        target, "LocalRotate",
        TransformTrack(target, &GameObject::LocalRotation, &GameObject::SetLocalRotation,
                       end.Normalized(), Quat::Identity()),
        duration);
}

int TweenManager::KillTweensOf(ObjectId target, bool complete) {
    // Tweens from To and FromTo carry a null target unless SetTarget is called, so a null id would
    // otherwise match all of those.
    if (target.IsNull()) return 0;
    int ended = 0;
    // Tweens made by the callbacks fired here are new and stay.
    const size_t count = order_.size();
    for (size_t i = 0; i < count; ++i) {
        Entry& e = *order_[i];
        // A callback fired earlier in this loop may have ended this entry already; it is then
        // skipped and not counted.
        if (!e.alive || e.target != target) continue;
        ++ended;
        if (complete && TargetAlive(e))
            Finish(e);
        else
            Drop(e);
    }
    return ended;
}

int TweenManager::KillAll(bool complete) {
    int ended = 0;
    const size_t count = order_.size();
    for (size_t i = 0; i < count; ++i) {
        Entry& e = *order_[i];
        if (!e.alive) continue;
        ++ended;
        if (complete && TargetAlive(e))
            Finish(e);
        else
            Drop(e);
    }
    return ended;
}

TweenManager::Entry* TweenManager::Find(Handle tween) const {
    // The slots store pointers, so Get returns a pointer to a pointer, or null for a handle that
    // is not live.
    Entry* const* e = entries_.Get(tween);
    return e ? *e : nullptr;
}

void TweenManager::Update() {
    const GameTime& time = game_.Time();
    // Tweens made during this pass (by callbacks) first move in the next frame.
    const size_t count = order_.size();
    for (size_t i = 0; i < count; ++i) {
        // The reference is to the entry itself, not to the vector's element, so it survives order_
        // growing when a callback adds a tween.
        Entry& e = *order_[i];
        if (!e.alive || e.paused) continue;
        Advance(e, e.unscaled ? time.unscaledDeltaTime : time.deltaTime);
    }
    // Removal waits until the loop is over, which keeps indexes steady and lets Finish still use
    // an entry after dropping it.
    std::erase_if(order_, [](const std::unique_ptr<Entry>& e) { return !e->alive; });
}

void TweenManager::Advance(Entry& e, double dt) {
    if (!TargetAlive(e)) {
        Drop(e);
        return;
    }
    if (!e.begun) {
        if (e.delay > 0) {
            e.delay -= dt;
            if (e.delay > kTimeSlack) return;
            // Time left over goes to the tween: a delay of 0.01 s and a frame of 0.03 s start it
            // 0.02 s in.
            dt = std::max(0.0, -e.delay);  // the rest of this frame after the wait
            e.delay = 0;
        }
        if (!Begin(e)) return;
    }
    // Must come before the divisions by duration below.
    if (e.duration <= 0) {
        Finish(e);
        return;
    }
    e.elapsed += dt;
    // The slack may not swallow a whole loop of a very short tween.
    const double slack = std::min(kTimeSlack, e.duration * 1e-3);
    if (e.elapsed + slack >= e.duration) {
        const double passed = std::floor((e.elapsed + slack) / e.duration);
        // When the slack rounded the loop up, elapsed is just under duration and the subtraction
        // goes slightly negative, hence the clamp to 0.
        e.elapsed = std::max(0.0, e.elapsed - passed * e.duration);
        // With very large quotients, rounding can leave a whole loop or more; fmod brings it back
        // below one duration.
        if (e.elapsed >= e.duration) e.elapsed = std::fmod(e.elapsed, e.duration);
        // Capped so an absurd frame time cannot overflow the count.
        e.loopsDone += passed < 1e15 ? int64_t(passed) : int64_t(1e15);
        if (e.loops > 0 && e.loopsDone >= e.loops) {
            Finish(e);
            return;
        }
    }
    const float t = float(e.elapsed / e.duration);
    // Odd loops of a Yoyo run in reverse. Flipping t before easing retraces the same curve: at t =
    // 0.25 the share is the ease at 0.75.
    const bool backwards = e.loopType == LoopType::Yoyo && e.loopsDone % 2 == 1;
    const float share = EaseValue(e.ease, backwards ? 1 - t : t);
    Guard(e, "setting its value", [&] { e.track->Apply(share); });
}

bool TweenManager::Begin(Entry& e) {
    if (e.begun) return true;
    // Set before the getter runs, so a getter that completes this tween does not read the start
    // value again.
    e.begun = true;
    return Guard(e, "reading its start value", [&] { e.track->Begin(); });
}

void TweenManager::Finish(Entry& e) {
    // A tween completed before its first update still needs its start value, because a Yoyo may
    // end there. Two plays go out and back and end at the start; three end at the end value.
    if (!Begin(e)) return;
    // A Yoyo with an even number of plays comes back to where it started.
    const bool atStart = e.loopType == LoopType::Yoyo && e.loops > 0 && e.loops % 2 == 0;
    if (!Guard(e, "setting its final value", [&] { e.track->ApplyExact(atStart); })) return;
    // The callback is taken out first because Drop clears it. Dropping before the call means the
    // callback sees the tween as ended, and completing the same handle inside it finds nothing, so
    // it fires once.
    std::function<void()> done = std::move(e.onComplete);
    Drop(e);
    if (!done) return;
    try {
        done();
    } catch (const std::exception& ex) {
        Report(e, std::string("its completion callback failed: ") + ex.what());
    } catch (...) {
        Report(e, "its completion callback failed");
    }
}

// Safe to repeat, as the alive flag stops a second removal. Clearing the callback releases what it
// captured right away, while the entry itself waits for Update to erase it.
void TweenManager::Drop(Entry& e) {
    if (!e.alive) return;
    e.alive = false;
    e.onComplete = nullptr;
    entries_.Remove(e.handle);
}

bool TweenManager::TargetAlive(const Entry& e) const {
    // A tween without a target counts as alive, so it runs until it finishes or is killed.
    return e.target.IsNull() || game_.Objects().Get(e.target) != nullptr;
}

// Runs a step that calls user code and keeps its exceptions out of the update loop, so one failing
// tween does not stop the others. False means the tween has ended and the caller must go no
// further with it.
template <class F>
bool TweenManager::Guard(Entry& e, const char* step, F&& f) {
    try {
        f();
    } catch (const std::exception& ex) {
        Report(e, std::string(step) + " failed: " + ex.what() + "; the tween is stopped");
        Drop(e);
        return false;
    } catch (...) {
        Report(e, std::string(step) + " failed; the tween is stopped");
        Drop(e);
        return false;
    }
    // The getter or setter may itself have ended this tween.
    return e.alive;
}

// Reads only the entry's own fields, so it also works after Drop, as when a completion callback
// throws.
void TweenManager::Report(const Entry& e, const std::string& what) const {
    game_.ReportError("Tween " + e.handle.Text() + " (" + e.what + "): " + what);
}

}  // namespace kx
