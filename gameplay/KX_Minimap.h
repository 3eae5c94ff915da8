#pragma once
// The minimap's bookkeeping of the room's cars: two frames after the roster's size changes it
// takes the local car as its own player and every other car as a guest; a guest car that has
// gone while it was shown is reported to the gameplay manager, which sweeps its roster.
#include <vector>

#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"

namespace kx {

class KX_PlayerManager;

class KX_Minimap : public Component {
    KX_COMPONENT(KX_Minimap, Component)
    Ref<KX_PlayerManager> player;
    std::vector<Ref<KX_PlayerManager>> guests;

    /// Takes the roster's cars again: the local one as the player, the rest as guests.
    void RefreshPlayers();

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

private:
    void OnPlayerCountChanged();
};

}  // namespace kx
