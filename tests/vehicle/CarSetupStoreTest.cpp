#include <gtest/gtest.h>

#include <cmath>

#include "CarGame.h"
#include "vehicle/CarSetupStore.h"

namespace kx::test {
namespace {

/// Angle in degrees between a wheel model's axle (its x axis) and the car's, seen from the front.
float ModelCamberDeg(const CarController& car, int wheel) {
    const GameObject* model = car.Wheel(wheel)->wheelModel.Get();
    const Vec3 axle = car.Owner().Rotation().Inverse() * (model->Rotation() * Vec3::Right());
    return std::atan2(axle.y, std::fabs(axle.x)) * 180.0f / 3.14159265f;
}

/// Height of a wheel model's centre in the car's frame.
float ModelHeight(const CarController& car, int wheel) {
    return car.Owner().InverseTransformPoint(car.Wheel(wheel)->wheelModel->Position()).y;
}

struct StoreFixture : ::testing::Test {
    std::unique_ptr<Game> g = MakeCarGame();
    CarController* car = nullptr;
    void SetUp() override {
        ASSERT_TRUE(LoadGround(*g));
        car = SpawnCar(*g, "Coupe");
        ASSERT_TRUE(car);
        RunFor(*g, 1.0f);
    }
    std::string Key(const char* suffix) { return car->Owner().Name() + suffix; }
};

// Stored camber and suspension travel apply, unstored values stay the car's own, and the wheel
// models show the change.
TEST_F(StoreFixture, LoadStoredStatsAppliesStoredValuesAndLeavesTheRestAlone) {
    const CarParams params = CarFile("Coupe");
    const float camberBefore = ModelCamberDeg(*car, 0);
    const float heightBefore = ModelHeight(*car, 0);
    const float rearHeightBefore = ModelHeight(*car, 2);
    EXPECT_NEAR(std::fabs(camberBefore), std::fabs(params.front.wheel.camber), 0.2f);

    g->Prefs().Set<float>(Key("_FrontCamber"), -6.0f);
    g->Prefs().Set<float>(Key("_FrontSuspensionsDistance"), 0.36f);
    car->loadStoredStats();
    RunFor(*g, 1.5f);

    for (int w : {0, 1}) {
        EXPECT_EQ(car->Wheel(w)->setup.camber, -6.0f);
        EXPECT_EQ(car->Sim()->WheelSetupOf(w).suspensionDistance, 0.36f);
    }
    for (int w : {2, 3}) {
        EXPECT_EQ(car->Sim()->WheelSetupOf(w).camber, params.rear.wheel.camber);
        EXPECT_EQ(car->Sim()->WheelSetupOf(w).suspensionDistance,
                  params.rear.wheel.suspensionDistance);
    }
    for (int w = 0; w < 4; ++w) {
        const WheelSetup& axle = w < 2 ? params.front.wheel : params.rear.wheel;
        EXPECT_EQ(car->Sim()->WheelSetupOf(w).spring, axle.spring) << "never stored: not 0";
        EXPECT_EQ(car->Sim()->WheelSetupOf(w).damper, axle.damper);
        EXPECT_EQ(car->Sim()->WheelSetupOf(w).radius, axle.radius);
    }
    EXPECT_NEAR(std::fabs(ModelCamberDeg(*car, 0)), 6.0f, 0.3f);
    EXPECT_GT(std::fabs(ModelCamberDeg(*car, 0) - camberBefore), 4.0f);
    // More travel below the same target position: the front wheels sit lower under the body.
    EXPECT_LT(ModelHeight(*car, 0), heightBefore - 0.02f);
    EXPECT_NEAR(ModelHeight(*car, 2), rearHeightBefore, 0.01f);
}

TEST_F(StoreFixture, SetterWritesTheKeyAndBadValuesAreRefused) {
    std::string err;
    const OperationInfo* set = car->Type().FindOperation("SetWheelSetupValue");
    ASSERT_TRUE(set);
    ASSERT_TRUE(set->Invoke(*g, AccessorSelf(car), {{"RearSuspensionsSpring"}, {"52000"}}, err));
    EXPECT_EQ(g->Prefs().Get<float>(Key("_RearSuspensionsSpring")), 52000.0f);
    RunFor(*g, 0.1f);
    EXPECT_EQ(car->Sim()->WheelSetupOf(3).spring, 52000.0f);
    EXPECT_EQ(car->Sim()->WheelSetupOf(0).spring, CarFile("Coupe").front.wheel.spring);

    // A zero spring cannot carry the car: refused, not stored, nothing changed.
    set->Invoke(*g, AccessorSelf(car), {{"FrontSuspensionsSpring"}, {"0"}}, err);
    EXPECT_FALSE(g->Prefs().HasKey(Key("_FrontSuspensionsSpring")));
    EXPECT_EQ(car->Wheel(0)->setup.spring, CarFile("Coupe").front.wheel.spring);

    // A broken stored value is reported with its key and skipped; the others still apply.
    g->Prefs().Set<float>(Key("_WheelRadius"), -1.0f);
    g->Prefs().Set<float>(Key("_RearCamber"), -2.5f);
    g->Logs().Clear();
    car->loadStoredStats();
    EXPECT_EQ(car->Wheel(2)->setup.camber, -2.5f);
    EXPECT_EQ(car->Wheel(0)->setup.radius, CarFile("Coupe").front.wheel.radius);
    bool reported = false;
    for (const auto& l : g->Logs().Lines())
        reported |= l.find(Key("_WheelRadius")) != std::string::npos;
    EXPECT_TRUE(reported);
}

// A set-up key written as another type (an old build, a hand-edited profile) is not a 0 to apply.
TEST_F(StoreFixture, AStoredValueOfAnotherTypeIsReportedAndTheCarKeepsItsOwn) {
    const float camber = car->Wheel(0)->setup.camber;
    g->Prefs().Set<std::string>(Key("_FrontCamber"), "-6");
    g->Prefs().Set<float>(Key("_RearCamber"), -2.5f);
    g->Logs().Clear();
    car->loadStoredStats();
    EXPECT_EQ(car->Wheel(0)->setup.camber, camber);
    EXPECT_EQ(car->Wheel(2)->setup.camber, -2.5f);
    EXPECT_TRUE(g->Logs().Contains("Profile key \"" + Key("_FrontCamber") +
                                   "\" holds a string, read as float: treated as missing"));
}

TEST(CarSetupStore, SuffixesAreTheStoredKeys) {
    const char* expected[] = {"_FrontCamber",
                              "_RearCamber",
                              "_WheelRadius",
                              "_WheelOffset",
                              "_FrontSuspensionsDistance",
                              "_RearSuspensionsDistance",
                              "_FrontSuspensionsSpring",
                              "_RearSuspensionsSpring",
                              "_FrontSuspensionsDamper",
                              "_RearSuspensionsDamper"};
    ASSERT_EQ(CarSetupStore::Items().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(CarSetupStore::Suffix(CarSetupStore::Items()[i]), expected[i]);
        EXPECT_EQ(CarSetupStore::ItemOf(expected[i] + 1), CarSetupStore::Items()[i]);
    }
    EXPECT_FALSE(CarSetupStore::ItemOf("FrontCambers"));
}

}  // namespace
}  // namespace kx::test
