// The driver's `net` commands act on the in-process network all its instances share.
#include <gtest/gtest.h>

#include <sstream>

#include "core/automation/AutomationDriver.h"
#include "tests/core/network/NetTestSupport.h"

namespace kx {
namespace {

struct NetCommands : ::testing::Test {
    std::ostringstream out, err;
    std::unique_ptr<AutomationDriver> driver;
    void SetUp() override {
        DriverOptions o;
        o.dataDir = test::NetDataDir();
        o.modules = {RegisterNetworkTypes, test::RegisterNetTestTypes};
        driver = std::make_unique<AutomationDriver>(std::move(o), out, err);
    }
    int Run(const std::string& text) { return driver->RunText(text, "net.kxs"); }
    NetworkService& Net(const std::string& name) {
        return driver->Instance(name)->Get<NetworkService>();
    }
    /// main and guest in room R.
    void Together() {
        ASSERT_EQ(Run("game guest\ngame main\n"), 0) << err.str();
        for (const char* n : {"main", "guest"})
            ASSERT_TRUE(Net(n).Connect({"kxdrive", "1", n}).Ok());
        ASSERT_EQ(Run("frames 2"), 0);
        ASSERT_TRUE(Net("main").CreateRoom("R").Ok());
        ASSERT_EQ(Run("frames 2"), 0);
        ASSERT_TRUE(Net("guest").JoinRoom("R").Ok());
        ASSERT_EQ(Run("frames 2"), 0);
        ASSERT_TRUE(Net("guest").InRoom());
    }
};

TEST_F(NetCommands, LatencyDelaysMessagesInGameTime) {
    Together();
    ASSERT_EQ(Run("net latency 200"), 0) << err.str();
    ASSERT_TRUE(Net("main").SetRoomProperties({{"go", true}}).Ok());
    auto arrived = [&] { return Net("guest").CurrentRoom()->properties.count("go") == 1; };
    // Two one-way trips of 200 ms: not there after 0.3 s, there after 0.45 s.
    ASSERT_EQ(Run("wait 0.3"), 0);
    EXPECT_FALSE(arrived());
    ASSERT_EQ(Run("wait 0.15"), 0);
    EXPECT_TRUE(arrived());
}

TEST_F(NetCommands, DropCutsAnInstanceOff) {
    Together();
    ASSERT_EQ(Run("net drop guest\nframes 1"), 0) << err.str();
    EXPECT_EQ(Net("guest").State(), ClientState::Disconnected);
    EXPECT_EQ(Net("guest").LastDisconnectCause(), DisconnectCause::ConnectionLost);
    ASSERT_EQ(Run("frames 1"), 0);
    EXPECT_EQ(Net("main").PlayerList().size(), 1u);
}

TEST_F(NetCommands, BadUsesAreScriptErrors) {
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"net latency", "usage: net latency MS [JITTER_MS] | net drop NAME"},
        {"net latency fast", "usage: net latency MS [JITTER_MS] | net drop NAME"},
        {"net latency -5", "net latency: latency and jitter are 0..60 seconds"},
        {"net drop nobody", "net drop: no instance nobody"},
        {"net drop main", "net drop: no client named main is connected"},
        {"net jam", "usage: net latency MS [JITTER_MS] | net drop NAME"},
    };
    for (const auto& k : cases) {
        err.str("");
        EXPECT_EQ(Run(k.line), 2) << k.line;
        EXPECT_NE(err.str().find(k.says), std::string::npos) << err.str();
    }
}

}  // namespace
}  // namespace kx
