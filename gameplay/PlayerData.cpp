/*
 * Exposes the player's name and flag index as described fields.
 */
#include "gameplay/PlayerData.h"

#include "core/runtime/TypeBuilder.h"

namespace kx {

void PlayerData::Describe(TypeBuilder<PlayerData>& type) { KX_FIELDS(type, playerName, flagIndex); }

}  // namespace kx
