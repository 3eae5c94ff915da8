// Hosting without a server named: one Game runs the server in its process, another finds it by
// LAN discovery on 127.0.0.1 and joins its room over UDP, as a second machine would.
#include <chrono>
#include <thread>

#include "core/network/ChatService.h"
#include "core/network/OnlineHost.h"
#include "core/network/OnlineSettings.h"
#include "core/network/ServerBrowser.h"
#include "tests/core/network/NetTestSupport.h"

namespace kx::test {
namespace {

// Cases add the hosting game first, because TearDown removes games from the back and the host has
// to outlive its guests.
struct Hosting : ::testing::Test {
    std::vector<std::unique_ptr<Game>> games;
    // The reference stays valid when more games are added: the vector moves its pointers, not the
    // games.
    Game& Add(const std::string& name) {
        games.push_back(MakeNetGame(name));
        return *games.back();
    }
    void TearDown() override {
        // Guests first: the host's server says goodbye to whoever is still connected.
        while (!games.empty()) games.pop_back();
    }
    /// Frames of 1/60 s on the machine's clock until `done`, for at most five seconds.
    bool Until(const std::function<bool()>& done) {
        // Each round sleeps 16 ms and ticks 1/60 s, so 300 rounds are 5 s of game time and at
        // least 4.8 s of real time. Every game is ticked, so host and guest advance together.
        for (int i = 0; i < 300 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            for (auto& g : games) g->Tick(1.0f / 60);
        }
        return done();
    }
    // Port 0 lets the system choose a free port, so cases can run side by side. The real numbers
    // must then be read from Port() and DiscoveryPort() once the server runs.
    static OnlineOptions OnLoopback() {
        OnlineOptions o;
        o.hostAddress = "127.0.0.1";
        o.hostPort = 0;
        o.discoveryPort = 0;
        return o;
    }
};

TEST_F(Hosting, AGuestFindsTheHostsServerAndJoinsItsRoom) {
    Game& host = Add("host");
    ASSERT_TRUE(UseOnlinePlay(host, OnLoopback()).Ok());
    NetworkService& hostNet = host.Get<NetworkService>();
    EXPECT_FALSE(host.Get<OnlineHost>().Running())
        << "the server starts when the player goes online";
    // This call starts the server in the host's own process and then connects to it like any other
    // client.
    ASSERT_TRUE(hostNet.Connect({"kxdrive", "1", "host", "EU"}).Ok());
    ASSERT_TRUE(Until([&] { return hostNet.IsConnected(); }));
    const OnlineHost& server = host.Get<OnlineHost>();
    ASSERT_TRUE(server.Running());
    EXPECT_TRUE(
        host.Logs().Contains("host: serving rooms on 127.0.0.1:" + std::to_string(server.Port())));
    // The room is made before the guest searches, so that the answer can report a room count of 1.
    ASSERT_TRUE(hostNet.CreateRoom("R").Ok());
    ASSERT_TRUE(Until([&] { return hostNet.InRoom(); }));

    Game& guest = Add("guest");
    ServerBrowser& browser = guest.Get<ServerBrowser>();
    // The guest has no online options yet. The search is aimed by its arguments alone and needs no
    // connection to a server.
    ASSERT_TRUE(browser.Search(3, "127.0.0.1", server.DiscoveryPort()).Ok());
    ASSERT_TRUE(Until([&] { return !browser.Servers().empty(); }));
    // A copy, because the search may still be running and the browser's list may change under a
    // reference.
    const net::FoundServer found = browser.Servers()[0];
    EXPECT_EQ(found.port, server.Port());
    EXPECT_EQ(found.roomCount, 1u);
    EXPECT_EQ(found.regions, (std::vector<std::string>{"EU", "TR", "SA", "CAE", "KR"}));

    OnlineOptions join;
    // The answer is turned back into HOST:PORT text, the same form that a player would give for a
    // named server.
    join.server = found.host + ":" + std::to_string(found.port);
    ASSERT_TRUE(UseOnlinePlay(guest, join).Ok());
    NetworkService& guestNet = guest.Get<NetworkService>();
    ASSERT_TRUE(guestNet.Connect({"kxdrive", "1", "guest", "EU"}).Ok());
    ASSERT_TRUE(Until([&] { return guestNet.IsConnected(); }));
    ASSERT_TRUE(guestNet.JoinRoom("R").Ok());
    // Both sides are waited for, since the host may hear of the new player a little before or
    // after the guest knows it is in.
    ASSERT_TRUE(Until([&] { return guestNet.InRoom() && hostNet.PlayerList().size() == 2; }));
    EXPECT_EQ(guestNet.MasterActor(), hostNet.LocalActor());
    EXPECT_FALSE(guest.Get<OnlineHost>().Running()) << "a guest with a server named hosts none";

    // The chat rides the same server.
    for (Game* g : {&host, &guest}) {
        ChatSettings s;
        // The instance name becomes the chat user, which is why the line published below is
        // expected from "guest".
        s.userId = g->InstanceName();
        ASSERT_TRUE(g->Get<ChatService>().Connect(s).Ok());
    }
    ASSERT_TRUE(Until([&] {
        return host.Get<ChatService>().IsConnected() && guest.Get<ChatService>().IsConnected();
    }));
    for (Game* g : {&host, &guest}) ASSERT_TRUE(g->Get<ChatService>().Subscribe({"R Chat"}).Ok());
    ASSERT_TRUE(Until([&] {
        const ChatChannel* c = host.Get<ChatService>().FindChannel("R Chat");
        // The channel is null until the subscription is answered. Waiting for both users ensures
        // that the host is listening before the guest publishes.
        return c && c->users.size() == 2;
    }));
    ASSERT_TRUE(guest.Get<ChatService>().Publish("R Chat", "hello host").Ok());
    ASSERT_TRUE(Until([&] {
        const ChatChannel* c = host.Get<ChatService>().FindChannel("R Chat");
        return c && !c->lines.empty();
    }));
    EXPECT_EQ(host.Get<ChatService>().FindChannel("R Chat")->lines[0].sender, "guest");

    // Stopping says goodbye to the rooms' and the chat's clients of both games, and the
    // server's last line still reaches the game's log.
    host.Get<OnlineHost>().Stop();
    EXPECT_FALSE(host.Get<OnlineHost>().Running());
    // Four clients for two games: each has one connection for rooms and another for chat. The line
    // is looked for without another frame, so Stop must have passed it on already.
    EXPECT_TRUE(host.Logs().Contains("host: stopped; 4 client(s) disconnected"));
}

TEST_F(Hosting, BadSettingsAndABusyPortAreRefusedWithAReason) {
    Game& first = Add("first");
    ASSERT_TRUE(UseOnlinePlay(first, OnLoopback()).Ok());
    // Started directly, with no player connecting. This server holds its port to the end of the
    // test, and the "port in use" row and the `busy` game both rely on that.
    ASSERT_TRUE(first.Get<OnlineHost>().Start().Ok());

    // Each row changes one setting of otherwise good options. A host port of -1 means the port is
    // taken from the profile, so that row stores 70000 there.
    const struct {
        const char* what;
        std::function<void(Game&, OnlineOptions&)> set;
        std::string error;
    } cases[] = {
        {"a port from the profile",
         [](Game& g, OnlineOptions& o) {
             o.hostPort = -1;
             ASSERT_TRUE(g.Prefs().Set(HostPortKey, 70000).Ok());
         },
         "host: the rooms' port: 70000 is no port 0..65535"},
        {"a discovery port", [](Game&, OnlineOptions& o) { o.discoveryPort = 65536; },
         "host: the discovery port: 65536 is no port 0..65535"},
        {"an address", [](Game&, OnlineOptions& o) { o.hostAddress = "host.example"; },
         "host: not an address to listen on: 'host.example'"},
        {"a port in use",
         [&](Game&, OnlineOptions& o) { o.hostPort = first.Get<OnlineHost>().Port(); },
         "host: cannot listen on 127.0.0.1:"},
    };
    for (const auto& k : cases) {
        Game& g = Add(std::string("second-") + k.what);
        OnlineOptions o = OnLoopback();
        // The row for the port in use reads the first server's port only now, when its lambda
        // runs.
        k.set(g, o);
        g.Get<OnlineHost>().SetOptions(o);
        const Status s = g.Get<OnlineHost>().Start();
        // Only the start of the message is compared, because the busy-port text goes on with a
        // port number that differs from run to run. A shorter message is compared whole.
        EXPECT_EQ(s.error.substr(0, k.error.size()), k.error) << k.what << ": " << s.error;
        EXPECT_FALSE(g.Get<OnlineHost>().Running()) << k.what;
    }
    // Through the binding the player sees the connection fail, and the reason is reported.
    Game& busy = Add("busy");
    OnlineOptions o = OnLoopback();
    o.hostPort = first.Get<OnlineHost>().Port();
    ASSERT_TRUE(UseOnlinePlay(busy, o).Ok());
    // The server is started inside Connect, so the taken port is reported by that call and not by
    // a later disconnect.
    EXPECT_FALSE(busy.Get<NetworkService>().Connect({"kxdrive", "1", "busy", "EU"}).Ok());
    OnlineOptions bad;
    bad.server = "nowhere";
    // "nowhere" has no port, so it is refused when the options are applied. The address parser's
    // message gets "--server: " in front to name the setting.
    EXPECT_EQ(UseOnlinePlay(busy, bad).error,
              "--server: a server is HOST:PORT with a port 1..65535, found 'nowhere'");
}

TEST_F(Hosting, ASearchRefusesABadAddressOrPortAndEndsOnTime) {
    Game& g = Add("looking");
    ServerBrowser& b = g.Get<ServerBrowser>();
    EXPECT_EQ(b.Search(1, "256.1.1.1", 5056).error,
              "search: the discovery address is no IPv4 address: '256.1.1.1'");
    EXPECT_EQ(b.Search(1, "127.0.0.1", 0).error, "search: the discovery port is 1..65535, found 0");
    // 20 is the length of the expected text. The rest of the message is left open.
    EXPECT_EQ(b.Search(0).error.substr(0, 20), "search: 0..60 second");
    // The default is the profile's broadcast address, unless the command line aimed it.
    OnlineOptions aimed;
    // An invalid address on purpose: the error quotes it, which proves that Search used this
    // option, and no search is started.
    aimed.discoveryAddress = "10.0.0.300";
    ASSERT_TRUE(UseOnlinePlay(g, aimed).Ok());
    EXPECT_EQ(b.Search(1).error, "search: the discovery address is no IPv4 address: '10.0.0.300'");
    bool done = false;
    ScopedConnection c = b.onSearchDone.Connect([&] { done = true; });
    // Nobody answers on this port: the search ends empty.
    ASSERT_TRUE(b.Search(0.2, "127.0.0.1", 9).Ok());
    // The search lasts 0.2 s, far below the limit of Until, so it is the search's own end that
    // stops the wait.
    ASSERT_TRUE(Until([&] { return done; }));
    EXPECT_TRUE(b.Servers().empty());
    // The search must already count as over when onSearchDone is raised, or no later than that
    // frame's end.
    EXPECT_FALSE(b.Searching());
}

}  // namespace
}  // namespace kx::test
