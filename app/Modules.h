#pragma once
#include <functional>
#include <vector>

#include "core/runtime/TypeRegistry.h"

namespace kx {

/// The registration functions of every game module, in dependency order.
std::vector<std::function<void(TypeRegistry&)>> GameModules();

}  // namespace kx
