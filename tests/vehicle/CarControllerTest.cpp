#include <gtest/gtest.h>

#include <cmath>

#include "CarGame.h"
#include "core/audio/Audio.h"
#include "core/input/Input.h"
#include "core/runtime/Operations.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsContacts.h"
#include "core/scenephysics/PhysicsSystem.h"
#include "core/scenephysics/Rigidbody.h"
#include "vehicle/PlayerCarInput.h"
#include "vehicle/VehicleGame.h"

namespace kx::test {
namespace {

Json FieldOf(const Component& c, const char* name) {
    const FieldInfo* f = c.Type().FindField(name);
    EXPECT_TRUE(f) << name;
    return f ? f->get(&c) : Json();
}

bool CallAction(Game& g, Component* self, const char* type, const char* name,
                std::vector<std::string> args, std::string& err) {
    const TypeInfo* t = g.Types().Find(type);
    const OperationInfo* a = t ? t->FindOperation(name) : nullptr;
    if (!a) return err = "no action", false;
    std::vector<ActionArg> parsed;
    for (auto& s : args) parsed.push_back({s, false});
    return a->Invoke(g, self ? AccessorSelf(self) : nullptr, parsed, err);
}

/// Counts what the physics tells the object it sits on.
class TriggerListener : public Component {
    KX_COMPONENT_INLINE(TriggerListener, Component) {}
    int enters = 0, exits = 0;
    std::string lastOther;
    void OnTriggerEnter(const TriggerContact& c) override {
        ++enters;
        lastOther = c.otherObject ? c.otherObject->Root().Name() : "";
    }
    void OnTriggerExit(const TriggerContact&) override { ++exits; }
};

void RegisterListener(TypeRegistry& r) { r.Register<TriggerListener>(); }

struct LaunchCase {
    const char* car;
    float max0To60;  ///< s, about 10% above what the car does
};

class PrefabCarLaunch : public ::testing::TestWithParam<LaunchCase> {};

// A prefab car on the ground: still at rest, within its bound to 60 km/h, negative in reverse.
TEST_P(PrefabCarLaunch, RestsStillReachesSixtyAndReadsNegativeInReverse) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g));
    CarController* car = SpawnCar(*g, GetParam().car);
    ASSERT_TRUE(car);
    RunFor(*g, 1.0f);
    ASSERT_TRUE(car->Sim());
    const Vec3 rest = car->Owner().Position();
    RunFor(*g, 1.0f);
    EXPECT_NEAR(car->SpeedKmh(), 0.0f, 0.05f);
    EXPECT_EQ(FieldOf(*car, "speedKmh").get<float>(), car->SpeedKmh());
    EXPECT_LT(Distance(car->Owner().Position(), rest), 0.005f) << "a car at rest stays at rest";
    EXPECT_EQ(car->Sim()->GroundedWheels(), 4);

    const float t = AccelerateTo(*g, *car, 60.0f, 15.0f);
    EXPECT_GT(t, 0.0f);
    EXPECT_LT(t, GetParam().max0To60);
    EXPECT_NEAR(car->Owner().Position().x, 0.0f, 0.5f) << "straight line";

    // Stop, then reverse.
    car->SetInput({.throttle = -1.0f});
    for (int i = 0; i < 500 && car->SpeedKmh() > -8.0f; ++i) g->Tick(kFrame);
    EXPECT_LT(car->SpeedKmh(), -8.0f);
    EXPECT_LT(FieldOf(*car, "velocity")["z"].get<float>(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cars, PrefabCarLaunch,
                         ::testing::Values(LaunchCase{"Coupe", 3.9f}, LaunchCase{"Super", 1.8f},
                                           LaunchCase{"Pickup", 5.3f}),
                         [](const auto& p) { return std::string(p.param.car); });

// With control taken away the brakes hold the car on a 12° ramp; with control it rolls back.
TEST(CarController, ControlDisabledHoldsTheCarOnASlope) {
    auto heldRun = [](bool control) {
        auto g = MakeCarGame();
        // The ramp's top face rises along +z at 12°; the car stands on it facing uphill.
        EXPECT_TRUE(LoadGround(*g, R"({"name":"ramp","layer":10,"position":[0,4,40],
            "rotation":{"x":-12,"y":0,"z":0},"components":[{"type":"BoxCollider",
            "fields":{"size":[20,1,60]}}]})"));
        const float a = 12.0f * 3.14159265f / 180.0f;
        const float z = 40.0f, y = 4.0f + 0.5f / std::cos(a) + RestHeight("Coupe") + 0.05f;
        std::string error;
        GameObject* o =
            g->Instantiate("Vehicles/Coupe", {0, y, z}, Quat::Euler(-12, 0, 0), nullptr, &error);
        EXPECT_TRUE(o) << error;
        CarController* car = o->GetComponent<CarController>();
        car->controlEnabled = control;
        RunFor(*g, 1.0f);
        const Vec3 start = car->Owner().Position();
        RunFor(*g, 3.0f);
        return Distance(car->Owner().Position(), start);
    };
    EXPECT_LT(heldRun(false), 0.01f);
    EXPECT_GT(heldRun(true), 0.5f) << "an unbraked car must roll, or the hold proves nothing";
}

TEST(CarController, DrivingThroughATriggerReportsOneEnterAndOneExit) {
    auto g = MakeCarGame(RegisterListener);
    ASSERT_TRUE(LoadGround(*g, R"({"name":"gate","layer":11,"position":[0,1.5,40],"components":[
        {"type":"BoxCollider","fields":{"isTrigger":true,"size":[10,3,2]}},{"type":"TriggerListener"}]})"));
    CarController* car = SpawnCar(*g, "Coupe");
    ASSERT_TRUE(car);
    RunFor(*g, 0.5f);
    car->SetInput({.throttle = 1.0f});
    for (int i = 0; i < 600 && car->Owner().Position().z < 80.0f; ++i) g->Tick(kFrame);
    RunFor(*g, 0.5f);
    auto* gate = g->FindObject("gate")->GetComponent<TriggerListener>();
    EXPECT_GT(car->Owner().Position().z, 80.0f);
    EXPECT_EQ(gate->enters, 1);
    EXPECT_EQ(gate->exits, 1);
    EXPECT_EQ(gate->lastOther, "Coupe");
}

// The mission hook runs before the car's own crash handling, may clear itself, and fires once.
TEST(CarController, CollisionCallsTheMissionHookFirst) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g, R"({"name":"house","tag":"Building","layer":12,"position":[0,2,30],
        "components":[{"type":"BoxCollider","fields":{"size":[20,4,2]}}]})"));
    CarController* car = SpawnCar(*g, "Coupe");
    ASSERT_TRUE(car);
    std::vector<std::string> calls;
    g->Get<VehicleGame>().missionHandlers["Free"] = [&](CarController& c, const Collision& hit) {
        calls.push_back("hook:" + hit.otherTag + ":" + std::to_string(c.crashSoundCount));
        c.missionInteractionAction = nullptr;  // as the game's handlers do
    };
    car->SetMissionInteraction("Parking");
    EXPECT_FALSE(car->missionInteractionAction) << "a mode without a handler installs nothing";
    std::string err;
    ASSERT_TRUE(CallAction(*g, car, "CarController", "SetMissionInteraction", {"Free"}, err))
        << err;
    ASSERT_TRUE(car->missionInteractionAction);

    RunFor(*g, 0.5f);
    car->SetInput({.throttle = 1.0f});
    for (int i = 0; i < 400 && calls.empty(); ++i) g->Tick(kFrame);
    car->SetInput({});
    RunFor(*g, 2.0f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "hook:Building:0") << "the hook ran before the crash sound";
    EXPECT_GE(car->crashSoundCount, 1);
    EXPECT_FALSE(car->lastCrashClip.empty());
    EXPECT_GT(car->lastCrashVolume, 0.0f);
    EXPECT_LE(car->lastCrashVolume, car->crashVolume);
    EXPECT_TRUE(g->Get<AudioSystem>().WasPlayed(car->lastCrashClip)) << "the crash is heard";
    EXPECT_FALSE(car->missionInteractionAction);
}

/// Peak rear slip of a handbrake turn at 60 km/h.
float HandbrakeTurnPeakSlip(Game& g, CarController& car, bool* drifted) {
    EXPECT_GT(AccelerateTo(g, car, 60.0f, 15.0f), 0.0f);
    float peak = 0;
    for (int i = 0; i < 75; ++i) {
        car.SetInput(
            {.throttle = i < 25 ? 0.0f : 0.3f, .steer = 1.0f, .handbrake = i < 25 ? 1.0f : 0.0f});
        g.Tick(kFrame);
        peak = std::max(peak, std::fabs(car.Sim()->RearSlipAngleDeg()));
        *drifted |= car.IsDrifting();
    }
    return peak;
}

// The preset is the game's: both cars of one game switch, another game's car keeps its own.
TEST(CarController, BehaviourPresetChangesEveryCarOfItsGameOnly) {
    auto a = MakeCarGame(nullptr, "a");
    auto b = MakeCarGame(nullptr, "b");
    ASSERT_TRUE(LoadGround(*a));
    ASSERT_TRUE(LoadGround(*b));
    CarController* a1 = SpawnCar(*a, "Coupe");
    CarController* a2 = SpawnCar(*a, "Hatch", 20, 0);
    CarController* b1 = SpawnCar(*b, "Coupe");
    ASSERT_TRUE(a1 && a2 && b1);
    std::string err;
    ASSERT_TRUE(CallAction(*a, nullptr, "CarController", "applyBehaviourPreset", {"2"}, err))
        << err;
    ASSERT_TRUE(CallAction(*b, nullptr, "CarController", "applyBehaviourPreset", {"6"}, err))
        << err;
    EXPECT_EQ(FieldOf(*a2, "behaviourPreset"), 2);
    EXPECT_EQ(FieldOf(*b1, "behaviourPreset"), 6);
    // An unknown preset is refused, says so to its caller, and keeps the current one.
    EXPECT_FALSE(CallAction(*a, nullptr, "CarController", "applyBehaviourPreset", {"9"}, err));
    EXPECT_NE(err.find("preset 9 does not exist"), std::string::npos) << err;
    EXPECT_EQ(FieldOf(*a1, "behaviourPreset"), 2);

    RunFor(*a, 0.5f);
    RunFor(*b, 0.5f);
    bool driftA = false, driftB = false;
    const float slipA = HandbrakeTurnPeakSlip(*a, *a1, &driftA);
    const float slipB = HandbrakeTurnPeakSlip(*b, *b1, &driftB);
    EXPECT_TRUE(driftA);
    EXPECT_GT(slipA, 35.0f);
    EXPECT_LT(slipB, 25.0f);
    EXPECT_GT(slipA, slipB * 1.8f);
}

// Values set through the fields reach the running physics; a value it cannot take is refused.
TEST(CarController, FieldChangesReachTheRunningCar) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g));
    CarController* car = SpawnCar(*g, "Coupe");
    ASSERT_TRUE(car);
    RunFor(*g, 0.5f);
    const FieldInfo* maxSpeed = car->Type().FindField("maxSpeed");
    FieldReader reader;
    ASSERT_TRUE(maxSpeed->set(AccessorSelf(car), Json(40.0f), reader)) << reader.error;
    car->SetInput({.throttle = 1.0f});
    RunFor(*g, 10.0f);
    EXPECT_NEAR(car->SpeedKmh(), 40.0f, 2.0f);
    EXPECT_EQ(car->Sim()->Params().maxSpeed, 40.0f);

    car->maxEngineTorque = -5.0f;
    RunFor(*g, 0.1f);
    EXPECT_EQ(car->maxEngineTorque, CarFile("Coupe").maxEngineTorque) << "refused and put back";
    EXPECT_NE(g->Logs().Lines().back().find("maxEngineTorque"), std::string::npos);
}

// One player vehicle per game: its player input is on, the previous one's off, keys drive it.
TEST(CarController, PlayerVehicleTakesTheKeyboard) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g));
    CarController* first = SpawnCar(*g, "Coupe", -10, 0, true);
    CarController* second = SpawnCar(*g, "Hatch", 10, 0, true);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(CarController::PlayerVehicle(*g), second);
    EXPECT_FALSE(first->Owner().GetComponent<PlayerCarInput>()->IsEnabled());
    EXPECT_TRUE(second->Owner().GetComponent<PlayerCarInput>()->IsEnabled());
    RunFor(*g, 0.5f);
    g->Get<Input>().SetKey("w", true);
    RunFor(*g, 2.0f);
    EXPECT_GT(second->SpeedKmh(), 10.0f);
    EXPECT_NEAR(first->SpeedKmh(), 0.0f, 0.1f);

    first->setAsPlayerVehicle(false, true);
    EXPECT_EQ(CarController::PlayerVehicle(*g), first);
    EXPECT_FALSE(first->controlEnabled);
    EXPECT_FALSE(second->Owner().GetComponent<PlayerCarInput>()->IsEnabled());
    EXPECT_EQ(second->Input(), CarInput{}) << "the old player car lets go of the pedal";
}

TEST(CarController, UnusableCarFileIsReportedAndNothingCrashes) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g, R"({"name":"Ghost","position":[0,1,0],"components":[
        {"type":"CarController","fields":{"car":"NoSuchCar"}}]})"));
    RunFor(*g, 0.2f);
    CarController* car = g->FindObject("Ghost")->GetComponent<CarController>();
    EXPECT_FALSE(car->Sim());
    EXPECT_EQ(car->SpeedKmh(), 0.0f);
    bool reported = false;
    for (const auto& l : g->Logs().Lines()) reported |= l.find("NoSuchCar") != std::string::npos;
    EXPECT_TRUE(reported);
    std::string error;
    EXPECT_FALSE(CarController::SpawnPlayerVehicle(*g, "Nope", {}, Quat::Identity(), &error));
    EXPECT_FALSE(error.empty());
}

// A catalogue wheel replaces every wheel model; with the radius flag its size reaches the physics.
// An operation that cannot do what it is asked says so to its caller (a script's `call`, a
// binding), not only to the log.
TEST(CarController, FailingOperationsReportToTheirCaller) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g));
    CarController* car = SpawnCar(*g, "Coupe");
    ASSERT_TRUE(car);
    struct Case {
        const char* operation;
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {"SetWheelSetupValue", {"WheelRadius", "nan"}, "WheelRadius must be a finite number"},
        {"SetWheelSetupValue", {"Colour", "1"}, "unknown item 'Colour'"},
        {"SetWheelSetupValue", {"WheelRadius", "-1"}, "expected a value in [0.05, 2], got -1"},
        {"ChangeWheels", {"", "true"}, "no wheel prefab named"},
        {"ChangeWheels", {"Wheels/Nope", "true"}, "Wheels/Nope"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(CallAction(*g, car, "CarController", c.operation, c.args, err)) << c.operation;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.operation << ": " << err;
    }
    std::string err;
    EXPECT_FALSE(kx::CallAction(*g, "CarController.SpawnPlayerVehicle",
                                {{"Nope", true}, {car->Owner().Name(), true}}, nullptr, err));
    EXPECT_NE(err.find("Vehicles/Nope"), std::string::npos) << err;
    EXPECT_FALSE(kx::CallAction(*g, "SceneManager.LoadScene", {{"99"}}, nullptr, err));
    EXPECT_NE(err.find("no scene with build index 99"), std::string::npos) << err;
}

TEST(CarController, ChangeWheelsSwapsModelsAndOptionallyTheRadius) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g));
    CarController* car = SpawnCar(*g, "Coupe");
    ASSERT_TRUE(car);
    RunFor(*g, 0.5f);
    const float before = car->Sim()->WheelSetupOf(0).radius;

    car->ChangeWheels("Wheels/Sport", false);
    RunFor(*g, 0.1f);
    for (size_t i = 0; i < car->wheels.size(); ++i) {
        ASSERT_NE(car->wheels[i]->wheelModel.Get(), nullptr);
        EXPECT_EQ(car->wheels[i]->wheelModel->Name(), "Sport Wheel");
        EXPECT_EQ(car->wheels[i]->wheelModel->Parent(), &car->wheels[i]->Owner());
    }
    EXPECT_FLOAT_EQ(car->Sim()->WheelSetupOf(0).radius, before) << "radius kept without the flag";

    car->ChangeWheels("Wheels/Offroad", true);
    RunFor(*g, 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(car->Sim()->WheelSetupOf(i).radius, 0.4f, 1e-5f);
    // The bigger wheels lift the car.
    EXPECT_GT(car->Owner().Position().y, RestHeight("Coupe") + (0.4f - before) * 0.5f);

    // A wheel that does not exist changes nothing and says why.
    car->ChangeWheels("Wheels/Missing", true);
    RunFor(*g, 0.1f);
    EXPECT_EQ(car->wheels[0]->wheelModel->Name(), "Offroad Wheel");
    EXPECT_NEAR(car->Sim()->WheelSetupOf(0).radius, 0.4f, 1e-5f);
    bool reported = false;
    for (const auto& l : g->Logs().Lines())
        reported |= l.find("Wheels/Missing") != std::string::npos;
    EXPECT_TRUE(reported);
}

// The district ground is one compound of tiles: wheel rays must find its top exactly, even on a
// seam between tiles and far from the origin.
TEST(CarController, WheelsRestExactlyOnTheTiledGround) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g));
    // x = 100 lies on a seam of the 100 m tiles; z = 250 is near the far edge.
    CarController* car = SpawnCar(*g, "Hatch", 100, 250);
    ASSERT_TRUE(car);
    RunFor(*g, 2.0f);
    for (int i = 0; i < VehicleSim::kWheelCount; ++i) {
        const WheelState& w = car->Sim()->Wheel(i);
        ASSERT_TRUE(w.grounded) << i;
        EXPECT_NEAR(w.contactPoint.y, 0.0f, 1e-3f) << i;
        EXPECT_NEAR(w.contactNormal.y, 1.0f, 1e-4f) << i;
    }
}

/// The car's chassis as the world has it now, by the Rigidbody's handle.
const btRigidBody* LiveChassis(Game& g, CarController& car) {
    Rigidbody* rb = car.Owner().GetComponent<Rigidbody>();
    PhysicsWorld* world = rb ? g.Get<PhysicsSystem>().WorldOfBody(*rb) : nullptr;
    return world ? world->BulletBody(rb->Body()) : nullptr;
}

constexpr const char* kColliderWheel = R"({"name": "Collider Wheel", "scale": [0.25, 0.72, 0.72],
    "components": [{"type": "BoxCollider", "fields": {"size": [1, 0.5, 0.5]}}]})";

struct ColliderCase {
    const char* what;
    void (*add)(Game&, CarController&);
};

// A collider that comes under a running car rebuilds its body; the car drives on with the new
// body from the very next step, under the same handle, at the same speed and height.
TEST(CarController, ACarDrivesOnWhenAColliderComesUnderIt) {
    const ColliderCase cases[] = {
        {"a wheel model with a collider",
         [](Game&, CarController& car) {
             EXPECT_TRUE(car.ChangeWheels("Test/Collider Wheel", false).Ok());
         }},
        {"a collider on a new child object",
         [](Game& g, CarController& car) {
             GameObject* part = g.CreateObject("Tow Hook");
             part->SetParent(&car.Owner(), false);
             part->SetLocalPosition({0, 0, -2.0f});
             part->AddComponent<BoxCollider>()->size = {0.2f, 0.2f, 0.2f};
         }},
    };
    const DataWithPrefabs data({{std::string("Test/Collider Wheel"), kColliderWheel}});
    for (const ColliderCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = MakeCarGame({}, "main", data.Dir());
        ASSERT_TRUE(LoadGround(*g));
        CarController* car = SpawnCar(*g, "Coupe");
        ASSERT_TRUE(car);
        car->SetInput({.throttle = 0.7f});
        RunFor(*g, 3.0f);
        Rigidbody* rb = car->Owner().GetComponent<Rigidbody>();
        const BodyId handle = rb->Body();
        const btRigidBody* oldBody = LiveChassis(*g, *car);
        const float speed = car->SpeedKmh();
        const int gear = car->Sim()->Gear();
        const float height = car->Owner().Position().y;
        ASSERT_GT(speed, 30.0f);

        c.add(*g, *car);
        for (int frame = 0; frame < 10; ++frame) {
            g->Tick(kFrame);
            ASSERT_TRUE(car->Sim()) << "frame " << frame;
            EXPECT_EQ(car->Sim()->Chassis(), LiveChassis(*g, *car)) << "frame " << frame;
            EXPECT_EQ(car->Sim()->GroundedWheels(), 4) << "frame " << frame;
            EXPECT_NEAR(car->Owner().Position().y, height, 0.01f) << "frame " << frame;
            EXPECT_GE(car->SpeedKmh(), speed - 0.5f) << "frame " << frame;
        }
        EXPECT_NE(LiveChassis(*g, *car), oldBody) << "the body was rebuilt";
        EXPECT_EQ(rb->Body(), handle) << "under the same handle";
        EXPECT_GE(car->Sim()->Gear(), gear) << "the car kept its state";
    }
}

// Whole cars as wheel models, twice: the second call frees the first models while the car runs.
TEST(CarController, ChangingWheelsToACarTwiceKeepsTheCarOnItsLiveBody) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g));
    CarController* car = SpawnCar(*g, "Coupe");
    ASSERT_TRUE(car);
    RunFor(*g, 0.5f);
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(car->ChangeWheels("Vehicles/Coupe", true).Ok());
        for (int frame = 0; frame < 3; ++frame) {
            g->Tick(kFrame);
            ASSERT_TRUE(car->Sim());
            EXPECT_EQ(car->Sim()->Chassis(), LiveChassis(*g, *car)) << call << "/" << frame;
        }
    }
    RunFor(*g, 0.5f);
    ASSERT_TRUE(car->Sim());
    EXPECT_EQ(car->Sim()->Chassis(), LiveChassis(*g, *car));
    EXPECT_TRUE(std::isfinite(car->SpeedKmh()));
}

// A car kept across a scene load outlives the world it ran in: it moves to its new scene's
// world instead of reaching the old one.
TEST(CarController, ACarKeptAcrossASceneLoadRunsInItsNewWorld) {
    auto g = MakeCarGame();
    ASSERT_TRUE(LoadGround(*g));
    CarController* car = SpawnCar(*g, "Coupe");
    ASSERT_TRUE(car);
    RunFor(*g, 0.5f);
    g->DontDestroyOnLoad(&car->Owner());
    ASSERT_TRUE(LoadGround(*g));
    RunFor(*g, 0.2f);
    Rigidbody* rb = car->Owner().GetComponent<Rigidbody>();
    PhysicsWorld* world = g->Get<PhysicsSystem>().WorldOfBody(*rb);
    ASSERT_TRUE(world) << "the body is built again in the scene the car lives in now";
    ASSERT_TRUE(car->Sim());
    EXPECT_TRUE(car->Sim()->RunsOn(*world, rb->Body()));
    EXPECT_EQ(car->Sim()->Chassis(), LiveChassis(*g, *car));
}

}  // namespace
}  // namespace kx::test
