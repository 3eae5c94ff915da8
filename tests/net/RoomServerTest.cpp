// The room server's rules, driven directly: what each client is sent, in order.
#include <gtest/gtest.h>

#include <map>

#include "net/RoomServer.h"

namespace kx::net {
namespace {

// The callbacks given to the server file each message in got under its client's id and each closed
// id in closed, so a test speaks through Receive and then reads what came out. They capture this,
// so a copied or moved harness would go on writing into the old one. The containers stand above
// server because members are built top to bottom and destroyed in reverse, which keeps them alive
// for as long as the server can call back.
struct Harness {
    std::map<RoomServer::ClientId, std::vector<ServerMessage>> got;
    std::vector<RoomServer::ClientId> closed;
    std::vector<std::string> log;
    ServerConfig Config() {
        ServerConfig c;
        c.log = [this](const std::string& l) { log.push_back(l); };
        // Four is low enough to reach in a short loop, yet the late joiner test stays under it:
        // there a buffers three entries and b two.
        c.limits.maxBufferedPerClient = 4;
        return c;
    }
    RoomServer server{Config(), [this](auto id, ServerMessage m) { got[id].push_back(m); },
                      [this](auto id, const std::string&) { closed.push_back(id); }};

    // Hello must follow Open directly, because a client that sends something else first is closed.
    // The region is fixed to "EU", so the room lookups below name that region, and a client of
    // another one is opened by hand.
    RoomServer::ClientId Client(const std::string& nick) {
        const auto id = server.Open();
        server.Receive(id, Hello{"kxdrive", "1", nick, "EU"});
        return id;
    }
    template <class M>
    std::vector<M> All(RoomServer::ClientId id) {
        std::vector<M> out;
        // An id that was sent nothing gets an empty list from got[id] and so an empty result, not
        // an exception. Arrival order is kept, which Last depends on.
        for (auto& m : got[id])
            if (auto* x = std::get_if<M>(&m)) out.push_back(*x);
        return out;
    }
    template <class M>
    M Last(RoomServer::ClientId id) {
        auto all = All<M>(id);
        EXPECT_FALSE(all.empty()) << "no message of that kind";
        // ASSERT macros do not work in a function that returns a value, so a missing message is
        // recorded as a failure and a default M is handed back, since back() on an empty vector is
        // undefined.
        return all.empty() ? M{} : all.back();
    }
};

TEST(RoomServer, RefusesAnotherVersionWithAReasonAndCloses) {
    Harness h;
    const auto id = h.server.Open();
    h.server.Receive(id, Hello{"kxdrive", "0.9", "old", "EU"});
    EXPECT_NE(h.Last<Refused>(id).reason.find("update the game"), std::string::npos);
    // Comparing the whole list also shows that the client is closed once and that no other id is.
    EXPECT_EQ(h.closed, std::vector<RoomServer::ClientId>{id});
}

TEST(RoomServer, ActorNumbersMasterAndTheSwitchWhenTheMasterLeaves) {
    Harness h;
    // These are connection ids. Actor numbers come from the order of entering the room: a creates
    // it and is 1, b is 2, c is 3.
    const auto a = h.Client("a"), b = h.Client("b"), c = h.Client("c");
    h.server.Receive(a, CreateRoom{"R", {}});
    h.server.Receive(b, JoinRoom{"R"});
    h.server.Receive(c, JoinRoom{"R"});
    const JoinedRoom jc = h.Last<JoinedRoom>(c);
    ASSERT_EQ(jc.players.size(), 3u);
    EXPECT_EQ(jc.localActor, 3);
    EXPECT_EQ(jc.master, 1);
    EXPECT_EQ(jc.players[1].nickname, "b");
    h.server.Receive(a, LeaveRoom{});
    // With actor 1 gone, 2 and 3 remain and the lower one takes over. Both of them must be told.
    EXPECT_EQ(h.Last<MasterChanged>(b).actor, 2);
    EXPECT_EQ(h.Last<MasterChanged>(c).actor, 2);
    EXPECT_EQ(h.Last<PlayerLeft>(c).actor, 1);
    // A new player never reuses a number, so the master stays the lowest one present.
    const auto d = h.Client("d");
    h.server.Receive(d, JoinRoom{"R"});
    EXPECT_EQ(h.Last<JoinedRoom>(d).localActor, 4);
    EXPECT_EQ(h.Last<JoinedRoom>(d).master, 2);
}

TEST(RoomServer, JoinFailuresSayWhy) {
    struct Case {
        const char* name;
        RoomOptions options;
        const char* join;
        JoinFailure code;
    };
    // The creator counts as a player, so a limit of 1 makes the room full as soon as a has created
    // it.
    RoomOptions full;
    full.maxPlayers = 1;
    RoomOptions closed;
    closed.open = false;
    const Case cases[] = {{"full", full, "R", JoinFailure::RoomFull},
                          {"closed", closed, "R", JoinFailure::RoomClosed},
                          {"missing", {}, "Nowhere", JoinFailure::RoomMissing}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new server for each case lets "R" be created again and keeps one case's messages out
        // of the next one's All and Last.
        Harness h;
        const auto a = h.Client("a"), b = h.Client("b");
        h.server.Receive(a, CreateRoom{"R", k.options});
        h.server.Receive(b, JoinRoom{k.join});
        const JoinFailed f = h.Last<JoinFailed>(b);
        EXPECT_EQ(f.code, k.code);
        EXPECT_FALSE(f.reason.empty());
        // Join random finds the open room of the "missing" case, nothing in the others.
        h.server.Receive(b, JoinRandomRoom{});
        // Outside the "missing" case b now has two JoinFailed messages. The first carried RoomFull
        // or RoomClosed, so NoOpenRoom can come from the random join alone.
        if (k.code == JoinFailure::RoomMissing)
            EXPECT_EQ(h.All<JoinedRoom>(b).size(), 1u);
        else
            EXPECT_EQ(h.Last<JoinFailed>(b).code, JoinFailure::NoOpenRoom);
    }
}

TEST(RoomServer, StampsTheSenderAndRefusesAnotherPlayersViewIds) {
    Harness h;
    const auto a = h.Client("a"), b = h.Client("b");
    h.server.Receive(a, CreateRoom{"R", {}});
    h.server.Receive(b, JoinRoom{"R"});
    // The message claims sender 1, but b is actor 2, and a must see the number the server knows b
    // by.
    h.server.Receive(b, RpcCall{1, "Mark", RpcTarget::All, {std::string("x")}, /*sender=*/1});
    EXPECT_EQ(h.Last<RpcCall>(a).sender, 2);
    // Player 2 may not create objects in player 1's id range, nor set its properties.
    h.server.Receive(b, Instantiation{1001, "Thing", {}, {}, 1});
    h.server.Receive(b, SetProperties{1, {{"score", int32_t(99)}}});
    EXPECT_TRUE(h.All<Instantiation>(a).empty());
    EXPECT_TRUE(h.All<PropertiesChanged>(a).empty());
    EXPECT_EQ(h.All<OpRefused>(b).size(), 2u);
    // Ids go by thousands: 1001 is in player 1's range and 2001 in player 2's. The owner is sent
    // as 1 and must reach a as 2.
    h.server.Receive(b, Instantiation{2001, "Thing", {}, {}, 1});
    EXPECT_EQ(h.Last<Instantiation>(a).owner, 2);
    // Only the owner writes a view's state.
    h.server.Receive(a, StateUpdate{2001, {int32_t(1)}, 2});
    EXPECT_TRUE(h.All<StateUpdate>(b).empty());
    EXPECT_EQ(h.All<OpRefused>(a).size(), 1u);
}

TEST(RoomServer, ALateJoinerGetsObjectsAndBufferedCallsInOrderAndNotALeaversOnes) {
    Harness h;
    const auto a = h.Client("a"), b = h.Client("b");
    h.server.Receive(a, CreateRoom{"R", {}});
    h.server.Receive(b, JoinRoom{"R"});
    h.server.Receive(a, Instantiation{1001, "Thing", {}, {}, 0});
    h.server.Receive(a, RpcCall{1001, "Mark", RpcTarget::AllBuffered, {std::string("1")}, 0});
    h.server.Receive(b, Instantiation{2001, "Thing", {}, {}, 0});
    h.server.Receive(a, RpcCall{2001, "Mark", RpcTarget::AllBuffered, {std::string("2")}, 0});
    h.server.Receive(b, RpcCall{1001, "Mark", RpcTarget::All, {std::string("no")}, 0});
    h.server.Receive(b, RpcCall{1001, "Mark", RpcTarget::AllBuffered, {std::string("3")}, 0});
    // Two objects and three AllBuffered calls make five. The call "no" went to All, which is
    // delivered but not kept.
    EXPECT_EQ(h.server.BufferedCount("EU", "R"), 5u);
    h.server.Receive(b, LeaveRoom{});
    EXPECT_EQ(h.Last<ViewsDestroyed>(a).viewIds, std::vector<int32_t>{2001});
    const auto c = h.Client("c");
    h.server.Receive(c, JoinRoom{"R"});
    // Joined, then the history: the object before the call that names it; b's are gone.
    std::vector<std::string> seen;
    for (auto& m : h.got[c]) {
        if (auto* i = std::get_if<Instantiation>(&m))
            seen.push_back("new " + std::to_string(i->viewId));
        if (auto* r = std::get_if<RpcCall>(&m))
            seen.push_back(std::get<std::string>(r->args[0]) + "@" + std::to_string(r->sender));
    }
    // Leaving took away b's object, the call "2" that a made on that object, and the call "3" that
    // b made on a's object. What a made on its own view stays.
    EXPECT_EQ(seen, (std::vector<std::string>{"new 1001", "1@1"}));
}

TEST(RoomServer, LimitsBufferedCallsPerPlayer) {
    Harness h;
    const auto a = h.Client("a");
    h.server.Receive(a, CreateRoom{"R", {}});
    for (int i = 0; i < 6; ++i)
        h.server.Receive(a, RpcCall{1, "Mark", RpcTarget::AllBuffered, {int32_t(i)}, 0});
    // Of the calls 0 to 5 the first four fill the limit, and the last two are each answered with a
    // refusal.
    EXPECT_EQ(h.server.BufferedCount("EU", "R"), 4u);
    EXPECT_EQ(h.All<OpRefused>(a).size(), 2u);
}

TEST(RoomServer, TheLobbyListsChangedRoomsWithOnlyListedProperties) {
    Harness h;
    const auto l = h.Client("l"), a = h.Client("a");
    // The lobby is joined before the room exists, so the creation has to reach l as an update.
    h.server.Receive(l, JoinLobby{});
    RoomOptions o;
    o.maxPlayers = 8;
    o.lobbyProperties = {"mode"};
    o.initialProperties = {{"mode", int32_t(2)}, {"secret", std::string("x")}};
    h.server.Receive(a, CreateRoom{"R", o});
    RoomInfo info = h.Last<RoomListUpdate>(l).rooms.at(0);
    EXPECT_EQ(info.name, "R");
    EXPECT_EQ(info.playerCount, 1);
    EXPECT_EQ(info.maxPlayers, 8);
    // "secret" is a property of the room but is not named in lobbyProperties, so it must not show
    // up here.
    EXPECT_EQ(info.properties.size(), 1u);
    EXPECT_EQ(std::get<int32_t>(info.properties.at("mode")), 2);
    h.server.Receive(a, LeaveRoom{});
    // The last player's leaving ends the room. Its entry is sent once more, marked removed, so
    // that a list kept by a client can drop it.
    EXPECT_TRUE(h.Last<RoomListUpdate>(l).rooms.at(0).removed);
    EXPECT_EQ(h.server.RoomCount(), 0u);
}

TEST(RoomServer, AClientMustGreetFirstAndBoundsItsNames) {
    Harness h;
    const auto x = h.server.Open();
    h.server.Receive(x, JoinRoom{"R"});
    EXPECT_EQ(h.closed, std::vector<RoomServer::ClientId>{x});
    const auto a = h.Client("a");
    h.server.Receive(a, CreateRoom{std::string(65, 'r'), {}});
    EXPECT_EQ(h.Last<JoinFailed>(a).code, JoinFailure::BadRequest);
    h.server.Receive(a, CreateRoom{"R", {}});
    PropertyTable big{{"blob", std::vector<uint8_t>(17 * 1024)}};
    // The struct goes straight to the server without passing through the wire codec, so this
    // refusal of 17408 bytes is the server's own.
    h.server.Receive(a, SetProperties{0, big});
    EXPECT_NE(h.Last<OpRefused>(a).reason.find("exceed"), std::string::npos);
}

TEST(RoomServer, ItsLobbyListsTheVisibleRoomsOfARegion) {
    Harness h;
    const auto a = h.Client("a"), b = h.Client("b"), c = h.Client("c");
    const auto tr = h.server.Open();
    h.server.Receive(tr, Hello{"kxdrive", "1", "t", "TR"});
    RoomOptions hidden;
    hidden.visible = false;
    RoomOptions small;
    small.maxPlayers = 4;
    h.server.Receive(a, CreateRoom{"Open", small});
    h.server.Receive(b, CreateRoom{"Hidden", hidden});
    h.server.Receive(tr, CreateRoom{"Elsewhere", {}});
    h.server.Receive(c, JoinRoom{"Open"});
    const Lobby& lobby = h.server;
    // The count covers all regions and hidden rooms too: Open, Hidden and Elsewhere. ListRooms
    // narrows that to the visible rooms of one region.
    EXPECT_EQ(lobby.RoomCount(), 3u);
    EXPECT_EQ(lobby.Regions(), (std::vector<std::string>{"EU", "TR", "SA", "CAE", "KR"}));
    const auto eu = lobby.ListRooms("EU");
    ASSERT_EQ(eu.size(), 1u);
    EXPECT_EQ(eu[0].name, "Open");
    EXPECT_EQ(eu[0].playerCount, 2);
    EXPECT_EQ(eu[0].maxPlayers, 4);
    ASSERT_EQ(lobby.ListRooms("TR").size(), 1u);
    EXPECT_TRUE(lobby.ListRooms("KR").empty());
}

}  // namespace
}  // namespace kx::net
