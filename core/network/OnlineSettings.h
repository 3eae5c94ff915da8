#pragma once
// The profile's settings for online play without a server named: where the server this game
// hosts listens, and where LAN discovery looks for others. The command line may override them.
#include <string>

#include "core/prefs/PrefKey.h"

namespace kx {

/// Where the hosted server listens: every address, so others on the network can join.
inline constexpr PrefKey<std::string> HostAddressKey{"kx_HostAddress", "0.0.0.0"};
/// Its rooms' UDP port; 0 takes any free port.
inline constexpr PrefKey<int> HostPortKey{"kx_HostPort", 5055};
/// Where the discovery probe goes: the local network's broadcast address.
inline constexpr PrefKey<std::string> DiscoveryAddressKey{"kx_DiscoveryAddress", "255.255.255.255"};
/// The port servers answer probes on (0 for the hosted server: any free port).
inline constexpr PrefKey<int> DiscoveryPortKey{"kx_DiscoveryPort", 5056};

}  // namespace kx
