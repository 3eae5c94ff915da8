/*
 * Looks up the game's NetworkService at each call and disconnects only if it reports a connection,
 * so repeated calls are harmless.
 */
#include "frontend/Baglanti.h"

#include "core/network/NetworkService.h"
#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

void Baglanti::Describe(TypeBuilder<Baglanti>& type) { KX_OPERATIONS(type, BaglantiKes); }

void Baglanti::BaglantiKes() {
    NetworkService& net = GetGame().Get<NetworkService>();
    if (net.IsConnected()) net.Disconnect();
}

}  // namespace kx
