#pragma once
#include "core/base/Generational.h"

namespace kx {

struct ObjectIdTag;
/// Generational id of a live engine object (a game object or a component); zero is null.
using ObjectId = GenerationalId<ObjectIdTag>;

}  // namespace kx
