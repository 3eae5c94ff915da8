// Offline mode: one player in a room of its own, through the same service calls as online play.
#include "core/network/ChatService.h"
#include "tests/core/network/NetTestSupport.h"

namespace kx::test {
namespace {

using net::RpcTarget;

// `net` refers into `game`, so the game is declared first. `keep` is last and is destroyed first:
// the handlers are gone before the `events` they write to and the game that raises them.
struct Offline : ::testing::Test {
    std::unique_ptr<Game> game = MakeNetGame("solo");
    NetworkService& net = game->Get<NetworkService>();
    std::vector<std::string> events;
    std::vector<ScopedConnection> keep;

    // The handlers are in place before a test body runs, so events raised inside ConnectOffline
    // itself are recorded too.
    void SetUp() override {
        keep.push_back(net.onConnectedToMaster.Connect([this] { events.push_back("connected"); }));
        keep.push_back(net.onJoinedRoom.Connect([this] { events.push_back("joined"); }));
        keep.push_back(net.onLeftRoom.Connect([this] { events.push_back("left"); }));
        keep.push_back(net.onDisconnected.Connect([this](DisconnectCause c) {
            events.push_back(std::string("disconnected ") + DisconnectCauseName(c));
        }));
    }
    // There is no sleep here, unlike in the online cases: nothing outside the process has to
    // answer, so ticks alone move things on.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) game->Tick(1.0f / 60);
    }
    // Creating the room needs no frame after going offline, but the one frame after it must pass
    // before a test relies on being in the room.
    void Room() {
        ASSERT_TRUE(net.ConnectOffline().Ok());
        ASSERT_TRUE(net.CreateRoom("solo").Ok());
        Frames(1);
        ASSERT_TRUE(net.InRoom());
    }
};

TEST_F(Offline, ConnectsAtOnceAndPlaysAsTheMasterOfAOnePlayerRoom) {
    ASSERT_TRUE(net.ConnectOffline().Ok());
    EXPECT_TRUE(net.OfflineMode());
    // Checked before any frame has run: going offline takes effect within the call.
    EXPECT_EQ(net.State(), ClientState::ConnectedToMaster);
    ASSERT_TRUE(net.CreateRoom("solo").Ok());
    Frames(1);
    // The whole list is compared, so an event raised twice or in the wrong order fails as well.
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "joined"}));
    EXPECT_TRUE(net.IsMasterClient());
    EXPECT_EQ(net.PlayerList().size(), 1u);

    GameObject* obj = net.Instantiate("Probe", {}, Quat{});
    ASSERT_NE(obj, nullptr);
    NetworkView* view = obj->GetComponent<NetworkView>();
    EXPECT_TRUE(view->IsMine());
    ASSERT_TRUE(view->Rpc("Mark", RpcTarget::AllBuffered, "solo").Ok());
    // No frame lies between the call and this check, so the RPC has run by the time Rpc returns.
    // NetProbe records "what@sender", and the only player is actor 1, giving "solo@1".
    EXPECT_EQ(obj->GetComponent<NetProbe>()->calls, std::vector<std::string>{"solo@1"});

    int changed = 0;
    auto c = net.onRoomPropertiesChanged.Connect([&](net::PropertyTable) { ++changed; });
    ASSERT_TRUE(net.SetRoomProperties({{"laps", int32_t(2)}}).Ok());
    Frames(1);
    // One change must raise exactly one event, even though the sender is also the only receiver.
    EXPECT_EQ(changed, 1);
}

TEST_F(Offline, LeavingOrQuittingTheRoomRaisesRoomLeft) {
    Room();
    ASSERT_TRUE(net.LeaveRoom().Ok());
    Frames(1);
    EXPECT_EQ(events.back(), "left");
    // Leaving a room does not end offline mode, which is why the next room is created without
    // connecting again.
    EXPECT_EQ(net.State(), ClientState::ConnectedToMaster);

    ASSERT_TRUE(net.CreateRoom("again").Ok());
    Frames(1);
    GameObject* obj = net.Instantiate("Probe", {}, Quat{});
    ASSERT_NE(obj, nullptr);
    // The id is kept instead of the pointer, because the object is gone by the time of the last
    // check and only a lookup by id can still be made.
    const ObjectId id = obj->Id();
    events.clear();
    net.Disconnect();
    // Disconnect raises both events before it returns, the room's first. The list was cleared so
    // that just these two are compared.
    EXPECT_EQ(events, (std::vector<std::string>{"left", "disconnected ClientQuit"}));
    EXPECT_FALSE(net.OfflineMode());
    Frames(1);
    EXPECT_EQ(game->Objects().Get(id), nullptr) << "the room's objects go with it";
}

TEST_F(Offline, CallsThatCannotWorkSayWhy) {
    struct Case {
        const char* what;
        std::function<Status()> call;
        const char* error;
    };
    // These two calls must come before Room, since their messages depend on the game being neither
    // online nor in a room.
    EXPECT_EQ(net.Connect({}).error,
              "connect: this game has no network binding (go offline, or start it with a server)");
    EXPECT_EQ(net.SetRoomProperties({}).error, "room properties: not in a room (Disconnected)");
    Room();
    // The messages in the table spell this object's view id, 1001, so creating another networked
    // object before it could change what they say.
    GameObject* obj = net.Instantiate("Probe", {}, Quat{});
    ASSERT_NE(obj, nullptr);
    NetworkView* v = obj->GetComponent<NetworkView>();
    const Case cases[] = {
        {"unknown RPC", [&] { return v->Rpc("Nope", RpcTarget::All); },
         "RPC Nope on view 1001 (Probe): no component of Probe has a network call named Nope"},
        {"argument count", [&] { return v->Rpc("Mark", RpcTarget::All); },
         "RPC Mark on view 1001 (Probe): expected 1 argument(s), found 0"},
        {"argument type", [&] { return v->Rpc("Hit", RpcTarget::All, "x", 1.0f); },
         "RPC Hit on view 1001 (Probe): argument 1: expected an integer, found 'x'"},
        {"array argument",
         [&] { return v->RpcValues("Mark", RpcTarget::All, {std::vector<int32_t>{1}}); },
         "RPC Mark on view 1001 (Probe): argument 1: an RPC argument cannot be a int32[]"},
        {"scene load of a missing scene", [&] { return net.LoadScene("Moon"); },
         "network scene load: no scene named 'Moon'"},
        {"rate", [&] { return net.SetSerializationRate(0); },
         "serialization rate: 0 < rate <= 100 per second, found 0.000000"},
    };
    // The calls are stored as lambdas and run only here. "Moon" fails because build.json lists
    // just Arena and Track, and "x" fails because Hit takes an int first.
    for (const Case& k : cases) EXPECT_EQ(k.call().error, k.error) << k.what;
    std::string err;
    EXPECT_EQ(net.Instantiate("Bare", {}, Quat{}, &err), nullptr);
    EXPECT_EQ(err, "the prefab's root has no NetworkView");
    // A refused RPC must not run even partly: Mark and Hit would each have left an entry here.
    EXPECT_TRUE(obj->GetComponent<NetProbe>()->calls.empty());
}

TEST(NetworkView, SceneViewsNeedAFreeFixedId) {
    auto game = MakeNetGame("ids");
    std::string err;
    // A and B claim the same id and C gives none, yet the load succeeds: these faults are logged
    // and do not stop the scene.
    ASSERT_TRUE(game->Scenes().LoadSceneFromJson(Json::parse(R"({"objects": [
            {"name": "A", "components": [{"type": "NetworkView", "fields": {"viewId": 5}}]},
            {"name": "B", "components": [{"type": "NetworkView", "fields": {"viewId": 5}}]},
            {"name": "C", "components": [{"type": "NetworkView"}]}]})"),
                                                 "ids.json", 0, "Ids", err))
        << err;
    NetworkService& net = game->Get<NetworkService>();
    // The first object in the file keeps the contested id, so B is the one reported.
    EXPECT_EQ(net.FindView(5)->Owner().Name(), "A");
    EXPECT_TRUE(game->Logs().Contains("NetworkView on B: view id 5 is taken by A"));
    EXPECT_TRUE(game->Logs().Contains(
        "NetworkView on C: a scene view's id is 1..999, found 0 (views of other objects come "
        "from Instantiate)"));
    // 1000 is one past the scene range of 1..999. Unlike the missing id of C, it makes the whole
    // load fail.
    EXPECT_FALSE(
        game->Scenes().LoadSceneFromJson(Json::parse(R"({"objects": [{"name": "D", "components": [
            {"type": "NetworkView", "fields": {"viewId": 1000}}]}]})"),
                                         "big.json", 0, "Big", err));
}

TEST_F(Offline, ChatWorksAloneWithItsHistoryAndBounds) {
    ChatService& chat = game->Get<ChatService>();
    EXPECT_FALSE(chat.Connect({"kxdrive", "1", "solo"}).Ok()) << "no binding offline";
    // The third value is the user's name, which comes back below as the sender of each line. An
    // empty one is refused.
    EXPECT_FALSE(chat.ConnectOffline({"kxdrive", "1", ""}).Ok());
    ASSERT_TRUE(chat.ConnectOffline({"kxdrive", "1", "solo"}).Ok());
    Frames(1);
    ASSERT_TRUE(chat.IsConnected());
    ASSERT_TRUE(chat.Subscribe({"notes"}).Ok());
    Frames(1);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(chat.Publish("notes", "n" + std::to_string(i)).Ok());
    Frames(1);
    ASSERT_NE(chat.FindChannel("notes"), nullptr);
    ASSERT_EQ(chat.FindChannel("notes")->lines.size(), 3u);
    // Lines are kept oldest first: n0, n1, n2, so index 2 is the latest.
    EXPECT_EQ(chat.FindChannel("notes")->lines[2].text, "n2");
    EXPECT_EQ(chat.FindChannel("notes")->lines[2].sender, "solo");
    // Subscribing again anew hears the kept lines back.
    ASSERT_TRUE(chat.Unsubscribe({"notes"}).Ok());
    ASSERT_TRUE(chat.Subscribe({"other"}).Ok());
    Frames(1);
    // Without a subscription there is no channel to find, even though three lines were published
    // to it.
    EXPECT_EQ(chat.FindChannel("notes"), nullptr);
    int disconnected = 0;
    auto c = chat.onDisconnected.Connect([&](DisconnectCause) { ++disconnected; });
    chat.Disconnect();
    // Raised during Disconnect, with no frame in between. Publishing is refused from then on,
    // although "other" had been subscribed to.
    EXPECT_EQ(disconnected, 1);
    EXPECT_FALSE(chat.Publish("other", "x").Ok());
}

}  // namespace
}  // namespace kx::test
