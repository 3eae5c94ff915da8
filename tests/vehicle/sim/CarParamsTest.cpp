// Car files: the shipped cars, the JSON round trip, and clear errors for broken files.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "CarFixture.h"

namespace kx::test {
namespace {

using nlohmann::json;

// Reads a shipped file without going through the CarParams loader, so tests can edit it or compare
// against it. A missing or malformed file makes json::parse throw, which fails the calling test.
json ShippedJson(const char* name) {
    std::ifstream in(std::string(KX_SOURCE_DIR) + "/data/vehicles/" + name + ".json");
    return json::parse(in);
}

// Writes into the build directory and returns the path; the caller removes the file. The stream is
// a temporary that closes at the end of its statement, so the text is on disk before the path is
// returned.
std::string WriteTemp(const std::string& name, const std::string& text) {
    const std::string path = std::string(KX_BINARY_DIR) + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace

// Sets drop duplicates, so a size of 6 proves six distinct values: two cars sharing one mass would
// leave 5. A car added to kCarNames changes the expected counts as well.
TEST(CarParams, SixShippedCarsLoadAndDiffer) {
    std::set<float> masses, torques, brakes, speeds, radii, springs;
    std::set<std::string> names;
    for (const char* name : kCarNames) {
        const CarParams s = LoadCar(name);
        // The name inside the file has to match the file's own name, since cars are loaded by that
        // name.
        EXPECT_EQ(s.name, name);
        names.insert(s.name);
        masses.insert(s.mass);
        torques.insert(s.maxEngineTorque);
        brakes.insert(s.brakeTorque);
        speeds.insert(s.maxSpeed);
        radii.insert(s.front.wheel.radius);
        springs.insert(s.front.wheel.spring);
    }
    EXPECT_EQ(names.size(), 6u);
    for (const auto* values : {&masses, &torques, &brakes, &speeds, &radii, &springs}) {
        EXPECT_EQ(values->size(), 6u) << "each car needs its own value";
    }
}

// Compares JSON with JSON, so a field that the reader or the writer forgets shows up without a
// list of fields to keep here. It also means a shipped file must hold exactly the fields the
// writer puts out.
TEST(CarParams, JsonRoundTripKeepsEveryValue) {
    for (const char* name : kCarNames) {
        const json original = ShippedJson(name);
        CarParams params;
        std::string error;
        ASSERT_TRUE(CarParamsFromJson(original, params, error)) << name << ": " << error;
        const json written = CarParamsToJson(params);
        EXPECT_EQ(written, original) << name;
        // The second trip shows that the writer's own output is accepted by the reader and no
        // longer changes.
        CarParams again;
        ASSERT_TRUE(CarParamsFromJson(written, again, error)) << error;
        EXPECT_EQ(CarParamsToJson(again), written);
    }
}

// Each broken field gets a message naming the field and what was expected, and the target
// CarParams keeps its previous values.
TEST(CarParams, BrokenFieldsNameTheFieldAndLeaveTheParamsAlone) {
    // Each edit breaks one thing in an otherwise valid car, so the message can come only from that
    // change. The expected text is a fragment: some cases pin the full wording, others just the
    // field's path.
    struct Case {
        const char* what;
        void (*edit)(json&);
        const char* expected;  // must appear in the message
    } cases[] = {
        {"missing field", [](json& j) { j.erase("brakeTorque"); },
         "brakeTorque: missing required field"},
        {"unknown top field", [](json& j) { j["maxSped"] = 200; }, "unknown field \"maxSped\""},
        {"unknown wheel field", [](json& j) { j["rear"]["sprnig"] = 1; },
         "rear: unknown field \"sprnig\""},
        {"string for number", [](json& j) { j["mass"] = "heavy"; },
         "mass: expected a number, got string"},
        {"negative mass", [](json& j) { j["mass"] = -5; }, "mass: expected a value in (0"},
        {"zero spring", [](json& j) { j["front"]["spring"] = 0; },
         "front.spring: expected a value in (0"},
        {"target position above 1", [](json& j) { j["rear"]["targetPosition"] = 1.5; },
         "rear.targetPosition"},
        {"bad drive", [](json& j) { j["drive"] = "4WD"; },
         "drive: expected \"RWD\", \"FWD\" or \"AWD\""},
        {"short vector",
         [](json& j) {
             // Two numbers where three are needed; the length is reported for the whole array, not
             // for an element.
             j["centreOfMass"] = json::array({0, 1});
         },
         "centreOfMass: expected an array of 3 numbers"},
        {"vector element", [](json& j) { j["chassisHalfExtents"][1] = nullptr; },
         "chassisHalfExtents[1]: expected a finite number"},
        {"gear ratios not numbers", [](json& j) { j["gearRatios"][1] = "2nd"; },
         "gearRatios[1]: expected a finite number"},
        {"gear higher than the one before", [](json& j) { j["gearRatios"][2] = 4.0; },
         "gearRatios[2]: expected a value in (0.2, "},
        {"no gears", [](json& j) { j["gearRatios"] = json::array(); }, "gearRatios: expected"},
        {"torque curve point not a pair", [](json& j) { j["torqueCurve"][0] = 300; },
         "torqueCurve[0]: expected [rpm, share]"},
        {"torque curve rpm falling", [](json& j) { j["torqueCurve"][2][0] = 100; },
         "torqueCurve[2].rpm"},
        {"bad differential", [](json& j) { j["differential"] = "locked"; },
         "differential: expected \"open\" or \"limitedSlip\""},
        {"brake bias above 1", [](json& j) { j["brakeBias"] = 1.4; }, "brakeBias"},
        {"axle not an object", [](json& j) { j["front"] = 3; }, "front: expected an object"},
        {"rear ahead of front", [](json& j) { j["rear"]["axleZ"] = 2.0; }, "front.axleZ"},
        {"red line under idle", [](json& j) { j["maxRpm"] = 500; }, "maxRpm"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, otherwise the breaks would pile up and an earlier one could
        // be reported in place of the one under test.
        json j = ShippedJson("Coupe");
        c.edit(j);
        CarParams params;
        // A marker that differs from the name in the file: if the reader copied the car into
        // params before failing, this would read "Coupe".
        params.name = "untouched";
        std::string error;
        EXPECT_FALSE(CarParamsFromJson(j, params, error)) << c.what;
        EXPECT_NE(error.find(c.expected), std::string::npos)
            << c.what << ": got \"" << error << "\"";
        EXPECT_EQ(params.name, "untouched") << c.what;
    }
    CarParams params;
    std::string error;
    // A document that is not an object at all is tried outside the table, because the edits there
    // work on fields of a car.
    EXPECT_FALSE(CarParamsFromJson(json::array({1, 2}), params, error));
    EXPECT_NE(error.find("expected an object"), std::string::npos) << error;
}

TEST(CarParams, FileErrorsNameTheFile) {
    CarParams params;
    std::string error;
    EXPECT_FALSE(LoadCarParamsFile("/nonexistent/Car.json", params, error));
    EXPECT_NE(error.find("/nonexistent/Car.json: cannot open"), std::string::npos) << error;

    // The value after "mass" is absent, so the text fails in the JSON parser before any field is
    // checked; the message then gives a byte position after the path.
    const std::string broken =
        WriteTemp("vehicle_sim_broken.json", "{\"name\": \"X\", \"mass\": }");
    EXPECT_FALSE(LoadCarParamsFile(broken, params, error));
    EXPECT_NE(error.find(broken + ": invalid JSON at byte"), std::string::npos) << error;

    // Valid JSON with one value out of range: 9 is above the limit of 2. The error has to carry
    // both the file's path and the field's path, joined by a colon.
    json j = ShippedJson("Hatch");
    j["front"]["radius"] = 9.0;
    const std::string bad = WriteTemp("vehicle_sim_bad_radius.json", j.dump());
    EXPECT_FALSE(LoadCarParamsFile(bad, params, error));
    EXPECT_NE(error.find(bad + ": front.radius: expected a value in [0.05, 2]"), std::string::npos)
        << error;
    // Failed EXPECTs do not end a test, so the files are removed even when a check above did not
    // hold.
    std::remove(broken.c_str());
    std::remove(bad.c_str());
}

// The car fuzzer starts from these seeds: the shipped cars load as they are, so it reaches the
// checks behind the parser, and each near miss is refused at the field it breaks.
TEST(CarParams, FuzzSeedsAreShippedCarsAndNearMisses) {
    const std::string dir = std::string(KX_SOURCE_DIR) + "/fuzz/corpus/car/";
    for (const char* name : kCarNames) {
        CarParams seed;
        std::string error;
        EXPECT_TRUE(LoadCarParamsFile(dir + name + ".json", seed, error)) << error;
        // Compared as parsed cars, so layout may differ but values may not. Changing a shipped car
        // without its seed fails here.
        EXPECT_EQ(CarParamsToJson(seed), CarParamsToJson(LoadCar(name))) << name;
    }
    struct NearMiss {
        const char* file;
        const char* field;
    };
    // File names come without their extension, which the loop adds. The second column must appear
    // in the error; for the unknown field it is the stray key itself.
    const NearMiss cases[] = {
        {"near-gears-rising", "gearRatios"},
        {"near-curve-rpm-falling", "torqueCurve"},
        {"near-curve-point-of-three", "torqueCurve[0]"},
        {"near-curve-single-point", "torqueCurve"},
        {"near-differential-unknown", "differential"},
        {"near-brake-bias-missing", "brakeBias: missing required field"},
        {"near-brake-bias-out-of-range", "brakeBias"},
        {"near-unknown-field", "gearCount"},
        {"near-red-line-under-idle", "maxRpm"},
        {"near-rear-spring-zero", "rear.spring"},
        {"near-grip-as-string", "front.grip: expected a number"},
        {"near-shift-time-negative", "shiftTime"},
    };
    for (const NearMiss& c : cases) {
        CarParams seed;
        std::string error;
        EXPECT_FALSE(LoadCarParamsFile(dir + c.file + ".json", seed, error)) << c.file;
        EXPECT_NE(error.find(c.field), std::string::npos) << c.file << ": " << error;
    }
}

// Create signals refusal with a null result and a reason in error. The two calls break one
// argument each, first the params and then the body, so each reason has a single possible cause.
TEST(CarParams, SimRefusesAnInvalidParamsOrAStaticChassis) {
    SimWorld world;
    VehicleSettings settings;
    CarParams params = LoadCar("Hatch");
    ChassisBody chassis(world.World(), params, {0, 1, 0});
    std::string error;
    // Only the copy is broken; params stays valid for the second call.
    CarParams broken = params;
    // Set directly in the struct, past the JSON reader's range checks, so Create has to check the
    // values itself.
    broken.front.wheel.spring = -1;
    EXPECT_EQ(VehicleSim::Create(world.World(), chassis.Body(), broken, settings, error), nullptr);
    EXPECT_NE(error.find("front.spring"), std::string::npos) << error;
    // A static body cannot be moved by forces, so it cannot serve as a chassis. The string is
    // shared with the call above, but the earlier message about the spring does not satisfy the
    // search for "dynamic".
    btRigidBody* wall = world.AddStaticBox({1, 1, 1}, {10, 1, 0});
    EXPECT_EQ(VehicleSim::Create(world.World(), *wall, params, settings, error), nullptr);
    EXPECT_NE(error.find("dynamic"), std::string::npos) << error;
}

}  // namespace kx::test
