#pragma once
// A game with the vehicle package and a flat tiled ground, stepped at the fixed 0.02 s frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/AudioTypes.h"
#include "core/graphics/GraphicsTypes.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/TypeBuilder.h"
#include "core/scenephysics/PhysicsTypes.h"
#include "vehicle/CarController.h"
#include "vehicle/VehicleTypes.h"
#include "vehicle/sim/CarParams.h"

namespace kx::test {

inline constexpr float kFrame = 0.02f;

inline std::unique_ptr<Game> MakeCarGame(std::function<void(TypeRegistry&)> extra = {},
                                         std::string name = "main", std::string dataDir = "") {
    GameOptions o;
    o.dataDir = dataDir.empty() ? std::string(KX_SOURCE_DIR) + "/data" : std::move(dataDir);
    o.instanceName = std::move(name);
    o.modules.push_back(RegisterPhysicsTypes);
    o.modules.push_back(RegisterAudioTypes);
    // The shipped cars carry their mesh renderers.
    o.modules.push_back(RegisterGraphicsTypes);
    o.modules.push_back(RegisterVehicleTypes);
    if (extra) o.modules.push_back(std::move(extra));
    return std::make_unique<Game>(std::move(o));
}

/// A data folder of the test's own: links to the shipped data plus prefabs of its own
/// ({"Test/Wheel", json}), removed again with the object.
class DataWithPrefabs {
public:
    explicit DataWithPrefabs(const std::vector<std::pair<std::string, std::string>>& prefabs) {
        namespace fs = std::filesystem;
        const fs::path data = fs::path(KX_SOURCE_DIR) / "data";
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("kx_data_" + std::to_string(getpid()) + "_" + test->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "prefabs");
        for (const auto& entry : fs::directory_iterator(data))
            if (entry.path().filename() != "prefabs")
                fs::create_symlink(entry.path(), dir_ / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(data / "prefabs"))
            fs::create_symlink(entry.path(), dir_ / "prefabs" / entry.path().filename());
        for (const auto& [name, json] : prefabs) {
            const fs::path file = dir_ / "prefabs" / (name + ".json");
            fs::create_directories(file.parent_path());
            std::ofstream(file) << json;
        }
    }
    ~DataWithPrefabs() { std::filesystem::remove_all(dir_); }
    DataWithPrefabs(const DataWithPrefabs&) = delete;
    DataWithPrefabs& operator=(const DataWithPrefabs&) = delete;
    std::string Dir() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
};

/// The scene: a 600 m tiled ground with its top at y = 0, plus `moreObjects` (JSON list items).
inline bool LoadGround(Game& game, const std::string& moreObjects = "") {
    std::string json = R"({"objects":[{"name":"ground","layer":10,"components":[{"type":
        "GroundCollider","fields":{"size":{"x":600,"y":600},"tileSize":100}}]})";
    if (!moreObjects.empty()) json += "," + moreObjects;
    json += "]}";
    std::string err;
    const bool ok = game.Scenes().LoadSceneFromJson(Json::parse(json), "test.json", 0, "Test", err);
    EXPECT_TRUE(ok) << err;
    return ok;
}

inline CarParams CarFile(const std::string& name) {
    CarParams s;
    std::string error;
    EXPECT_TRUE(LoadCarParamsFile(std::string(KX_SOURCE_DIR) + "/data/vehicles/" + name + ".json",
                                  s, error))
        << error;
    return s;
}

/// Height of the car frame over flat ground when its wheels rest at their target positions.
inline float RestHeight(const std::string& name) {
    const CarParams s = CarFile(name);
    const WheelSetup& w = s.front.wheel;
    return w.radius + w.suspensionDistance * (1.0f - w.targetPosition) - s.front.mountHeight;
}

/// A prefab car resting on the ground at (x, z), heading +z. Its own player input stays off so
/// the test's SetInput is what drives it; `asPlayer` makes it the player vehicle instead.
inline CarController* SpawnCar(Game& game, const std::string& name, float x = 0, float z = 0,
                               bool asPlayer = false) {
    std::string error;
    const Vec3 at{x, RestHeight(name) + 0.02f, z};
    CarController* car = nullptr;
    if (asPlayer) {
        car = CarController::SpawnPlayerVehicle(game, name, at, Quat::Identity(), &error);
    } else if (GameObject* o =
                   game.Instantiate("Vehicles/" + name, at, Quat::Identity(), nullptr, &error)) {
        car = o->GetComponent<CarController>();
    }
    EXPECT_TRUE(car) << error;
    return car;
}

inline void RunFor(Game& game, float seconds) {
    const int frames = static_cast<int>(seconds / kFrame + 0.5f);
    for (int i = 0; i < frames; ++i) game.Tick(kFrame);
}

/// Full throttle until `kmh`; the time taken, or a negative value after `limit` seconds.
inline float AccelerateTo(Game& game, CarController& car, float kmh, float limit) {
    CarInput in;
    in.throttle = 1.0f;
    car.SetInput(in);
    for (float t = 0; t < limit; t += kFrame) {
        game.Tick(kFrame);
        if (car.SpeedKmh() >= kmh) return t + kFrame;
    }
    return -1.0f;
}

}  // namespace kx::test
