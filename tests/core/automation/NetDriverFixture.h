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

    struct Case {
        const char* line;
        const char* says;  ///< a part of what the driver prints
    };
    /// Each line ends the run with `status`, saying what the case says.
    template <size_t N>
    void ExpectEach(const Case (&cases)[N], int status) {
        for (const Case& k : cases) {
            err.str("");
            EXPECT_EQ(Run(k.line), status) << k.line;
            EXPECT_NE(err.str().find(k.says), std::string::npos) << k.line << ": " << err.str();
        }
    }
};

}  // namespace kx::test
