// The driving scenes as they ship: each loads, its spawn points stand on open road where a car
// can rest, its edges are out-of-bounds triggers, and the district has what a free drive needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "app/Modules.h"
#include "core/base/JsonFile.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsSystem.h"
#include "vehicle/CarController.h"

namespace kx {
namespace {

// One simulation step: 50 ticks make a second.
constexpr float kFrame = 0.02f;
// The scenes number their points from 0, so SpawnPoint_0 to SpawnPoint_7 are looked up.
constexpr int kSpawnPoints = 8;

struct SceneCase {
    int index;
    const char* name;
};
// GoogleTest finds this by argument type and prints the scene's name for a failing parameter
// instead of its raw bytes.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }
// The index is what the scene manager loads by; the name is what the active scene must then
// report.
const SceneCase kScenes[] = {{1, "ZI3SinglePlayer"}, {2, "Drift"}, {3, "Otoyol"}};

// Boots a game on the shipped data and loads one scene at once. The checks are EXPECT because
// ASSERT returns without a value and cannot be used in a function that returns one. A failed load
// is therefore recorded and the game still handed back.
std::unique_ptr<Game> LoadShipped(int index) {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.modules = GameModules();
    auto g = std::make_unique<Game>(std::move(o));
    EXPECT_TRUE(g->Boot());
    std::string err;
    EXPECT_TRUE(g->Scenes().LoadSceneNow(index, err)) << err;
    return g;
}

void RunFor(Game& g, float seconds) {
    // Adding a half before the cut to int rounds to the nearest tick: 1.5 s is 75 ticks even if
    // the float division comes out just below 75.
    for (int i = 0; i < int(seconds / kFrame + 0.5f); ++i) g.Tick(kFrame);
}

/// The first thing a ray straight down from high above (x, z) meets.
std::optional<PhysicsRayHit> DownAt(Game& g, float x, float z) {
    // From y = 80 the ray reaches down to y = -120. It reports the topmost collider, so a roof or
    // a prop above the road is found before the road.
    return g.Get<PhysicsSystem>().Raycast({x, 80, z}, {0, -1, 0}, 200);
}

class ShippedScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(ShippedScene, LoadsWithItsSpawnPointsOnOpenRoad) {
    auto g = LoadShipped(GetParam().index);
    ASSERT_EQ(g->Scenes().ActiveScene()->Name(), GetParam().name);
    GameObject* root = g->FindObject("SpawnPoints");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(g->FindObject("SpawnPoint"), nullptr) << "the start the scripts use";
    // The scripts' start and point 0 are separate objects, and they have to share one position.
    const Vec3 gap =
        g->FindObject("SpawnPoint")->Position() - g->FindObject("SpawnPoint_0")->Position();
    EXPECT_LT(gap.Length(), 1e-4f) << "spawn point 0 is the start";
    // The test has run no frame since the load, so the physics world is brought up to date by hand
    // before any ray is cast.
    g->Get<PhysicsSystem>().Sync();
    for (int i = 0; i < kSpawnPoints; ++i) {
        const std::string name = "SpawnPoint_" + std::to_string(i);
        GameObject* p = g->FindObject("SpawnPoints/" + name);
        ASSERT_NE(p, nullptr) << name;
        const Vec3 at = p->Position();
        // The points float 0.6 above a road surface that lies at y = 0, checked by the ray below.
        EXPECT_NEAR(at.y, 0.6f, 0.01f) << name;
        // Level and upright: a car put there starts on its wheels.
        EXPECT_NEAR(p->Up().y, 1.0f, 1e-4f) << name;
        const auto hit = DownAt(*g, at.x, at.z);
        ASSERT_TRUE(hit.has_value()) << name << " stands over nothing";
        // Only a surface on layer 10 passes. Anything else above the road at this spot is named by
        // its path in the message.
        EXPECT_EQ(hit->object->Layer(), 10) << name << " stands on " << hit->object->Path();
        EXPECT_NEAR(hit->point.y, 0.0f, 0.01f) << name;
    }
}

// All eight cars stand in the scene at the same time, so points too close together would show up
// as cars pushing each other.
TEST_P(ShippedScene, ACarPutOnEachSpawnPointRestsThere) {
    auto g = LoadShipped(GetParam().index);
    std::vector<CarController*> cars;
    for (int i = 0; i < kSpawnPoints; ++i) {
        GameObject* p = g->FindObject("SpawnPoint_" + std::to_string(i));
        ASSERT_NE(p, nullptr);
        std::string err;
        GameObject* o =
            g->Instantiate("Vehicles/Coupe", p->Position(), p->Rotation(), nullptr, &err);
        ASSERT_NE(o, nullptr) << err;
        cars.push_back(o->GetComponent<CarController>());
    }
    // 75 ticks, time for the cars to drop from 0.6 and come to rest before they are measured.
    RunFor(*g, 1.5f);
    for (int i = 0; i < kSpawnPoints; ++i) {
        const Vec3 start = g->FindObject("SpawnPoint_" + std::to_string(i))->Position();
        const GameObject& car = cars[size_t(i)]->Owner();
        const Vec3 d = car.Position() - start;
        // Only the horizontal distance counts here, since settling onto the wheels changes the
        // height; that has its own limits below.
        EXPECT_LT(std::hypot(d.x, d.z), 0.5f) << "spawn point " << i << " pushed the car away";
        EXPECT_GT(car.Position().y, 0.0f) << i;
        EXPECT_LT(car.Position().y, 1.0f) << i;
        // An up vector with y over 0.99 allows a tilt of about 8 degrees.
        EXPECT_GT(car.Up().y, 0.99f) << i;
        EXPECT_LT(std::fabs(cars[size_t(i)]->SpeedKmh()), 1.0f) << i;
    }
}

TEST_P(ShippedScene, ItsEdgesAreOutOfBoundsTriggersClearOfTheSpawnPoints) {
    auto g = LoadShipped(GetParam().index);
    GameObject* root = g->FindObject("OutOfBounds");
    ASSERT_NE(root, nullptr);
    ASSERT_GE(root->Children().size(), 4u);
    for (const auto& wall : root->Children()) {
        EXPECT_EQ(wall->Tag(), "OutOfBounds") << wall->Name();
        EXPECT_EQ(wall->Layer(), 11) << wall->Name();
        auto* box = wall->GetComponent<BoxCollider>();
        ASSERT_NE(box, nullptr) << wall->Name();
        EXPECT_TRUE(box->isTrigger) << wall->Name();
        for (int i = 0; i < kSpawnPoints; ++i) {
            // In the wall's own space the test is a plain comparison with half the box size on
            // each axis, whichever way the wall is turned. The box is taken as centred on its
            // object.
            const Vec3 local = wall->InverseTransformPoint(
                g->FindObject("SpawnPoint_" + std::to_string(i))->Position());
            // All three axes must be within the half size to be inside; a point exactly on a face
            // counts as outside.
            const bool inside = std::fabs(local.x) < box->size.x / 2 &&
                                std::fabs(local.y) < box->size.y / 2 &&
                                std::fabs(local.z) < box->size.z / 2;
            EXPECT_FALSE(inside) << "spawn point " << i << " is inside " << wall->Name();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ShippedScene, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& p) {
                             // Names each run after its scene, such as Drift. GoogleTest needs
                             // these names unique and made of letters, digits or underscores.
                             return std::string(p.param.name);
                         });

TEST(District, HasBuildingsTheTrafficRootAndAnOpenSquareToDriftIn) {
    auto g = LoadShipped(1);
    // The traffic root is part of the district; the gameplay manager may take it away once it
    // runs (a room has no traffic), so the file is what holds it.
    Json scene;
    std::string err;
    ASSERT_TRUE(
        ReadJsonFile(std::string(KX_SOURCE_DIR) + "/data/scenes/ZI3SinglePlayer.json", scene, err))
        << err;
    bool traffic = false;
    // An entry without a name reads as an empty string and does not match. Only the entries
    // directly in the objects list are looked at.
    for (const Json& o : scene["objects"]) traffic |= o.value("name", "") == "TrafficSystem";
    EXPECT_TRUE(traffic);
    int buildings = 0;
    for (BoxCollider* c : g->FindObjectsOfType<BoxCollider>()) {
        if (c->Owner().Tag() != "Building") continue;
        ++buildings;
        // A building has to be solid as well as tagged: on layer 12 and not a trigger, which a car
        // would pass through.
        EXPECT_EQ(c->Owner().Layer(), 12) << c->Owner().Path();
        EXPECT_FALSE(c->isTrigger) << c->Owner().Path();
    }
    EXPECT_GT(buildings, 50) << "a district, not a car park";

    // At least 80 m x 80 m of flat paving with nothing standing on it, round the square's middle.
    GameObject* square = g->FindObject("DriftSquare/DriftSquare_Paving");
    ASSERT_NE(square, nullptr);
    const Vec3 c = square->Position();
    // Again no frame has run, so the rays need this sync.
    g->Get<PhysicsSystem>().Sync();
    // Steps of 2.5 are exact in a float, so both ends are reached: 33 positions a side, 1089 rays.
    // The first bad one ends the test, since the checks inside are ASSERT.
    for (float dx = -40; dx <= 40; dx += 2.5f) {
        for (float dz = -40; dz <= 40; dz += 2.5f) {
            const auto hit = DownAt(*g, c.x + dx, c.z + dz);
            ASSERT_TRUE(hit.has_value());
            ASSERT_EQ(hit->object->Layer(), 10)
                << hit->object->Path() << " stands in the square at " << dx << ", " << dz;
            ASSERT_NEAR(hit->point.y, 0.0f, 0.01f) << dx << ", " << dz;
        }
    }
}

TEST(District, ACarDrivesUpARamp) {
    auto g = LoadShipped(1);
    GameObject* ramp = g->FindObject("Ramps/Ramp_StuntBig");
    ASSERT_NE(ramp, nullptr);
    // The wedge rises along its forward axis; start 12 m before its low edge.
    const Vec3 forward = ramp->Forward();
    // The ramp's world scale is read as its size, with z along the slope and y as the rise.
    const float length = ramp->LossyScale().z, height = ramp->LossyScale().y;
    // The position is the middle of the ramp, so half its length leads to the low edge. A ramp 10
    // m long would put the start 17 m behind its middle.
    const Vec3 start = ramp->Position() - forward * (length / 2 + 12);
    std::string err;
    GameObject* o =
        g->Instantiate("Vehicles/Coupe", {start.x, 0.6f, start.z}, ramp->Rotation(), nullptr, &err);
    ASSERT_NE(o, nullptr) << err;
    auto* car = o->GetComponent<CarController>();
    // Lets the car drop from 0.6 and settle before the throttle opens, so the drop is not part of
    // the measured climb.
    RunFor(*g, 0.5f);
    CarInput in;
    in.throttle = 1;
    car->SetInput(in);
    float highest = 0;
    // At most 200 ticks, or 4 s, and it stops as soon as the car is as high as the ramp, before a
    // jump or landing could matter.
    for (int i = 0; i < 200 && highest < height; ++i) {
        g->Tick(kFrame);
        highest = std::max(highest, o->Position().y);
    }
    EXPECT_GT(highest, height * 0.8f) << "the car climbs the slope instead of stopping at it";
}

}  // namespace
}  // namespace kx
