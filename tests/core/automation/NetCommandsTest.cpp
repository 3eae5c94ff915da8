// The driver's `net` commands act on the in-process network all its instances share.
#include <gtest/gtest.h>

#include <sstream>

#include "core/automation/AutomationDriver.h"
#include "tests/core/automation/NetDriverFixture.h"
#include "tests/core/network/EnetTestServer.h"

namespace kx {
namespace {

struct NetCommands : test::NetDriverFixture {
    // The instance must already be booted, since the pointer looked up by name is used without a
    // check.
    NetworkService& Net(const std::string& name) {
        return driver->Instance(name)->Get<NetworkService>();
    }
    /// main and guest in room R.
    void Together() {
        // A failed ASSERT in here returns from this helper only, not from the test that called it.
        ASSERT_EQ(Run("game guest\ngame main\n"), 0) << err.str();
        for (const char* n : {"main", "guest"})
            ASSERT_TRUE(Net(n).Connect({"kxdrive", "1", n}).Ok());
        // Requests are answered over later frames, so each step is given two before the next one
        // relies on it: connect, then create the room, then join it.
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
    // Looks the room up again on each call, and relies on guest being in a room, which Together
    // has established.
    auto arrived = [&] { return Net("guest").CurrentRoom()->properties.count("go") == 1; };
    // Two one-way trips of 200 ms: not there after 0.3 s, there after 0.45 s.
    ASSERT_EQ(Run("wait 0.3"), 0);
    // The change goes from main to the server and on to guest, 0.2 s each way, so it is due at
    // about 0.4 s, between the two checks.
    EXPECT_FALSE(arrived());
    ASSERT_EQ(Run("wait 0.15"), 0);
    EXPECT_TRUE(arrived());
}

TEST_F(NetCommands, DropCutsAnInstanceOff) {
    Together();
    ASSERT_EQ(Run("net drop guest\nframes 1"), 0) << err.str();
    EXPECT_EQ(Net("guest").State(), ClientState::Disconnected);
    EXPECT_EQ(Net("guest").LastDisconnectCause(), DisconnectCause::ConnectionLost);
    // The first frame let guest notice its own loss; this one lets main learn that guest has left.
    ASSERT_EQ(Run("frames 1"), 0);
    EXPECT_EQ(Net("main").PlayerList().size(), 1u);
}

TEST_F(NetCommands, BadUsesAreScriptErrors) {
    // The last two `net drop` failures differ: `nobody` is no instance at all, while `main` is an
    // instance that has not connected, as Together is not called here.
    const Case cases[] = {
        {"net latency", "usage: net latency MS [JITTER_MS] | net drop NAME"},
        {"net latency fast", "usage: net latency MS [JITTER_MS] | net drop NAME"},
        {"net latency -5", "net latency: latency and jitter are 0..60 seconds"},
        {"net drop nobody", "net drop: no instance nobody"},
        {"net drop main", "net drop: no client named main is connected"},
        {"net jam", "usage: net latency MS [JITTER_MS] | net drop NAME"},
    };
    ExpectEach(cases, 2);
}

/// The same commands with `--server`: the instances reach a real server over UDP, and the
/// frames keep pace with the machine's clock.
struct NetCommandsOverServer : NetCommands {
    test::EnetTestServer enet;
    void SetUp() override {
        // Must come before the base SetUp, which copies `server` into the driver's options. The
        // port is known by now because `enet` is a member and was built with the fixture.
        server = "127.0.0.1:" + std::to_string(enet.Port());
        NetCommands::SetUp();
    }
    /// Frames until `done`, for at most `seconds`; the seconds of the machine's clock taken.
    double FramesUntil(const std::function<bool()>& done, double seconds = 5) {
        const auto start = std::chrono::steady_clock::now();
        const auto taken = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        while (!done() && taken() < seconds) EXPECT_EQ(Run("frames 1"), 0);
        // Running out of time is not reported as a failure, so callers check the condition or the
        // returned seconds afterwards.
        return taken();
    }
    // Hides the base version, whose fixed two frames are no measure of when a real server answers;
    // each step here waits for its own condition instead.
    void Together() {
        ASSERT_EQ(Run("game guest\ngame main\n"), 0) << err.str();
        for (const char* n : {"main", "guest"})
            ASSERT_TRUE(Net(n).Connect({"kxdrive", "1", n}).Ok());
        FramesUntil([&] { return Net("main").IsConnected() && Net("guest").IsConnected(); });
        ASSERT_TRUE(Net("main").CreateRoom("R").Ok());
        FramesUntil([&] { return Net("main").InRoom(); });
        ASSERT_TRUE(Net("guest").JoinRoom("R").Ok());
        FramesUntil([&] { return Net("guest").InRoom() && Net("main").PlayerList().size() == 2; });
        ASSERT_EQ(Net("main").PlayerList().size(), 2u);
    }
};

TEST_F(NetCommandsOverServer, LatencyAndDropActOnTheServersConnections) {
    Together();
    ASSERT_EQ(Run("net latency 150"), 0) << err.str();
    ASSERT_TRUE(Net("main").SetRoomProperties({{"go", true}}).Ok());
    const double took =
        FramesUntil([&] { return Net("guest").CurrentRoom()->properties.count("go") == 1; });
    // Two one-way trips of 150 ms at least, on the machine's clock.
    EXPECT_GE(took, 0.3);
    // FramesUntil gives up at 5 s, so a smaller value means the property really arrived.
    EXPECT_LT(took, 5);
    // Latency goes back to 0 first, so the waits that follow are not stretched by the 150 ms
    // trips.
    ASSERT_EQ(Run("net latency 0\nnet drop guest\nframes 1"), 0) << err.str();
    EXPECT_EQ(Net("guest").State(), ClientState::Disconnected);
    EXPECT_EQ(Net("guest").LastDisconnectReason(), "the connection to the server timed out");
    FramesUntil([&] { return Net("main").PlayerList().size() == 1; });
    EXPECT_EQ(Net("main").PlayerList().size(), 1u);
    // Guest's connection is already gone, so the same command that worked above is now an error.
    // `err` keeps the text of earlier runs, hence the search for a part of it.
    EXPECT_EQ(Run("net drop guest"), 2);
    EXPECT_NE(err.str().find("net drop: no client named guest is connected"), std::string::npos);
}

TEST(NetCommandsServerOption, ABadServerIsAScriptError) {
    std::ostringstream out, err;
    DriverOptions o;
    o.server = "nowhere";
    AutomationDriver d(std::move(o), out, err);
    // The constructor accepts the bad option; the error comes out when a script is run.
    EXPECT_EQ(d.RunText("frames 1", "x.kxs"), 2);
    // Compared whole, which also shows that no script name or line number is attached: the fault
    // lies in the option, not in the script.
    EXPECT_EQ(err.str(), "--server: a server is HOST:PORT with a port 1..65535, found 'nowhere'\n");
}

}  // namespace
}  // namespace kx
