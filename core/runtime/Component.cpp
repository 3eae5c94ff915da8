#include "core/runtime/Component.h"

#include "core/runtime/Game.h"
#include "core/runtime/internal/Lifecycle.h"

namespace kx {

std::string_view Component::TypeName() const {
    return type_ ? std::string_view(type_->name) : "Component";
}

void Component::SetEnabled(bool on) { Lifecycle::SetComponentEnabled(*game_, *this, on); }

RoutineHandle Component::StartRoutine(Routine routine) {
    if (!owner_ || !owner_->ActiveInHierarchy() || IsDestroying()) {
        Log(std::string("Routine could not be started: ") + owner_->Name() + " is inactive");
        return {};
    }
    return game_->Routines().Start(std::move(routine), Id());
}

void Component::StopRoutine(RoutineHandle handle) { game_->Routines().Stop(handle); }

void Component::StopAllRoutines() { game_->Routines().StopAllOwnedBy(Id()); }

void Component::Invoke(std::function<void()> fn, float seconds) {
    game_->Routines().Invoke(std::move(fn), seconds, Id());
}

void Component::CancelInvokes() { game_->Routines().CancelInvokesOwnedBy(Id()); }

void Component::Log(std::string_view line) const { game_->Log(line); }

}  // namespace kx
