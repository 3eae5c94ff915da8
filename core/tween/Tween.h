#pragma once
// Tweens: a value animated toward an end value over a time, with easing, loops, a delay and a
// completion callback. The game's TweenManager advances every tween once per frame, after routines,
// by scaled or unscaled frame time.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Easing.h"
#include "core/base/Math.h"
#include "core/runtime/Connection.h"
#include "core/runtime/Handle.h"
#include "core/runtime/ObjectId.h"
#include "core/runtime/Ref.h"

namespace kx {

class Game;
class GameObject;
class TweenManager;

enum class LoopType {
    Restart,  ///< every loop starts again from the start value
    Yoyo,     ///< every other loop runs backwards, from the end value to the start value
};

/// The kinds of value a tween can animate.
template <class T>
concept TweenValue = std::same_as<T, float> || std::same_as<T, Vec3> || std::same_as<T, Color> ||
    std::same_as<T, Quat>;

/// The settings of one tween, chained in the statement that makes it or through
/// TweenManager::Setup(handle):
///   Handle fade = tweens.To(...).SetEase(Ease::Linear).SetLoops(2).OnComplete(fn);
/// A setup cannot be copied or moved and its setters take it only as a temporary, so it lives in
/// the statement that made it and never outlives its manager: keep the Handle it converts to. For
/// a null or ended tween it does nothing.
class TweenSetup {
public:
    TweenSetup(const TweenSetup&) = delete;
    TweenSetup& operator=(const TweenSetup&) = delete;

    /// The curve of every loop (Ease::Default unless set).
    TweenSetup&& SetEase(Ease ease) &&;
    /// `count` plays in all: 1 (and 0) play once, -1 loops forever; below -1 is refused.
    TweenSetup&& SetLoops(int count, LoopType type = LoopType::Restart) &&;
    /// True: advance by unscaled frame time, so the tween runs while the game is paused.
    TweenSetup&& SetUpdate(bool unscaled) &&;
    /// Seconds (>= 0) to wait before starting; the start value is read when the wait ends. Only
    /// before the tween has started.
    TweenSetup&& SetDelay(float seconds) &&;
    /// Called once, after the final value is set (after the last loop); replaces an earlier one.
    TweenSetup&& OnComplete(std::function<void()> fn) &&;
    /// The object (game object or component) whose destruction ends this tween quietly, and
    /// through which KillTweensOf reaches it.
    TweenSetup&& SetTarget(ObjectId target) &&;

    /// The tween's handle (null when none was made).
    operator Handle() && { return handle_; }

private:
    friend class TweenManager;
    TweenSetup(TweenManager& manager, Handle handle) : manager_(manager), handle_(handle) {}
    TweenManager& manager_;
    Handle handle_;
};

namespace detail {

inline float TweenBlend(float a, float b, float t) { return Lerp(a, b, t); }
inline Vec3 TweenBlend(Vec3 a, Vec3 b, float t) { return Lerp(a, b, t); }
inline Quat TweenBlend(Quat a, Quat b, float t) { return Slerp(a, b, t); }
inline Color TweenBlend(Color a, Color b, float t) {
    return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}

/// The animated value of one tween, without its timing.
class TweenTrack {
public:
    virtual ~TweenTrack() = default;
    /// Read the start value (the tween starts).
    virtual void Begin() = 0;
    /// Set the value at `share` of the way from start to end.
    virtual void Apply(float share) = 0;
    /// Set exactly the start or the end value.
    virtual void ApplyExact(bool start) = 0;
};

template <TweenValue T>
class ValueTrack final : public TweenTrack {
public:
    /// A null getter keeps `start` as given.
    ValueTrack(std::function<T()> getter, std::function<void(T)> setter, T start, T end)
        : getter_(std::move(getter)), setter_(std::move(setter)), start_(start), end_(end) {}
    void Begin() override {
        if (getter_) start_ = getter_();
    }
    void Apply(float share) override { setter_(TweenBlend(start_, end_, share)); }
    void ApplyExact(bool start) override { setter_(start ? start_ : end_); }

private:
    std::function<T()> getter_;
    std::function<void(T)> setter_;
    T start_;
    T end_;
};

}  // namespace detail

/// The game's tweens (`game.Get<TweenManager>()`). A tween reads its start value on its first
/// update, which is in the frame it was made in (or the next one when made by a tween callback).
/// Every tween has a Handle; the calls taking one do nothing for a null or ended tween.
class TweenManager {
public:
    explicit TweenManager(Game& game);
    ~TweenManager();
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    /// Animate the value behind `getter`/`setter` to `end` over `duration` seconds (>= 0).
    template <TweenValue T>
    TweenSetup To(std::type_identity_t<std::function<T()>> getter,
                  std::type_identity_t<std::function<void(T)>> setter, T end, float duration) {
        if (!getter || !setter) return Refuse("To", "needs both a getter and a setter");
        return Add(
            std::make_unique<detail::ValueTrack<T>>(std::move(getter), std::move(setter), end, end),
            duration, "To", ObjectId{});
    }
    /// Animate from the given `start` rather than the current value.
    template <TweenValue T>
    TweenSetup FromTo(std::type_identity_t<std::function<void(T)>> setter, T start, T end,
                      float duration) {
        if (!setter) return Refuse("FromTo", "needs a setter");
        return Add(std::make_unique<detail::ValueTrack<T>>(nullptr, std::move(setter), start, end),
                   duration, "FromTo", ObjectId{});
    }

    // Transform shortcuts; the object is the tween's target, so destroying it ends the tween.
    /// World position to `end` (metres).
    TweenSetup Move(Ref<GameObject> target, Vec3 end, float duration);
    TweenSetup LocalMove(Ref<GameObject> target, Vec3 end, float duration);
    /// Local scale to `end`.
    TweenSetup Scale(Ref<GameObject> target, Vec3 end, float duration);
    /// Local rotation to `end` along the shortest arc.
    TweenSetup LocalRotate(Ref<GameObject> target, Quat end, float duration);

    /// Change the settings of a tween made earlier.
    TweenSetup Setup(Handle tween) { return TweenSetup(*this, tween); }
    /// End the tween where it is, without its callback; with `complete`, as Complete().
    void Kill(Handle tween, bool complete = false);
    /// Jump to the final value at once and fire OnComplete once.
    void Complete(Handle tween);
    /// Stop advancing until Play(); the tween stays active.
    void Pause(Handle tween);
    void Play(Handle tween);
    /// Not yet completed, killed, or ended by its target's destruction.
    bool IsActive(Handle tween) const { return entries_.Contains(tween); }
    /// Active and not paused.
    bool IsPlaying(Handle tween) const;

    /// End every tween of `target` (with `complete`: each jumps to its end and fires its callback).
    /// Returns how many were ended.
    int KillTweensOf(ObjectId target, bool complete = false);
    int KillAll(bool complete = false);
    /// Tweens that are still active.
    size_t ActiveCount() const { return entries_.LiveCount(); }

private:
    friend class TweenSetup;
    struct Entry;

    TweenSetup Add(std::unique_ptr<detail::TweenTrack> track, float duration, std::string what,
                   ObjectId target);
    TweenSetup Refuse(const char* what, const char* why);
    TweenSetup AddTransform(Ref<GameObject> target, const char* what,
                            std::unique_ptr<detail::TweenTrack> track, float duration);
    Entry* Find(Handle tween) const;
    void Update();
    void Advance(Entry& e, double dt);
    bool Begin(Entry& e);
    void Finish(Entry& e);
    void Drop(Entry& e);
    bool TargetAlive(const Entry& e) const;
    template <class F>
    bool Guard(Entry& e, const char* step, F&& f);
    void Report(const Entry& e, const std::string& what) const;

    Game& game_;
    // Creation order is update order; ended entries stay until the end of the next update pass,
    // so a callback can end any tween without pulling it from under the loop. Only active
    // tweens have a handle.
    std::vector<std::unique_ptr<Entry>> order_;
    GenerationalSlots<Handle, Entry*> entries_;
    // Last, so the frame hook ends before the tweens go.
    ScopedConnection frameHook_;
};

}  // namespace kx
