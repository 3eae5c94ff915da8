#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/runtime/Handle.h"
#include "core/runtime/Object.h"
#include "core/runtime/Ref.h"
#include "core/runtime/Routine.h"

namespace kx {

class GameObject;
struct TypeInfo;
struct Collision;
struct TriggerContact;

/// Base of every game behaviour. The engine calls the hooks; a component never calls its own.
class Component : public Object {
public:
    ~Component() override = default;

    GameObject& Owner() const { return *owner_; }
    const TypeInfo& Type() const { return *type_; }
    std::string_view TypeName() const;

    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool on);
    /// Enabled and its object active in the hierarchy.
    bool IsActiveAndEnabled() const { return live_; }

    // --- lifecycle hooks ---
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter(const TriggerContact&) {}
    virtual void OnTriggerExit(const TriggerContact&) {}
    virtual void OnCollisionEnter(const Collision&) {}
    virtual void OnCollisionStay(const Collision&) {}
    virtual void OnCollisionExit(const Collision&) {}

protected:
    // --- services for subclasses ---
    /// Start a routine owned by this component; it stops when this component is destroyed or its
    /// object is deactivated. The routine runs at once up to its first wait. Null (and a log line)
    /// when this component cannot run one: its object is inactive or it is being destroyed.
    Handle StartRoutine(Routine routine);
    /// End a routine started with StartRoutine; a null or ended handle is left alone.
    void StopRoutine(Handle routine);
    void StopAllRoutines();
    /// Call `fn` after `seconds` of scaled game time, unless this component is destroyed first.
    Handle Invoke(std::function<void()> fn, float seconds);
    /// Cancel one delayed call made with Invoke; a null or ended handle is left alone.
    void CancelInvoke(Handle call);
    void CancelInvokes();
    /// A log line, as the game writes them (no level prefix).
    void Log(std::string_view line) const;

private:
    friend class Game;
    friend class GameObject;
    friend class Lifecycle;
    friend class SceneBuilder;
    /// False, with a line saying why, when this component belongs to no game to run `what`.
    bool InAGame(const char* what) const;
    GameObject* owner_ = nullptr;
    const TypeInfo* type_ = nullptr;
    uint64_t seq_ = 0;  // creation order, breaks execution-order ties
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool live_ = false;  // between OnEnable and OnDisable
    int slot_ = -1;      // index in the game's update list; -2 while waiting to join it
};

}  // namespace kx
