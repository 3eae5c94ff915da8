/*
 * Forwards a component's requests for routines, delayed calls, logging and enabling to its game.
 * Work is started under the component's Id, which the bulk stop and cancel calls later use to find
 * it. Without a game, starting returns a null handle, stopping does nothing and log lines go to
 * stderr.
 */
#include "core/runtime/Component.h"

#include <iostream>

#include "core/runtime/Game.h"
#include "core/runtime/internal/Lifecycle.h"

namespace kx {

std::string_view Component::TypeName() const {
    return type_ ? std::string_view(type_->name) : "Component";
}

bool Component::InAGame(const char* what) const {
    // Callers dereference both pointers once this returns true, so it must be their first check.
    if (game_ && owner_) return true;
    // Made outside a game (never added to an object): there is no scheduler and no log to use.
    std::cerr << TypeName() << "." << what << ": the component is on no game object; nothing was "
              << "started\n";
    return false;
}

void Component::SetEnabled(bool on) {
    if (game_)
        Lifecycle::SetComponentEnabled(*game_, *this, on);
    else
        enabled_ = on;  // takes effect when the component is added to an active object
}

Handle Component::StartRoutine(Routine routine) {
    if (!InAGame("StartRoutine")) return {};
    // Being enabled is not required: a disabled component on an active object can still start
    // routines.
    if (IsDestroying() || !owner_->ActiveInHierarchy()) {
        Log("Routine could not be started: " + owner_->Name() +
            (IsDestroying() ? " is being destroyed" : " is inactive"));
        return {};
    }
    return game_->Routines().Start(std::move(routine), Id());
}

void Component::StopRoutine(Handle routine) {
    if (game_) game_->Routines().Stop(routine);
}

void Component::StopAllRoutines() {
    if (game_) game_->Routines().StopAllOwnedBy(Id());
}

Handle Component::Invoke(std::function<void()> fn, float seconds) {
    // Unlike StartRoutine, there is no check for an inactive or dying object here.
    if (!InAGame("Invoke")) return {};
    return game_->Routines().Invoke(std::move(fn), seconds, Id());
}

void Component::CancelInvoke(Handle call) {
    // Delayed calls and routines share one Stop, so either kind of handle reaches the same
    // scheduler call.
    if (game_) game_->Routines().Stop(call);
}

void Component::CancelInvokes() {
    if (game_) game_->Routines().CancelInvokesOwnedBy(Id());
}

void Component::Log(std::string_view line) const {
    if (game_)
        game_->Log(line);
    else
        std::cerr << line << "\n";
}

}  // namespace kx
