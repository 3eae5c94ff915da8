#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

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

/// A scripted drive in a game of its own, one frame per Step: launch at `throttle`, a handbrake
/// turn (to the right for `steer` 1), braking; the hash of every frame's state.
class ScriptedDrive {
public:
    ScriptedDrive(const std::string& gameName, const std::string& carName = "Rally",
                  float throttle = 1, float steer = 1)
        : game_(MakeCarGame({}, gameName)),
          script_{{0.5f, {}},
                  {3.0f, {.throttle = throttle}},
                  {1.5f, {.throttle = 0.4f * throttle, .steer = steer, .handbrake = 1}},
                  {2.0f, {.brake = 1}}} {
        if (LoadGround(*game_)) car_ = SpawnCar(*game_, carName);
    }
    bool Ready() const { return car_ != nullptr; }
    /// One frame of the script; false once it has run out.
    bool Step() {
        if (!car_ || part_ == std::size(script_)) return false;
        const Part& p = script_[part_];
        if (frame_ == 0) car_->SetInput(p.input);
        game_->Tick(kFrame);
        hash_ = StateHash(*car_, hash_);
        if (++frame_ == int(p.seconds / kFrame)) {
            ++part_;
            frame_ = 0;
        }
        return true;
    }
    uint64_t Hash() const { return car_ ? hash_ : 0; }

private:
    struct Part {
        float seconds;
        CarInput input;
    };
    std::unique_ptr<Game> game_;
    Part script_[4];
    CarController* car_ = nullptr;
    size_t part_ = 0;
    int frame_ = 0;
    uint64_t hash_ = 1469598103934665603ull;
};

uint64_t DriveThrough(const std::string& gameName) {
    ScriptedDrive drive(gameName);
    while (drive.Step()) {
    }
    return drive.Hash();
}

TEST(Determinism, AScriptedDriveRepeatsBitForBitAcrossGames) {
    const uint64_t first = DriveThrough("a");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(DriveThrough("b"), first);
    EXPECT_EQ(DriveThrough("a"), first);
}

TEST(Determinism, TwoGamesTickedInTurnMatchTheSameTwoTickedOneAfterTheOther) {
    // Different cars driven differently: state shared between the games would show.
    auto makePair = [] {
        return std::pair<std::unique_ptr<ScriptedDrive>, std::unique_ptr<ScriptedDrive>>(
            std::make_unique<ScriptedDrive>("a", "Rally", 1.0f, 1.0f),
            std::make_unique<ScriptedDrive>("b", "Muscle", 0.7f, -1.0f));
    };
    auto [a, b] = makePair();
    ASSERT_TRUE(a->Ready() && b->Ready());
    while (a->Step()) {
    }
    while (b->Step()) {
    }
    const uint64_t aAlone = a->Hash(), bAlone = b->Hash();
    ASSERT_NE(aAlone, bAlone);

    auto [c, d] = makePair();
    ASSERT_TRUE(c->Ready() && d->Ready());
    int frames = 0;
    for (bool more = true; more; ++frames) {
        const bool cMore = c->Step();
        const bool dMore = d->Step();
        more = cMore || dMore;
    }
    EXPECT_GT(frames, 300);
    EXPECT_EQ(c->Hash(), aAlone) << "ticking another game in between changed this one";
    EXPECT_EQ(d->Hash(), bAlone);
}

}  // namespace
}  // namespace kx::test
