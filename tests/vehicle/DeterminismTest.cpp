#include <gtest/gtest.h>

#include <cstring>

#include "CarGame.h"

namespace kx::test {
namespace {

/// FNV-1a over the bytes of the car's pose and velocity: equal runs give equal hashes.
uint64_t StateHash(const CarController& car, uint64_t h) {
    auto mix = [&](float v) {
        unsigned char b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
    };
    const Vec3 p = car.Owner().Position();
    const Quat q = car.Owner().Rotation();
    const Vec3 v = car.Velocity();
    for (float f : {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z}) mix(f);
    return h;
}

/// A scripted drive: launch, a handbrake turn, braking; the hash of every step's state.
uint64_t ScriptedDrive(const std::string& gameName) {
    auto g = MakeCarGame({}, gameName);
    if (!LoadGround(*g)) return 0;
    CarController* car = SpawnCar(*g, "Rally");
    if (!car) return 0;
    uint64_t h = 1469598103934665603ull;
    const struct {
        float seconds;
        CarInput input;
    } script[] = {{0.5f, {}},
                  {3.0f, {.throttle = 1}},
                  {1.5f, {.throttle = 0.4f, .steer = 1, .handbrake = 1}},
                  {2.0f, {.brake = 1}}};
    for (const auto& s : script) {
        car->SetInput(s.input);
        for (int i = 0; i < int(s.seconds / kFrame); ++i) {
            g->Tick(kFrame);
            h = StateHash(*car, h);
        }
    }
    return h;
}

TEST(Determinism, AScriptedDriveRepeatsBitForBitAcrossGames) {
    const uint64_t first = ScriptedDrive("a");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(ScriptedDrive("b"), first);
    EXPECT_EQ(ScriptedDrive("a"), first);
}

}  // namespace
}  // namespace kx::test
