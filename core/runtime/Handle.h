#pragma once
// The handle of a task the game runs over time: a routine, a delayed call, a tween, a value watch.
// The service that made it answers for it (Stop, IsRunning, Kill, Dispose, ...). Every call
// validates it, so a handle kept after its task ended is harmless and never reaches a later task.
#include "core/base/Generational.h"

namespace kx {

struct HandleTag;
/// Slot index + generation in the table of the service that made it; zero is null.
using Handle = GenerationalId<HandleTag>;

}  // namespace kx
