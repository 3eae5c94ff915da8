#pragma once
// The room server on loopback (the server's own test harness), for the client binding's cases.
#include "core/network/EnetNetwork.h"
#include "tests/net/EnetTestServer.h"
