#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

#include "CarGame.h"
#include "core/network/LoopbackHub.h"
#include "core/network/NetworkService.h"
#include "core/network/NetworkTypes.h"
#include "vehicle/CarNetworkSync.h"

namespace kx::test {
namespace {

CarNetState Sample() {
    CarNetState s;
    s.position = {12.5f, 0.8f, -40.25f};
    s.rotation = Quat::Euler(0, 35, 0);
    s.velocity = {1, 0.25f, 9};
    s.angularVelocity = {0, 0.5f, 0};
    s.input = {.throttle = 0.75f, .steer = -0.5f, .brake = 0, .handbrake = 1, .nitrous = true};
    s.lowBeamOn = true;
    s.hornON = true;
    s.hoodOpen = true;
    s.trunkOpen = true;
    return s;
}

TEST(CarNetworkSync, StateRoundTripsAndTheFlagsComeLastInOrder) {
    std::vector<uint8_t> bytes;
    const CarNetState s = Sample();
    CarNetworkSync::Encode(s, bytes);
    ASSERT_EQ(bytes.size(), CarNetworkSync::kStateSize);
    EXPECT_EQ(bytes[0], CarNetworkSync::kVersion);
    // hornON, windowsOpen, doorsOpen, hoodOpen, trunkOpen close the state.
    const std::vector<uint8_t> tail(bytes.end() - 5, bytes.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{1, 0, 0, 1, 1}));

    CarNetState back;
    std::string err;
    ASSERT_TRUE(CarNetworkSync::Decode(bytes, back, err)) << err;
    EXPECT_EQ(back.position, s.position);
    EXPECT_NEAR(back.rotation.y, s.rotation.y, 1e-6f);
    EXPECT_NEAR(back.rotation.w, s.rotation.w, 1e-6f);
    EXPECT_EQ(back.velocity, s.velocity);
    EXPECT_EQ(back.angularVelocity, s.angularVelocity);
    EXPECT_EQ(back.input, s.input);
    EXPECT_EQ(back.lowBeamOn, true);
    EXPECT_EQ(back.highBeamOn, false);
    EXPECT_EQ(back.hornON, true);
    EXPECT_EQ(back.windowsOpen, false);
    EXPECT_EQ(back.doorsOpen, false);
    EXPECT_EQ(back.hoodOpen, true);
    EXPECT_EQ(back.trunkOpen, true);
}

TEST(CarNetworkSync, MalformedBuffersAreRefusedWithWhatAndWhere) {
    std::vector<uint8_t> good;
    CarNetworkSync::Encode(Sample(), good);
    auto with = [&](auto&& edit) {
        std::vector<uint8_t> b = good;
        edit(b);
        return b;
    };
    auto setFloat = [](std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* expect;
    };
    const Case cases[] = {
        {"empty", {}, "empty"},
        {"version only", {CarNetworkSync::kVersion}, "1 bytes, expected 77"},
        {"cut short", with([](auto& b) { b.pop_back(); }), "76 bytes"},
        {"trailing byte", with([](auto& b) { b.push_back(0); }), "78 bytes"},
        {"unknown version", with([](auto& b) { b[0] = 9; }), "version 9"},
        {"bool not 0/1", with([](auto& b) { b.back() = 2; }), "trunkOpen (byte 76)"},
        {"NaN position", with([&](auto& b) { setFloat(b, 5, std::nanf("")); }),
         "position (byte 5)"},
        {"infinite steer", with([&](auto& b) { setFloat(b, 57, INFINITY); }), "steer (byte 57)"},
        {"zero rotation", with([&](auto& b) {
             for (size_t i = 13; i < 29; ++i) b[i] = 0;
         }),
         "rotation"},
    };
    for (const auto& c : cases) {
        CarNetState out;
        out.position = {7, 7, 7};
        std::string err;
        EXPECT_FALSE(CarNetworkSync::Decode(c.bytes, out, err)) << c.what;
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(out.position, (Vec3{7, 7, 7})) << c.what << ": output untouched";
    }
}

// The owner's state, read by a remote copy, moves that copy and sets its lights and flags.
TEST(CarNetworkSync, RemoteCarFollowsTheOwnersState) {
    auto host = MakeCarGame(nullptr, "host");
    auto guest = MakeCarGame(nullptr, "guest");
    ASSERT_TRUE(LoadGround(*host));
    ASSERT_TRUE(LoadGround(*guest));
    CarController* mine = SpawnCar(*host, "Coupe");
    CarController* copy = SpawnCar(*guest, "Coupe", 50, 50);
    ASSERT_TRUE(mine && copy);
    auto* copySync = copy->Owner().GetComponent<CarNetworkSync>();
    copySync->isMine = false;
    RunFor(*host, 0.5f);
    RunFor(*guest, 0.5f);
    mine->SetInput({.throttle = 1.0f});
    mine->highBeamOn = true;
    mine->doorsOpen = true;
    mine->hornON = true;
    RunFor(*host, 2.0f);

    std::vector<uint8_t> bytes;
    mine->Owner().GetComponent<CarNetworkSync>()->WriteState(bytes);
    std::string err;
    ASSERT_TRUE(copySync->ReadState(bytes, err)) << err;
    guest->Tick(kFrame);
    EXPECT_LT(Distance(copy->Owner().Position(), mine->Owner().Position()), 0.5f);
    EXPECT_NEAR(copy->SpeedKmh(), mine->SpeedKmh(), 2.0f);
    EXPECT_TRUE(copy->highBeamOn);
    EXPECT_TRUE(copy->doorsOpen);
    EXPECT_TRUE(copy->hornON);
    EXPECT_FALSE(copy->trunkOpen);
    EXPECT_EQ(copy->Input().throttle, 1.0f);

    // A broken packet changes nothing on the copy.
    const Vec3 before = copy->Owner().Position();
    bytes.resize(20);
    EXPECT_FALSE(copySync->ReadState(bytes, err));
    guest->Tick(kFrame);
    EXPECT_TRUE(copy->doorsOpen);
    EXPECT_GT(Distance(copy->Owner().Position(), before), 0.0f) << "it keeps driving on its own";
}

/// The sync of a Coupe alone on the ground of `game`; null if it could not be made.
CarNetworkSync* LoneCarSync(Game& game) {
    if (!LoadGround(game)) return nullptr;
    CarController* car = SpawnCar(game, "Coupe");
    return car ? car->Owner().GetComponent<CarNetworkSync>() : nullptr;
}

// The stream form of the state: the values of the byte layout, in its order; what a reader
// cannot use is an error of the stream and changes nothing on the copy.
TEST(CarNetworkSync, StreamValuesAreCheckedLikeTheBytes) {
    auto game = MakeCarGame();
    CarNetworkSync* sync = LoneCarSync(*game);
    ASSERT_TRUE(sync);
    StateStream written;
    CarNetworkSync::WriteValues(Sample(), written);
    ASSERT_EQ(written.Count(), CarNetworkSync::kStreamValues);

    struct Case {
        const char* what;
        std::function<void(std::vector<net::NetValue>&)> change;
        const char* error;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"as written", [](auto&) {}, ""},
        {"another version", [](auto& v) { v[0] = uint8_t(2); }, "car state: version 2, expected 1"},
        {"a position that is not a number", [&](auto& v) { v[2] = nan; },
         "car state: position is not a finite number"},
        {"a rotation of no length", [](auto& v) { v[4] = v[5] = v[6] = v[7] = 0.0f; },
         "car state: rotation has no length"},
        {"a float for a flag", [](auto& v) { v[18] = 1.0f; }, "value 19 is a float, read as bool"},
        {"one flag short", [](auto& v) { v.pop_back(); },
         "read value 26 as bool, but the owner wrote only 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<net::NetValue> values = written.Values();
        c.change(values);
        const auto before = sync->Received();
        StateStream read(values, 5.0);
        sync->OnSerializeView(read);
        read.CheckAllRead();
        EXPECT_EQ(read.Error(), c.error);
        if (*c.error) {
            ASSERT_TRUE(before && sync->Received());
            EXPECT_EQ(sync->Received()->position, before->position) << "nothing taken";
            EXPECT_EQ(sync->Received()->rotation, before->rotation);
        } else {
            ASSERT_TRUE(sync->Received());
            EXPECT_EQ(sync->Received()->position, Sample().position);
            EXPECT_TRUE(sync->Received()->trunkOpen);
        }
    }
}

CarNetState At(Vec3 position, Vec3 velocity) {
    CarNetState s;
    s.position = position;
    s.velocity = velocity;
    return s;
}

// A remote copy shows the car between the two states around the render time, along the newest
// one's velocity for a moment after it, then not at all (its physics take over); a jump no
// speed explains is held, then taken at once.
TEST(CarNetworkSync, SamplesInterpolateExtrapolateBrieflyAndHoldAcrossATeleport) {
    auto game = MakeCarGame();
    CarNetworkSync* sync = LoneCarSync(*game);
    ASSERT_TRUE(sync);
    // Ten metres a second along x, a state every 0.1 s, one of them arriving late; then a
    // respawn 100 m away.
    sync->Receive(At({0, 0, 0}, {10, 0, 0}), 1.0);
    sync->Receive(At({2, 0, 0}, {10, 0, 0}), 1.2);
    sync->Receive(At({1, 0, 0}, {10, 0, 0}), 1.1);
    sync->Receive(At({100, 0, 0}, {0, 0, 0}), 1.3);
    struct Case {
        double t;
        std::optional<float> x;
    };
    const Case cases[] = {
        {0.9, 0.0f},   {1.0, 0.0f},   {1.05, 0.5f},
        {1.15, 1.5f},  {1.25, 2.0f},   // between 2 m and the respawn: held
        {1.3, 100.0f}, {1.5, 100.0f},  // standing still there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const auto s = sync->Sample(c.t);
        ASSERT_EQ(s.has_value(), c.x.has_value());
        if (c.x) {
            EXPECT_NEAR(s->position.x, *c.x, 1e-3f);
        }
    }
    // Past the newest state it goes on along the velocity, up to maxExtrapolation.
    sync->Receive(At({101, 0, 0}, {10, 0, 0}), 1.4);
    EXPECT_NEAR(sync->Sample(1.5)->position.x, 102, 1e-3f);
    EXPECT_NEAR(sync->Sample(1.4 + sync->maxExtrapolation - 0.01)->position.x,
                101 + 10 * (sync->maxExtrapolation - 0.01f), 1e-3f);
    EXPECT_FALSE(sync->Sample(1.4 + sync->maxExtrapolation + 0.01));
}

TEST(CarNetworkSync, TimingFieldsOutOfTheirRangeAreALoadError) {
    // A negative margin shows the car ahead of its states, a negative extrapolation never shows
    // it, a negative snap distance takes every state for a teleport.
    struct Case {
        const char* fields;
        const char* expectInError;  // empty: the scene loads
    };
    const Case cases[] = {
        {R"({"interpolationMargin": -0.1})", "interpolationMargin"},
        {R"({"maxExtrapolation": -1})", "maxExtrapolation"},
        {R"({"snapDistance": -5})", "snapDistance"},
        {R"({"interpolationMargin": 0, "maxExtrapolation": 0, "snapDistance": 0})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        auto game = MakeCarGame();
        std::string err;
        const bool ok = game->Scenes().LoadSceneFromJson(
            Json::parse(std::string(R"({"objects":[{"name":"car","components":[)"
                                    R"({"type":"CarNetworkSync","fields":)") +
                        c.fields + "}]}]}"),
            "test.json", 0, "Test", err);
        if (*c.expectInError == 0) {
            EXPECT_TRUE(ok) << err;
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find(std::string("fields/") + c.expectInError), std::string::npos) << err;
    }
}

// Three Games over the loopback hub with latency and jitter: the owner drives a circle and
// streams at 10 Hz; the others' copies move as smoothly as the car itself, close behind it, also
// when one of them drops out; a pause in the states is bridged and a respawn is one jump.
TEST(CarNetworkSync, RemoteCarsMoveSmoothlyAtTenHertzUnderJitter) {
    std::ifstream file(std::string(KX_SOURCE_DIR) + "/data/prefabs/Vehicles/Coupe.json");
    Json prefab = Json::parse(file);
    prefab["components"].push_back({{"type", "NetworkView"}});
    DataWithPrefabs data({{"Test/NetCoupe", prefab.dump()}});
    auto hub = std::make_shared<LoopbackHub>(net::ServerConfig{}, 3);
    ASSERT_TRUE(hub->SetLatency(0.05, 0.06).Ok());
    auto host = MakeCarGame(RegisterNetworkTypes, "host", data.Dir());
    auto guest = MakeCarGame(RegisterNetworkTypes, "guest", data.Dir());
    auto third = MakeCarGame(RegisterNetworkTypes, "third", data.Dir());
    const std::vector<Game*> games = {host.get(), guest.get(), third.get()};
    auto step = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            hub->Advance(kFrame);
            for (Game* g : games) g->Tick(kFrame);
        }
    };
    NetworkService& hostNet = host->Get<NetworkService>();
    for (Game* g : games) {
        ASSERT_TRUE(LoadGround(*g));
        g->Get<NetworkService>().UseBinding(LoopbackBinding(hub));
        ConnectSettings s;
        s.nickname = g->InstanceName();
        ASSERT_TRUE(g->Get<NetworkService>().Connect(s).Ok());
    }
    step(30);
    ASSERT_TRUE(hostNet.CreateRoom("R").Ok());
    step(30);
    for (Game* g : {guest.get(), third.get()})
        ASSERT_TRUE(g->Get<NetworkService>().JoinRoom("R").Ok());
    step(60);
    ASSERT_EQ(hostNet.PlayerList().size(), 3u);

    std::string error;
    GameObject* mine = hostNet.Instantiate("Test/NetCoupe", {0, RestHeight("Coupe") + 0.02f, 0},
                                           Quat::Identity(), &error);
    ASSERT_TRUE(mine) << error;
    CarController* car = mine->GetComponent<CarController>();
    car->SetInput({.throttle = 0.6f, .steer = 0.4f});
    step(100);  // under way, and the copies have states
    const int32_t id = mine->GetComponent<NetworkView>()->ViewId();
    NetworkView* copyView = guest->Get<NetworkService>().FindView(id);
    NetworkView* thirdView = third->Get<NetworkService>().FindView(id);
    ASSERT_TRUE(copyView && thirdView);
    GameObject& copy = copyView->Owner();
    GameObject& thirdCopy = thirdView->Owner();
    ASSERT_FALSE(copyView->IsMine());

    // Halfway the third player's connection dies; the others play on.
    float ownerMax = 0, copyMax = 0, thirdMax = 0, behindMax = 0;
    Vec3 lastOwner = mine->Position(), lastCopy = copy.Position(), lastThird = thirdCopy.Position();
    for (int i = 0; i < 300; ++i) {
        if (i == 150) {
            ASSERT_TRUE(hub->Drop("third").Ok());
        }
        step(1);
        ownerMax = std::max(ownerMax, Distance(mine->Position(), lastOwner));
        copyMax = std::max(copyMax, Distance(copy.Position(), lastCopy));
        if (i < 150) {  // the dropped player's copies go with its room
            thirdMax = std::max(thirdMax, Distance(thirdCopy.Position(), lastThird));
            lastThird = thirdCopy.Position();
        }
        behindMax = std::max(behindMax, Distance(copy.Position(), mine->Position()));
        lastOwner = mine->Position();
        lastCopy = copy.Position();
    }
    const float speed = car->Velocity().Length();
    const double delay = copy.GetComponent<CarNetworkSync>()->RenderDelay();
    ASSERT_GT(speed, 5.0f) << "the car drives";
    ASSERT_EQ(hostNet.PlayerList().size(), 2u);
    // Shown at 10 Hz as received, the copy would stand for four frames and jump the fifth.
    EXPECT_LT(copyMax, ownerMax * 1.2f + 0.02f) << "largest step of the car " << ownerMax;
    EXPECT_LT(thirdMax, ownerMax * 1.2f + 0.02f) << "largest step of the car " << ownerMax;
    EXPECT_LT(behindMax, speed * (delay + 0.05) + 1) << "render delay " << delay;
    // Two legs of latency and jitter, the gap between states (a frame late at worst), a margin.
    EXPECT_LT(delay, 2 * (0.05 + 0.06) + 0.12 + 0.03 + 0.02);
    EXPECT_EQ(copyView->StreamError(), "");

    // A second without states (the owner writes once a second for a moment): the copy goes on
    // along its velocity, then on its own physics with the last input, and the first state after
    // the pause is eased in.
    ASSERT_TRUE(hostNet.SetSerializationRate(1).Ok());
    float outageMax = 0, outageMin = 1e9f;
    for (int i = 0; i < 100; ++i) {
        if (i == 60) {
            ASSERT_TRUE(hostNet.SetSerializationRate(10).Ok());
        }
        step(1);
        outageMax = std::max(outageMax, Distance(copy.Position(), lastCopy));
        outageMin = std::min(outageMin, Distance(copy.Position(), lastCopy));
        lastCopy = copy.Position();
    }
    EXPECT_GT(outageMin, ownerMax * 0.6f) << "it never stands";
    EXPECT_LT(outageMax, ownerMax * 1.6f) << "and takes up the states again without a jump";

    // A respawn 80 m ahead: one jump, no flight across.
    car->Teleport(mine->Position() + Vec3{80, 0, 0}, mine->Rotation());
    int between = 0;
    for (int i = 0; i < 100; ++i) {
        step(1);
        const float jump = Distance(copy.Position(), lastCopy);
        if (jump > ownerMax * 1.2f + 0.02f && jump < 60) ++between;
        lastCopy = copy.Position();
    }
    EXPECT_EQ(between, 0);
    EXPECT_LT(Distance(copy.Position(), mine->Position()), speed * (delay + 0.05) + 1);
}

}  // namespace
}  // namespace kx::test
