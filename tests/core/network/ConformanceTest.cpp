// One suite of cases written against NetworkService and NetworkView, run against every binding
// that reaches a room server: the loopback hub, and ENet to a server on a free loopback port.
#include <algorithm>
#include <cmath>
#include <regex>

#include "core/network/ChatService.h"
#include "core/network/LoopbackHub.h"
#include "net/Wire.h"
#include "tests/core/network/EnetTestServer.h"
#include "tests/core/network/NetTestSupport.h"

namespace kx::test {
namespace {

using net::NetValue;
using net::PropertyTable;
using net::RpcTarget;

/// What a case needs of a binding: connections, the passing of time, the server's clock and a
/// way to cut a client off.
class Backend {
public:
    virtual ~Backend() = default;
    virtual NetBinding Binding() = 0;
    virtual Status SetLatency(double seconds, double jitter) = 0;
    virtual void Advance(double seconds) = 0;
    virtual double ServerTime() const = 0;
    virtual Status Drop(const std::string& name) = 0;
};

class LoopbackBackend final : public Backend {
public:
    NetBinding Binding() override { return LoopbackBinding(hub_); }
    Status SetLatency(double s, double j) override { return hub_->SetLatency(s, j); }
    void Advance(double s) override { hub_->Advance(s); }
    double ServerTime() const override { return hub_->Now(); }
    Status Drop(const std::string& name) override { return hub_->Drop(name); }

private:
    std::shared_ptr<LoopbackHub> hub_ = std::make_shared<LoopbackHub>(net::ServerConfig{}, 7);
};

/// A real server in a thread of this process, reached over UDP on 127.0.0.1. Time is the
/// machine's: a step of the games waits as long as it lasts.
class EnetBackend final : public Backend {
public:
    NetBinding Binding() override { return EnetBinding(net_); }
    Status SetLatency(double s, double j) override { return net_->SetLatency(s, j); }
    void Advance(double s) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(s));
    }
    double ServerTime() const override { return server_.Clock(); }
    Status Drop(const std::string& name) override { return net_->Drop(name); }

private:
    EnetTestServer server_;
    std::shared_ptr<EnetNetwork> net_ =
        std::make_shared<EnetNetwork>("127.0.0.1", server_.Port(), 7);
};

struct BackendParam {
    const char* name;
    std::function<std::unique_ptr<Backend>()> make;
    friend void PrintTo(const BackendParam& p, std::ostream* os) { *os << p.name; }
};

class Conformance : public ::testing::TestWithParam<BackendParam> {
protected:
    static constexpr float kDt = 1.0f / 60.0f;

    void SetUp() override { backend_ = GetParam().make(); }
    void TearDown() override {
        while (!games_.empty()) games_.pop_back();
    }

    Game& Add(const std::string& name) {
        games_.push_back(MakeNetGame(name));
        Game& g = *games_.back();
        g.Get<NetworkService>().UseBinding(backend_->Binding());
        g.Get<ChatService>().UseBinding(backend_->Binding());
        return g;
    }
    static NetworkService& Net(Game& g) { return g.Get<NetworkService>(); }
    static ChatService& Chat(Game& g) { return g.Get<ChatService>(); }

    /// A game chatting as user `name`, subscribed to `channels` (their history heard).
    Game& Chatter(const std::string& name, const std::vector<std::string>& channels,
                  int history = -1) {
        Game& g = Add(name);
        ChatSettings s;
        s.userId = name;
        EXPECT_TRUE(Chat(g).Connect(s).Ok());
        EXPECT_TRUE(StepUntil([&] { return Chat(g).IsConnected(); })) << name;
        if (!channels.empty()) {
            EXPECT_TRUE(Chat(g).Subscribe(channels, history).Ok());
            EXPECT_TRUE(StepUntil([&] {
                for (const auto& c : channels)
                    if (!Chat(g).FindChannel(c)) return false;
                return true;
            })) << name;
        }
        return g;
    }
    /// The lines a client holds of `channel`, as "id:sender:text".
    static std::vector<std::string> Lines(Game& g, const std::string& channel) {
        std::vector<std::string> out;
        if (const ChatChannel* c = Chat(g).FindChannel(channel))
            for (const auto& l : c->lines)
                out.push_back(std::to_string(l.id) + ":" + l.sender + ":" + l.text);
        return out;
    }

    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            backend_->Advance(kDt);
            for (auto& g : games_) g->Tick(kDt);
        }
    }
    /// Step until `done` holds; false after `seconds` of game time.
    bool StepUntil(const std::function<bool()>& done, double seconds = 5) {
        for (int i = 0; i < int(seconds / kDt); ++i) {
            if (done()) return true;
            Step();
        }
        return done();
    }
    void Connect(Game& g, const std::string& appVersion = "1") {
        ConnectSettings s;
        s.nickname = g.InstanceName();
        s.appVersion = appVersion;
        ASSERT_TRUE(Net(g).Connect(s).Ok());
        ASSERT_TRUE(StepUntil([&] { return Net(g).State() != ClientState::Connecting; }));
    }
    /// A connected game in room R (made by the first to come).
    Game& InRoom(const std::string& name, net::RoomOptions options = {}) {
        Game& g = Add(name);
        Connect(g);
        NetworkService& n = Net(g);
        if (games_.size() == 1)
            EXPECT_TRUE(n.CreateRoom("R", options).Ok());
        else
            EXPECT_TRUE(n.JoinRoom("R").Ok());
        EXPECT_TRUE(StepUntil([&] { return n.State() == ClientState::Joined; }))
            << name << " is " << ClientStateName(n.State());
        // Let the others hear of the newcomer.
        Step(2);
        return g;
    }

    /// A Probe that `owner` makes, streaming hp 42 and the name "car7"; null if it failed.
    NetProbe* StreamingProbe(Game& owner) {
        GameObject* obj = Net(owner).Instantiate("Probe", {}, Quat{});
        NetProbe* p = obj ? obj->GetComponent<NetProbe>() : nullptr;
        if (p) p->hp = 42, p->name = "car7";
        return p;
    }

    /// A StreamingProbe of `owner` whose first write `reader` has read; null if it did not come.
    NetProbe* HeardProbe(Game& owner, Game& reader) {
        NetProbe* p = StreamingProbe(owner);
        if (!p) return nullptr;
        const int id = p->Owner().GetComponent<NetworkView>()->ViewId();
        const bool heard = StepUntil([&] {
            const NetProbe* copy = ProbeOf(Net(reader).FindView(id));
            return copy && copy->hp == 42;
        });
        return heard ? p : nullptr;
    }

    std::unique_ptr<Backend> backend_;
    std::vector<std::unique_ptr<Game>> games_;
};

TEST_P(Conformance, CreateJoinAndLeaveWithPlayerNumbersAndReasons) {
    net::RoomOptions two;
    two.maxPlayers = 2;
    Game& a = InRoom("a", two);
    Game& b = InRoom("b");
    for (Game* g : {&a, &b}) {
        ASSERT_EQ(Net(*g).PlayerList().size(), 2u) << g->InstanceName();
        EXPECT_EQ(Net(*g).PlayerList()[0].nickname, "a");
        EXPECT_EQ(Net(*g).PlayerList()[1].actor, 2);
    }
    EXPECT_EQ(Net(a).LocalActor(), 1);
    EXPECT_EQ(Net(b).LocalActor(), 2);

    Game& c = Add("c");
    Connect(c);
    std::vector<std::string> failures;
    auto conn = Net(c).onJoinRoomFailed.Connect([&](net::JoinFailure f, std::string why) {
        failures.push_back(std::string(net::JoinFailureName(f)) + ": " + why);
    });
    ASSERT_TRUE(Net(c).JoinRoom("R").Ok());
    ASSERT_TRUE(StepUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures[0], "RoomFull: room R is full");
    EXPECT_EQ(Net(c).State(), ClientState::ConnectedToMaster);
    ASSERT_TRUE(Net(c).JoinRoom("Elsewhere").Ok());
    ASSERT_TRUE(StepUntil([&] { return failures.size() == 2; }));
    EXPECT_EQ(failures[1].substr(0, 12), "RoomMissing:");

    std::vector<int> leftA;
    int leftB = 0;
    auto c1 = Net(a).onPlayerLeft.Connect([&](NetPlayer p) { leftA.push_back(p.actor); });
    auto c2 = Net(b).onLeftRoom.Connect([&] { ++leftB; });
    ASSERT_TRUE(Net(b).LeaveRoom().Ok());
    ASSERT_TRUE(StepUntil([&] { return leftB == 1 && !leftA.empty(); }));
    EXPECT_EQ(leftA, std::vector<int>{2});
    EXPECT_FALSE(Net(b).InRoom());
    EXPECT_EQ(Net(a).PlayerList().size(), 1u);
}

TEST_P(Conformance, EveryoneIsToldTheNewMasterWhenTheMasterLeaves) {
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    Game& c = InRoom("c");
    EXPECT_TRUE(Net(a).IsMasterClient());
    EXPECT_EQ(Net(c).MasterActor(), 1);
    std::vector<std::string> told;
    auto cb = Net(b).onMasterClientSwitched.Connect(
        [&](NetPlayer p) { told.push_back("b:" + p.nickname); });
    auto cc = Net(c).onMasterClientSwitched.Connect(
        [&](NetPlayer p) { told.push_back("c:" + p.nickname); });
    ASSERT_TRUE(Net(a).LeaveRoom().Ok());
    ASSERT_TRUE(StepUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told, (std::vector<std::string>{"b:b", "c:b"}));
    EXPECT_TRUE(Net(b).IsMasterClient());
    EXPECT_FALSE(Net(c).IsMasterClient());
    // The scene view belongs to the master: the new master writes it now.
    EXPECT_TRUE(Net(b).FindView(1)->IsMine());
    EXPECT_FALSE(Net(c).FindView(1)->IsMine());
}

TEST_P(Conformance, PropertiesReachEveryClientTheSenderIncludedWithTheirTypes) {
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    std::vector<std::string> heard;
    auto ra = Net(a).onRoomPropertiesChanged.Connect(
        [&](PropertyTable t) { heard.push_back("a:" + std::to_string(t.size())); });
    auto rb = Net(b).onRoomPropertiesChanged.Connect(
        [&](PropertyTable t) { heard.push_back("b:" + std::to_string(t.size())); });
    const PropertyTable set = {{"laps", int32_t(3)},
                               {"map", std::string("Otoyol")},
                               {"night", true},
                               {"mode", uint8_t(2)},
                               {"grip", 0.75f},
                               {"seed", 1.0 / 3.0},
                               {"times", std::vector<float>{61.5f, 59.25f}},
                               {"names", std::vector<std::string>{"x", "y"}}};
    ASSERT_TRUE(Net(b).SetRoomProperties(set).Ok());
    ASSERT_TRUE(StepUntil([&] { return heard.size() == 2; }));
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"a:8", "b:8"}));
    for (Game* g : {&a, &b}) EXPECT_EQ(Net(*g).CurrentRoom()->properties, set) << g->InstanceName();

    std::vector<std::string> player;
    auto pa = Net(a).onPlayerPropertiesChanged.Connect([&](NetPlayer p, PropertyTable t) {
        player.push_back(p.nickname + ":" + net::ValueText(t.at("car")));
    });
    ASSERT_TRUE(Net(b).SetLocalPlayerProperties({{"car", int32_t(4)}}).Ok());
    ASSERT_TRUE(StepUntil([&] { return !player.empty(); }));
    EXPECT_EQ(player, std::vector<std::string>{"b:4"});
    EXPECT_EQ(std::get<int32_t>(Net(a).FindPlayer(2)->properties.at("car")), 4);

    // A local change stays here and raises nothing.
    Net(a).SetRoomPropertiesLocally({{"laps", int32_t(9)}});
    Step(10);
    EXPECT_EQ(std::get<int32_t>(Net(a).CurrentRoom()->properties.at("laps")), 9);
    EXPECT_EQ(std::get<int32_t>(Net(b).CurrentRoom()->properties.at("laps")), 3);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_P(Conformance, BufferedRpcsReachALateJoinerInOrderAfterTheObjectTheyName) {
    ASSERT_TRUE(backend_->SetLatency(0.03, 0.02).Ok());
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    GameObject* obj = Net(a).Instantiate("Probe", {1, 2, 3}, Quat{});
    ASSERT_NE(obj, nullptr);
    NetworkView* mine = obj->GetComponent<NetworkView>();
    EXPECT_EQ(mine->ViewId(), 1001);
    EXPECT_TRUE(mine->IsMine());
    ASSERT_TRUE(mine->Rpc("Mark", RpcTarget::AllBuffered, "one").Ok());
    ASSERT_TRUE(mine->Rpc("Hit", RpcTarget::AllBuffered, 10, 1.5f).Ok());
    ASSERT_TRUE(mine->Rpc("Mark", RpcTarget::All, "now").Ok());
    ASSERT_TRUE(mine->Rpc("Feel", RpcTarget::Others, ProbeMood::Angry).Ok());
    // All and AllBuffered run on the sender at once.
    EXPECT_EQ(ProbeOf(mine)->calls, (std::vector<std::string>{"one@1", "hit@1", "now@1"}));
    EXPECT_EQ(ProbeOf(mine)->hp, 85);

    ASSERT_TRUE(StepUntil([&] {
        return ProbeOf(Net(b).FindView(1001)) && ProbeOf(Net(b).FindView(1001))->calls.size() == 4;
    }));
    NetworkView* hers = Net(b).FindView(1001);
    EXPECT_FALSE(hers->IsMine());
    EXPECT_EQ(hers->OwnerNickname(), "a");
    EXPECT_EQ(hers->Owner().Position().y, 2);
    EXPECT_EQ(ProbeOf(hers)->calls, (std::vector<std::string>{"one@1", "hit@1", "now@1", "angry"}));

    Game& c = InRoom("c");
    ASSERT_TRUE(StepUntil([&] { return Net(c).FindView(1001) != nullptr; }));
    Step(30);
    EXPECT_EQ(ProbeOf(Net(c).FindView(1001))->calls, (std::vector<std::string>{"one@1", "hit@1"}));
    EXPECT_EQ(ProbeOf(Net(c).FindView(1001))->hp, 85);
}

TEST_P(Conformance, ALeaversObjectsAndBufferedCallsGoWithIt) {
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    GameObject* obj = Net(b).Instantiate("Probe", {}, Quat{});
    ASSERT_NE(obj, nullptr);
    ASSERT_TRUE(Net(b).FindView(1)->Rpc("Mark", RpcTarget::AllBuffered, "b was here").Ok());
    ASSERT_TRUE(StepUntil([&] { return Net(a).FindView(2001) != nullptr; }));
    ASSERT_TRUE(Net(b).LeaveRoom().Ok());
    ASSERT_TRUE(StepUntil([&] { return Net(a).FindView(2001) == nullptr; }));
    Game& c = InRoom("c");
    Step(10);
    EXPECT_EQ(Net(c).FindView(2001), nullptr);
    EXPECT_TRUE(ProbeOf(Net(c).FindView(1))->calls.empty());
}

TEST_P(Conformance, AForgedSenderIsIgnored) {
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    // b claims to be the master (player 1) in the call it sends.
    Net(b).SendRaw(net::RpcCall{1, "Mark", RpcTarget::All, {std::string("forged")}, 1});
    // ... creates an object in a's id range, and sets a's properties.
    Net(b).SendRaw(net::Instantiation{1005, "Probe", {}, {}, 1});
    Net(b).SendRaw(net::SetProperties{1, {{"score", int32_t(1000)}}});
    NetProbe* manager = ProbeOf(Net(a).FindView(1));
    ASSERT_TRUE(StepUntil([&] { return !manager->calls.empty(); }));
    Step(10);
    EXPECT_EQ(manager->calls, std::vector<std::string>{"forged@2"});
    EXPECT_EQ(Net(a).FindView(1005), nullptr);
    EXPECT_TRUE(Net(a).FindPlayer(1)->properties.empty());
    EXPECT_TRUE(b.Logs().Contains(
        "network: the server refused: set properties: player 1 is not you (you are 2)"));
}

TEST_P(Conformance, StreamsCarryTheWrittenTypesAndAMisreadIsAnErrorOfThatStream) {
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    NetProbe* src = StreamingProbe(a);
    ASSERT_NE(src, nullptr);
    src->where = {1.5f, -2, 3};
    ASSERT_TRUE(StepUntil([&] {
        return ProbeOf(Net(b).FindView(1001)) && ProbeOf(Net(b).FindView(1001))->hp == 42;
    }));
    NetProbe* copy = ProbeOf(Net(b).FindView(1001));
    EXPECT_EQ(copy->where.x, 1.5f);
    EXPECT_EQ(copy->lastStreamName, "car7");
    EXPECT_EQ(Net(b).FindView(1001)->StreamError(), "");

    struct Case {
        int readAs;
        const char* error;
    };
    const Case cases[] = {
        {1, "value 1 is a int32, read as float"},
        {2, "the owner wrote 5 values and 4 were read"},
        {3, "read value 6 as float, but the owner wrote only 5"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.readAs);
        copy->readAs = k.readAs;
        ASSERT_TRUE(StepUntil([&] { return Net(b).FindView(1001)->StreamError() == k.error; }))
            << Net(b).FindView(1001)->StreamError();
    }
    EXPECT_TRUE(
        b.Logs().Contains("state stream of view 1001 (Probe): value 1 is a int32, read as float"));
}

// Streams travel as deltas of a keyframe, yet every reader reads the whole set: one who joins
// late (with no keyframe yet) within a moment, and a scene view's readers after its writer
// changes with the master.
TEST_P(Conformance, StreamsReadWholeForLateJoinersAndAfterTheMasterChanges) {
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    NetProbe* src = StreamingProbe(a);
    ASSERT_NE(src, nullptr);
    ProbeOf(Net(a).FindView(1))->hp = 5;
    Step(90);                // a keyframe, then deltas that say nothing changed
    src->where = {0, 0, 9};  // one value of five changes
    ASSERT_TRUE(StepUntil([&] { return ProbeOf(Net(b).FindView(1001))->where.z == 9; }));
    EXPECT_EQ(ProbeOf(Net(b).FindView(1001))->hp, 42);
    EXPECT_EQ(ProbeOf(Net(b).FindView(1001))->lastStreamName, "car7");

    Game& c = InRoom("c");
    ASSERT_TRUE(StepUntil(
        [&] {
            NetProbe* p = ProbeOf(Net(c).FindView(1001));
            return p && p->hp == 42 && p->where.z == 9 && p->lastStreamName == "car7";
        },
        0.25))
        << "a keyframe follows a newcomer's arrival, not the next one due";
    EXPECT_TRUE(StepUntil([&] { return ProbeOf(Net(c).FindView(1))->hp == 5; }, 0.5));

    // The master leaves; the new one writes the scene view from its own first packet on.
    ASSERT_TRUE(Net(a).LeaveRoom().Ok());
    ASSERT_TRUE(StepUntil([&] { return Net(c).MasterActor() == 2 && Net(b).IsMasterClient(); }));
    ProbeOf(Net(b).FindView(1))->hp = 7;
    EXPECT_TRUE(StepUntil([&] { return ProbeOf(Net(c).FindView(1))->hp == 7; }, 1));
    EXPECT_EQ(Net(c).FindView(1)->StreamError(), "");

    // Values that are not a stream packet are an error of that stream, and change nothing.
    Net(b).SendRaw(net::StateUpdate{1, {int32_t(1)}, 0});
    EXPECT_TRUE(StepUntil([&] {
        return c.Logs().Contains(
            "state stream of view 1 (Manager): stream packet: chunk 1 is a int32, expected byte[]");
    }));
    EXPECT_EQ(ProbeOf(Net(c).FindView(1))->hp, 7);
}

/// How many of `g`'s log lines start with `prefix`.
size_t LinesStarting(Game& g, const std::string& prefix) {
    const auto& lines = g.Logs().Lines();
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The server refuses a write over its limit every time; the owner refuses it first, as its
// stream's error (logged once), sends nothing for it, and goes on when a write fits again.
TEST_P(Conformance, AWriteOverTheServersLimitStaysHereUntilOneFitsAgain) {
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    NetProbe* src = HeardProbe(a, b);
    ASSERT_NE(src, nullptr);
    src->name = std::string(5000, 'x');
    ASSERT_TRUE(StepUntil([&] { return !Net(a).FindView(1001)->StreamError().empty(); }));
    // A delta or a keyframe, by where the write falls in the keyframe cycle.
    const std::string error = Net(a).FindView(1001)->StreamError();
    EXPECT_TRUE(std::regex_match(
        error,
        std::regex("state stream: a write of 50[0-9][0-9] bytes, the server takes at most 4096")))
        << error;
    Step(40);  // several writes
    EXPECT_EQ(LinesStarting(a, "state stream of view 1001 (Probe): state stream: a write of "), 1u);
    EXPECT_EQ(LinesStarting(a, "network: the server refused"), 0u);
    EXPECT_EQ(ProbeOf(Net(b).FindView(1001))->lastStreamName, "car7");

    src->name = "car8";
    ASSERT_TRUE(
        StepUntil([&] { return ProbeOf(Net(b).FindView(1001))->lastStreamName == "car8"; }));
    EXPECT_EQ(Net(a).FindView(1001)->StreamError(), "");
    EXPECT_EQ(Net(b).FindView(1001)->StreamError(), "");
}

// Arguments of one call: up to the server's limit they go, one byte over it they are refused
// before the call runs here or anything is sent.
TEST_P(Conformance, AnRpcOverTheServersLimitIsRefusedBeforeItIsSent) {
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    NetworkView* view = Net(a).FindView(1);
    // A string counts its bytes and 4.
    const Status over = view->Rpc("Mark", RpcTarget::All, std::string(net::kMaxArgsBytes - 3, 'o'));
    EXPECT_EQ(
        over.error,
        "RPC Mark on view 1 (Manager): arguments of 4097 bytes, the server takes at most 4096");
    const std::string fits(net::kMaxArgsBytes - 4, 'f');
    ASSERT_TRUE(view->Rpc("Mark", RpcTarget::All, fits).Ok());
    ASSERT_TRUE(StepUntil([&] { return !ProbeOf(Net(b).FindView(1))->calls.empty(); }));
    Step(10);
    EXPECT_EQ(ProbeOf(Net(b).FindView(1))->calls, std::vector<std::string>{fits + "@1"});
    EXPECT_EQ(ProbeOf(view)->calls, std::vector<std::string>{fits + "@1"});
    EXPECT_EQ(LinesStarting(a, "network: the server refused"), 0u);
}

TEST_P(Conformance, NetworkTimeFollowsTheServersClock) {
    ASSERT_TRUE(backend_->SetLatency(0.04, 0.01).Ok());
    Game& a = InRoom("a");
    Step(60);  // a few seconds of the game's own clock ahead of a later client
    Game& b = InRoom("b");
    Step(120);
    for (int i = 0; i < 60; ++i) {
        Step();
        for (Game* g : {&a, &b})
            ASSERT_NEAR(Net(*g).Time(), backend_->ServerTime(), 0.010) << g->InstanceName();
    }
    EXPECT_GT(Net(b).RoundTripTime(), 0.079);
}

TEST_P(Conformance, AnotherVersionIsRefusedWithAReason) {
    Game& g = Add("old");
    std::vector<DisconnectCause> causes;
    auto c = Net(g).onDisconnected.Connect([&](DisconnectCause d) { causes.push_back(d); });
    Connect(g, "0");
    EXPECT_EQ(causes, std::vector<DisconnectCause>{DisconnectCause::Refused});
    EXPECT_EQ(Net(g).LastDisconnectReason(),
              "the game is version 0 and the server 1: update the game to play online");
}

TEST_P(Conformance, ADroppedClientLeavesTheRoomOnBothSides) {
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    std::vector<std::string> seen;
    auto c1 = Net(b).onLeftRoom.Connect([&] { seen.push_back("b left"); });
    auto c2 = Net(b).onDisconnected.Connect(
        [&](DisconnectCause d) { seen.push_back(std::string("b ") + DisconnectCauseName(d)); });
    std::vector<std::string> left;
    auto c3 = Net(a).onPlayerLeft.Connect([&](NetPlayer p) { left.push_back(p.nickname); });
    ASSERT_TRUE(backend_->Drop("b").Ok());
    EXPECT_FALSE(backend_->Drop("nobody").Ok());
    ASSERT_TRUE(StepUntil([&] { return seen.size() == 2 && left.size() == 1; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"b left", "b ConnectionLost"}));
    EXPECT_EQ(left, std::vector<std::string>{"b"});
    EXPECT_EQ(Net(a).PlayerList().size(), 1u);
}

TEST_P(Conformance, TheMastersSceneLoadReachesTheRoomAndLateJoiners) {
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    EXPECT_FALSE(Net(b).LoadScene("Track").Ok());
    ASSERT_TRUE(Net(a).LoadScene("Track").Ok());
    EXPECT_FALSE(Net(a).LoadScene("Nowhere").Ok());
    ASSERT_TRUE(StepUntil([&] { return b.Scenes().ActiveScene()->Name() == "Track"; }));
    EXPECT_EQ(a.Scenes().ActiveScene()->Name(), "Track");
    // A call to the new scene's view, sent at once, is run after the load on the others.
    ASSERT_TRUE(StepUntil([&] { return Net(a).FindView(1) != nullptr; }));
    ASSERT_TRUE(Net(a).FindView(1)->Rpc("Mark", RpcTarget::AllBuffered, "go").Ok());
    Game& c = InRoom("c");
    ASSERT_TRUE(StepUntil([&] {
        return c.Scenes().ActiveScene()->Name() == "Track" && Net(c).FindView(1) &&
               !ProbeOf(Net(c).FindView(1))->calls.empty();
    }));
    EXPECT_EQ(ProbeOf(Net(c).FindView(1))->calls, std::vector<std::string>{"go@1"});
}

TEST_P(Conformance, TheLobbyListsRoomsAsTheyChange) {
    Game& l = Add("l");
    Connect(l);
    ASSERT_TRUE(Net(l).JoinLobby().Ok());
    ASSERT_TRUE(StepUntil([&] { return Net(l).InLobby(); }));
    net::RoomOptions o;
    o.maxPlayers = 6;
    o.lobbyProperties = {"mode"};
    o.initialProperties = {{"mode", int32_t(3)}, {"hidden", true}};
    Game& a = Add("a");
    Connect(a);
    ASSERT_TRUE(Net(a).CreateRoom("Race", o).Ok());
    ASSERT_TRUE(StepUntil([&] { return Net(l).RoomList().size() == 1; }));
    const net::RoomInfo r = Net(l).RoomList()[0];
    EXPECT_EQ(r.name, "Race");
    EXPECT_EQ(r.playerCount, 1);
    EXPECT_EQ(r.maxPlayers, 6);
    EXPECT_EQ(r.properties, (PropertyTable{{"mode", int32_t(3)}}));
    ASSERT_TRUE(Net(a).SetRoomOpen(false).Ok());
    ASSERT_TRUE(StepUntil([&] { return !Net(l).RoomList()[0].open; }));
    ASSERT_TRUE(Net(a).LeaveRoom().Ok());
    ASSERT_TRUE(StepUntil([&] { return Net(l).RoomList().empty(); }));
}

TEST_P(Conformance, ChatKeepsTheLastLinesOfAChannelForALateSubscriber) {
    Game& ann = Chatter("ann", {"lobby"});
    // Within the publishing rate: 20 lines a second here, a burst of 20 to draw on.
    for (int i = 1; i <= 25; ++i) {
        ASSERT_TRUE(Chat(ann).Publish("lobby", "m" + std::to_string(i)).Ok());
        Step(3);
    }
    ASSERT_TRUE(StepUntil([&] { return Lines(ann, "lobby").size() == 25; }));

    // The server keeps 20 by default: the late subscriber hears lines 6..25, oldest first.
    Game& bob = Chatter("bob", {"lobby"});
    std::vector<std::string> want;
    for (int i = 6; i <= 25; ++i) want.push_back(std::to_string(i) + ":ann:m" + std::to_string(i));
    EXPECT_EQ(Lines(bob, "lobby"), want);
    // One asking for three hears the last three; a channel with no lines sends none.
    Game& cid = Chatter("cid", {"lobby", "empty"}, 3);
    EXPECT_EQ(Lines(cid, "lobby"), std::vector<std::string>(want.end() - 3, want.end()));
    EXPECT_TRUE(Chat(cid).FindChannel("empty")->lines.empty());
}

TEST_P(Conformance, ChatLinesReachEverySubscriberInOneOrderAndNoOneElse) {
    ASSERT_TRUE(backend_->SetLatency(0.01, 0.02).Ok());
    Game& ann = Chatter("ann", {"race"});
    Game& bob = Chatter("bob", {"race"});
    Game& out = Chatter("out", {"other"});
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(Chat(ann).Publish("race", "a" + std::to_string(i)).Ok());
        ASSERT_TRUE(Chat(bob).Publish("race", "b" + std::to_string(i)).Ok());
        Step();
    }
    ASSERT_TRUE(StepUntil(
        [&] { return Lines(ann, "race").size() == 16 && Lines(bob, "race").size() == 16; }));
    EXPECT_EQ(Lines(ann, "race"), Lines(bob, "race"));
    // Ids count up with no gap, each sender's lines in the order sent, each stamped.
    std::vector<std::string> fromAnn;
    const ChatChannel& race = *Chat(bob).FindChannel("race");
    for (size_t i = 0; i < race.lines.size(); ++i) {
        EXPECT_EQ(race.lines[i].id, int32_t(i + 1));
        EXPECT_EQ(race.lines[i].text[0] == 'a' ? "ann" : "bob", race.lines[i].sender);
        if (race.lines[i].sender == "ann") fromAnn.push_back(race.lines[i].text);
    }
    EXPECT_EQ(fromAnn, (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"}));
    EXPECT_TRUE(Lines(out, "other").empty());
    EXPECT_EQ(Chat(out).FindChannel("race"), nullptr);

    // Once unsubscribed, bob hears no more, and may not publish there.
    ASSERT_TRUE(Chat(bob).Unsubscribe({"race"}).Ok());
    ASSERT_TRUE(StepUntil([&] { return !Chat(bob).FindChannel("race"); }));
    EXPECT_FALSE(Chat(bob).Publish("race", "late").Ok());
    Chat(bob).SendRaw(net::ChatPublish{"race", "sneaked"});
    ASSERT_TRUE(StepUntil([&] { return !Chat(bob).LastRefusal().empty(); }));
    EXPECT_EQ(Chat(bob).LastRefusal(), "publish: not subscribed to channel 'race'");
    ASSERT_TRUE(Chat(ann).Publish("race", "after").Ok());
    ASSERT_TRUE(StepUntil([&] { return Lines(ann, "race").size() == 17; }));
    EXPECT_EQ(Lines(ann, "race").back(), "17:ann:after");
}

TEST_P(Conformance, ChatTellsTheOthersWhoComesLeavesOrIsCutOff) {
    Game& ann = Chatter("ann", {"room"});
    std::vector<std::string> heard;
    ScopedConnection joined = Chat(ann).onUserSubscribed.Connect(
        [&](std::string channel, std::string user) { heard.push_back(channel + "+" + user); });
    ScopedConnection left = Chat(ann).onUserUnsubscribed.Connect(
        [&](std::string channel, std::string user) { heard.push_back(channel + "-" + user); });
    Game& bob = Chatter("bob", {"room"});
    EXPECT_EQ(Chat(bob).FindChannel("room")->users, (std::set<std::string>{"ann", "bob"}));
    Chatter("cid", {"room"});
    ASSERT_TRUE(StepUntil([&] { return heard.size() == 2; }));
    ASSERT_TRUE(StepUntil([&] { return Chat(bob).FindChannel("room")->users.size() == 3; }));

    ASSERT_TRUE(Chat(bob).Unsubscribe({"room"}).Ok());
    ASSERT_TRUE(StepUntil([&] { return heard.size() == 3; }));
    ASSERT_TRUE(backend_->Drop("cid").Ok());
    ASSERT_TRUE(StepUntil([&] { return heard.size() == 4; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"room+bob", "room+cid", "room-bob", "room-cid"}));
    EXPECT_EQ(Chat(ann).FindChannel("room")->users, (std::set<std::string>{"ann"}));
}

TEST_P(Conformance, ChatRefusesWhatIsOverItsBoundsWithAReason) {
    Game& ann = Chatter("ann", {"lobby"});
    struct Case {
        net::ClientMessage message;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {net::ChatPublish{"lobby", std::string(501, 'x')},
         "publish: a line of 501 bytes, at most 500"},
        {net::ChatSubscribe{{std::string(65, 'c')}, -1},
         "subscribe: a channel name of 65 bytes, at most 64"},
        {net::ChatSubscribe{{""}, -1}, "subscribe: a channel name is empty"},
        {net::ChatSubscribe{{"a\nb"}, -1},
         "subscribe: a channel name 'a\nb' holds a control character"},
        {net::ChatSubscribe{{"x"}, 21},
         "subscribe: a history of 21 lines, the server keeps -1 (all) or 0..20"},
        {net::ChatConnect{"kxdrive", "1", "again"}, "chat connect: already connected as ann"},
    };
    for (const Case& c : cases) {
        Chat(ann).SendRaw(c.message);
        ASSERT_TRUE(StepUntil([&] { return Chat(ann).LastRefusal() == c.reason; }))
            << "wanted: " << c.reason << "\nlast: " << Chat(ann).LastRefusal();
    }
    // Too many channels at once: none of the request is taken.
    std::vector<std::string> many;
    for (int i = 0; i < 32; ++i) many.push_back("c" + std::to_string(i));
    ASSERT_TRUE(Chat(ann).Subscribe(many).Ok());
    ASSERT_TRUE(StepUntil(
        [&] { return Chat(ann).LastRefusal() == "subscribe: at most 32 channels at once"; }));
    Step(3);
    EXPECT_EQ(Chat(ann).FindChannel("c0"), nullptr);
    EXPECT_EQ(Chat(ann).State(), ChatState::Connected);
    // The client checks the same bounds before it sends.
    EXPECT_FALSE(Chat(ann).Publish("lobby", std::string(501, 'x')).Ok());
    EXPECT_FALSE(Chat(ann).Subscribe({std::string(65, 'c')}).Ok());
}

TEST_P(Conformance, ChatPublishingFasterThanTheRateIsRefusedAndTheRestGetsThrough) {
    Game& ann = Chatter("ann", {"lobby"});
    Step(6);  // the subscription took one of the burst: a tenth of a second gives it back
    int refused = 0;
    auto conn = Chat(ann).onRefused.Connect([&](std::string) { ++refused; });
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(Chat(ann).Publish("lobby", "spam").Ok());
    ASSERT_TRUE(StepUntil([&] { return Lines(ann, "lobby").size() + size_t(refused) == 30; }));
    // A burst of 20, and a few more as the bucket refills while the lines arrive.
    EXPECT_GE(Lines(ann, "lobby").size(), 20u);
    EXPECT_LE(Lines(ann, "lobby").size(), 22u);
    EXPECT_EQ(Chat(ann).LastRefusal(), "publish: more than 10 lines a second");
}

TEST_P(Conformance, ChatTellsOfItsDisconnectionWithTheCause) {
    Game& ann = Chatter("ann", {"lobby"});
    Game& bob = Chatter("bob", {"lobby"});
    std::vector<DisconnectCause> causes;
    auto conn = Chat(bob).onDisconnected.Connect([&](DisconnectCause c) { causes.push_back(c); });
    ASSERT_TRUE(backend_->Drop("bob").Ok());
    ASSERT_TRUE(StepUntil([&] { return !causes.empty(); }));
    EXPECT_EQ(causes[0], DisconnectCause::ConnectionLost);
    EXPECT_EQ(Chat(bob).FindChannel("lobby"), nullptr);
    // The user id is free again once the server has let go, and the channel goes on.
    ChatSettings again;
    again.userId = "bob";
    ASSERT_TRUE(StepUntil([&] {
        if (Chat(bob).State() == ChatState::Disconnected) {
            EXPECT_TRUE(Chat(bob).Connect(again).Ok());
        }
        return Chat(bob).IsConnected();
    }));
    ASSERT_TRUE(Chat(ann).Publish("lobby", "still here").Ok());
    ASSERT_TRUE(StepUntil([&] { return Lines(ann, "lobby").size() == 1; }));

    Chat(ann).Disconnect();
    EXPECT_EQ(Chat(ann).LastDisconnectCause(), DisconnectCause::ClientQuit);
    EXPECT_EQ(Chat(ann).State(), ChatState::Disconnected);

    // A second user of the same id and another version are both refused with a reason.
    Game& twin = Add("twin");
    ChatSettings same;
    same.userId = "bob";
    ASSERT_TRUE(Chat(twin).Connect(same).Ok());
    ASSERT_TRUE(StepUntil([&] { return Chat(twin).State() == ChatState::Disconnected; }));
    EXPECT_EQ(Chat(twin).LastDisconnectCause(), DisconnectCause::Refused);
    EXPECT_EQ(Chat(twin).LastDisconnectReason(), "user id bob is already connected");
    ChatSettings old;
    old.userId = "old";
    old.appVersion = "0";
    ASSERT_TRUE(Chat(twin).Connect(old).Ok());
    ASSERT_TRUE(StepUntil([&] { return Chat(twin).State() == ChatState::Disconnected; }));
    EXPECT_EQ(Chat(twin).LastDisconnectReason(),
              "version 0 cannot chat here: the server is on 1; update the game");
}

// Cases that need many seconds of game time: on the loopback hub only, where time is the games'.
using LoopbackConformance = Conformance;

// A scene view stays with the scene when its reader goes from one room to another, and the
// writer there may have the old writer's actor number: the stream starts afresh in the new
// room, rather than dropping the new writer's packets as older than the old one's.
TEST_P(LoopbackConformance, ASceneViewsStreamStartsAfreshInTheNextRoom) {
    Game& a = Add("a");
    Game& b = Add("b");
    Connect(a);
    Connect(b);
    ASSERT_TRUE(Net(a).CreateRoom("R1", {}).Ok());
    ASSERT_TRUE(StepUntil([&] { return Net(a).InRoom(); }));
    ASSERT_TRUE(Net(b).JoinRoom("R1").Ok());
    ASSERT_TRUE(StepUntil([&] { return Net(b).InRoom(); }));
    // A fast writer's numbers run ahead of the network time's tenths.
    ASSERT_TRUE(Net(a).SetSerializationRate(100).Ok());
    ProbeOf(Net(a).FindView(1))->hp = 5;
    ASSERT_TRUE(StepUntil([&] { return ProbeOf(Net(b).FindView(1))->hp == 5; }));
    Step(180);
    ASSERT_TRUE(Net(b).LeaveRoom().Ok());
    ASSERT_TRUE(StepUntil([&] { return !Net(b).InRoom(); }));

    Game& c = Add("c");
    Connect(c);
    ASSERT_TRUE(Net(c).CreateRoom("R2", {}).Ok());
    ASSERT_TRUE(StepUntil([&] { return Net(c).InRoom(); }));
    ASSERT_EQ(Net(c).LocalActor(), Net(a).LocalActor());
    ProbeOf(Net(c).FindView(1))->hp = 9;
    ASSERT_TRUE(Net(b).JoinRoom("R2").Ok());
    ASSERT_TRUE(StepUntil([&] { return Net(b).InRoom(); }));
    EXPECT_TRUE(StepUntil([&] { return ProbeOf(Net(b).FindView(1))->hp == 9; }, 1))
        << "hp " << ProbeOf(Net(b).FindView(1))->hp;
    EXPECT_EQ(Net(b).FindView(1)->StreamError(), "");
}

// A write the wire cannot carry is the owner's stream error until a write goes out again.
TEST_P(LoopbackConformance, AWriteTheWireRefusesIsTheOwnersErrorUntilTheNextGoesOut) {
    Game& a = InRoom("a");
    Game& b = InRoom("b");
    NetProbe* src = HeardProbe(a, b);
    ASSERT_NE(src, nullptr);
    src->name = std::string(net::kMaxStringBytes + 1, 'x');
    const std::string error = "state stream: value 5 is a string of 16385, at most 16384";
    ASSERT_TRUE(StepUntil([&] { return Net(a).FindView(1001)->StreamError() == error; }));
    EXPECT_TRUE(a.Logs().Contains("state stream of view 1001 (Probe): " + error));
    src->name = "car8";
    ASSERT_TRUE(
        StepUntil([&] { return ProbeOf(Net(b).FindView(1001))->lastStreamName == "car8"; }));
    EXPECT_EQ(Net(a).FindView(1001)->StreamError(), "");
}

INSTANTIATE_TEST_SUITE_P(Loopback, LoopbackConformance,
                         ::testing::Values(BackendParam{
                             "loopback",
                             [] { return std::unique_ptr<Backend>(new LoopbackBackend()); }}),
                         [](const auto& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Bindings, Conformance,
    ::testing::Values(
        BackendParam{"loopback", [] { return std::unique_ptr<Backend>(new LoopbackBackend()); }},
        BackendParam{"enet", [] { return std::unique_ptr<Backend>(new EnetBackend()); }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kx::test
