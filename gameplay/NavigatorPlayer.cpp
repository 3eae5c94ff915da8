/*
 * Describes a marker component without any fields or operations.
 */
#include "gameplay/NavigatorPlayer.h"

#include "core/runtime/TypeBuilder.h"

namespace kx {

void NavigatorPlayer::Describe(TypeBuilder<NavigatorPlayer>&) {}

}  // namespace kx
