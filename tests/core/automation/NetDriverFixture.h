#pragma once
// A driver whose instances meet on the in-process network, or on the server `server` names
// (HOST:PORT) when a case sets it before SetUp.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "core/automation/AutomationDriver.h"
#include "tests/core/network/NetTestSupport.h"

namespace kx::test {

struct NetDriverFixture : ::testing::Test {
    std::ostringstream out, err;
    std::unique_ptr<AutomationDriver> driver;
    std::string server;  // HOST:PORT, or the loopback hub
    void SetUp() override {
        DriverOptions o;
        o.server = server;
        o.dataDir = NetDataDir();
        o.modules = {RegisterNetworkTypes, RegisterNetTestTypes};
        driver = std::make_unique<AutomationDriver>(std::move(o), out, err);
    }
    int Run(const std::string& text) { return driver->RunText(text, "net.kxs"); }
};

}  // namespace kx::test
