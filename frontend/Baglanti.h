#pragma once
// Drops the network connection: when it starts, and whenever BaglantiKes is called.
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class Baglanti final : public Component {
    KX_COMPONENT(Baglanti, Component)
    /// Disconnect from the NetworkService when connected; otherwise nothing.
    void BaglantiKes();
    void Start() override { BaglantiKes(); }
};

}  // namespace kx
