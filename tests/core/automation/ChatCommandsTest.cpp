// The driver's `chat` commands and checks, on the in-process network and on a real server.
#include <gtest/gtest.h>

#include <sstream>

#include "core/automation/AutomationDriver.h"
#include "tests/core/automation/NetDriverFixture.h"
#include "tests/core/network/EnetTestServer.h"

namespace kx {
namespace {

using ChatCommands = test::NetDriverFixture;

// ann and bob in channel "c", ann having said "hi".
constexpr const char* kTogether = R"(chat connect ann
game bob
chat connect bob
until chat state Connected within 5
game main
until chat state Connected within 5
chat subscribe c
until chat user c ann true within 5
chat publish c "hi"
game bob
chat subscribe c
until chat line c ann "hi" within 5
game main
until chat user c bob true within 5
)";

TEST_F(ChatCommands, ChecksFailWithWhatTheClientHeard) {
    ASSERT_EQ(Run(kTogether), 0) << err.str();
    // kTogether ends on instance main, so these checks ask ann's client. Each message tells what
    // that client knows, such as the last line or who hears the channel, rather than only that the
    // check failed.
    const Case cases[] = {
        {"expect chat line c ann \"bye\"", "no such line in c; last: 1 ann: \"hi\""},
        {"expect chat line d ann \"hi\"", "not subscribed to channel 'd' (the chat is Connected)"},
        {"expect chat user c cid true", "c is heard by ann, bob"},
        {"expect chat user c bob false", "c is heard by ann, bob"},
        {"expect chat state Disconnected", "the chat is Connected"},
    };
    // Status 1 stands for a check that did not hold; the misuse cases in the next test expect 2.
    ExpectEach(cases, 1);
    ASSERT_EQ(Run("print chat c"), 0);
    EXPECT_EQ(out.str(), "1 ann: hi\n");
}

TEST_F(ChatCommands, BadUsesAreScriptErrors) {
    // The order matters, since the cases share a driver. The early ones need a chat that is still
    // Disconnected, the 1.5 case leaves a connection under way, and the case after it relies on
    // that to be told "already Connecting".
    const Case cases[] = {
        {"chat", "usage: chat connect USER |"},
        {"chat connect", "usage: chat connect USER |"},
        {"chat shout c hi", "usage: chat connect USER |"},
        {"chat subscribe c", "subscribe: the chat is Disconnected"},
        {"chat publish c hi", "publish: the chat is Disconnected"},
        {"chat connect \"\"", "chat connect: a user id is empty"},
        {"expect chat state Asleep", "chat state: 'Asleep' is none of"},
        {"expect chat user c ann maybe", "usage: chat line CHANNEL SENDER"},
        {"expect chat", "usage: chat line CHANNEL SENDER"},
        {"print chat c", "print chat: not subscribed to 'c'"},
        {"chat connect ann\nchat subscribe c 1.5", "HISTORY is a whole number of lines"},
        {"chat connect ann", "chat connect: already Connecting"},
        // Refused at once, as a publish there is, rather than passing with nothing done.
        {"until chat state Connected within 5\nchat unsubscribe c",
         "unsubscribe: not subscribed to channel 'c'"},
    };
    ExpectEach(cases, 2);
}

/// The same commands with `--server`: the chat reaches a real server over UDP.
struct ChatCommandsOverServer : test::NetDriverFixture {
    test::EnetTestServer enet;
    // The server is a member and so already has a port here. The address is filled in before the
    // base SetUp runs, so that the base finds it.
    void SetUp() override {
        server = "127.0.0.1:" + std::to_string(enet.Port());
        NetDriverFixture::SetUp();
    }
};

TEST_F(ChatCommandsOverServer, LinesAndADroppedUserReachTheOthers) {
    ASSERT_EQ(Run(kTogether), 0) << err.str();
    // Continues from where kTogether left off. Dropping bob has two sides: ann sees him leave the
    // channel, after a wait as the news crosses the network, and his own client ends up
    // Disconnected.
    ASSERT_EQ(Run("game bob\nchat publish c \"and hi\"\ngame main\n"
                  "until chat line c bob \"and hi\" within 5\n"
                  "net drop bob\nuntil chat user c bob false within 5\n"
                  "game bob\nexpect chat state Disconnected\n"),
              0)
        << err.str();
}

}  // namespace
}  // namespace kx
