// Rooms from a script: the NetworkService's operations through `call`, its state through
// `expect field`, and the objects of network views by id.
#include <gtest/gtest.h>

#include "core/network/NetworkService.h"
#include "core/runtime/Operations.h"
#include "tests/core/automation/NetDriverFixture.h"

namespace kx {
namespace {

struct RoomCommands : test::NetDriverFixture {
    // Looks the service up afresh at each call. The instance has to be there already, so a
    // script's `game bob` must run before Net("bob").
    NetworkService& Net(const std::string& name) {
        return driver->Instance(name)->Get<NetworkService>();
    }
};

TEST_F(RoomCommands, AScriptConnectsCreatesAndJoinsWithTypedRoomProperties) {
    // The script starts in the main instance, which plays ann, and `game bob` turns the following
    // lines to a second one. Operations finish in later frames, so each is followed by an `until`
    // that waits for its effect before the next step relies on it. Ann made the room and is actor
    // 1 and its master; bob joins as actor 2. The chosen instance carries over to the next Run,
    // where the first line makes bob leave.
    ASSERT_EQ(Run("call NetworkService.ConnectToRegion \"ann\" EU\n"
                  "until field NetworkService.state == ConnectedToMaster within 1\n"
                  "call NetworkService.CreateRoom \"R1\" 4 "
                  "\"room_game_mode=race,map_index=-1,isStarted=false,pace=1.5,code='7',"
                  "note='a,b'\"\n"
                  "until field NetworkService.inRoom == true within 1\n"
                  "expect field NetworkService.roomName == \"R1\"\n"
                  "expect field NetworkService.maxPlayers == 4\n"
                  "game bob\n"
                  "call NetworkService.ConnectToRegion \"bob\" EU\n"
                  "until field NetworkService.state == ConnectedToMaster within 1\n"
                  "call NetworkService.JoinRandomRoom\n"
                  "until field NetworkService.state == Joined within 1\n"
                  "expect field NetworkService.playerCount == 2\n"
                  "expect field NetworkService.masterActor == 1\n"
                  "expect field NetworkService.localActor == 2\n"
                  "expect field NetworkService.isMasterClient == false\n"
                  "expect field NetworkService.playerNames.0 == \"ann\"\n"),
              0)
        << err.str();
    // The types the game's components read: a whole number is an int32, and so on.
    const net::PropertyTable& p = Net("bob").CurrentRoom()->properties;
    // Read from bob's side although ann set them, so the values and their types have also survived
    // the way from one client to the other.
    EXPECT_EQ(p.at("room_game_mode"), net::NetValue(std::string("race")));
    // The explicit int32_t matters, as the value's type is part of the comparison.
    EXPECT_EQ(p.at("map_index"), net::NetValue(int32_t(-1)));
    EXPECT_EQ(p.at("isStarted"), net::NetValue(false));
    EXPECT_EQ(p.at("pace"), net::NetValue(1.5));
    // The single quotes make this a string; a bare 7 would have become an int32.
    EXPECT_EQ(p.at("code"), net::NetValue(std::string("7")));
    // A comma inside single quotes belongs to the value and does not begin a new entry.
    EXPECT_EQ(p.at("note"), net::NetValue(std::string("a,b")));
    // bob leaves: ann is alone again.
    ASSERT_EQ(Run("call NetworkService.LeaveRoom false\n"
                  "until field NetworkService.state == ConnectedToMaster within 1\n"
                  "game main\n"
                  "until field NetworkService.playerCount == 1 within 1\n"),
              0)
        << err.str();
}

// The call itself succeeds and leaves the state at Joining. The refusal arrives in a later frame,
// puts the client back to ConnectedToMaster and leaves its reason in lastJoinFailure, so a script
// has to wait before it reads the outcome.
TEST_F(RoomCommands, WhatTheServerRefusesLaterIsReadable) {
    ASSERT_EQ(Run("call NetworkService.ConnectToRegion \"ann\" EU\n"
                  "until field NetworkService.state == ConnectedToMaster within 1\n"
                  "call NetworkService.JoinRoom \"nowhere\"\n"
                  "expect field NetworkService.state == Joining\n"
                  "until field NetworkService.state == ConnectedToMaster within 1\n"
                  "expect field NetworkService.lastJoinFailure != \"\"\n"
                  "expect field NetworkService.inRoom == false\n"),
              0)
        << err.str();
    // The script only showed that the reason is not empty; this checks that it names the room that
    // was asked for.
    EXPECT_NE(Net("main").LastJoinFailure().find("nowhere"), std::string::npos)
        << Net("main").LastJoinFailure();
}

TEST_F(RoomCommands, BadCallsAndPathsAreScriptErrors) {
    // The cases need a connected client that is in no room. Connecting again then fails as already
    // connected, and leaving or loading a scene fails for want of a room.
    ASSERT_EQ(Run("call NetworkService.ConnectToRegion \"ann\" EU\n"
                  "until field NetworkService.state == ConnectedToMaster within 1\n"),
              0)
        << err.str();
    // Entries of a property list are counted from 1, so in a=1,=2 the one without a key is entry
    // 2. 3000000000 is refused because an int32 ends at 2147483647. View ids abc and 0 fail as
    // ids, before any lookup, while 1001 is well formed and fails only because no such view
    // exists.
    const Case cases[] = {
        {"call NetworkService.CreateRoom \"R\" 300 \"\"", "at most 0..255 players"},
        {"call NetworkService.CreateRoom \"R\" -1 \"\"", "at most 0..255 players"},
        {"call NetworkService.CreateRoom \"R\" 8 \"mode\"", "entry 1 is not KEY=VALUE: 'mode'"},
        {"call NetworkService.CreateRoom \"R\" 8 \"a=1,=2\"", "entry 2 is not KEY=VALUE"},
        {"call NetworkService.CreateRoom \"R\" 8 \"a=1,a=2\"", "'a' is given twice"},
        {"call NetworkService.CreateRoom \"R\" 8 \"a='open\"", "a single quote is not closed"},
        {"call NetworkService.CreateRoom \"R\" 8 \"a=3000000000\"", "is beyond an int32"},
        {"call NetworkService.CreateRoom \"R\" 8", "expected 3 argument(s), found 2"},
        {"call NetworkService.LeaveRoom false", "leave room: not in a room"},
        {"call NetworkService.LoadScene \"Drift\"", "network scene load: not in a room"},
        {"call NetworkService.ConnectToRegion \"ann\" EU", "connect: already ConnectedToMaster"},
        {"call NetworkService.Fly", "NetworkService has no operation 'Fly'"},
        {"expect field NetworkService.speed == 1", "NetworkService has no field 'speed'"},
        {"expect field main#NetworkService.state == Joined", "is class-wide, not on an object"},
        {"set field NetworkService.state Joined", "is a read-only property"},
        {"expect field view:abc#NetworkView.isMine == true", "a view id is a whole number"},
        {"expect field view:0#NetworkView.isMine == true", "a view id is a whole number"},
        {"expect field view:1001#NetworkView.isMine == true", "no network view 1001"},
    };
    ExpectEach(cases, 2);
    // None of them left the lobby's side of the server.
    EXPECT_EQ(Net("main").State(), ClientState::ConnectedToMaster);
    // A layout's binding cannot aim a class-wide operation at an object.
    Game& main = *driver->Instance("main");
    // Receives the reason when CallAction returns false.
    std::string error;
    // The operation exists and would be accepted without a target. The Button passed as the target
    // is the sole reason for the refusal.
    EXPECT_FALSE(
        CallAction(main, "NetworkService.JoinLobby", {}, main.CreateObject("Button"), error));
    EXPECT_EQ(error,
              "NetworkService is class-wide: NetworkService.JoinLobby takes no target object");
    // Joining a lobby would take effect only in a later frame. Running three frames gives a
    // request that had slipped through time to show, where an immediate check could pass too
    // early.
    ASSERT_EQ(Run("frames 3"), 0);
    EXPECT_FALSE(Net("main").InLobby());
}

}  // namespace
}  // namespace kx
