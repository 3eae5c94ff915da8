#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "CarGame.h"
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

}  // namespace
}  // namespace kx::test
