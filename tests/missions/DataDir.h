#pragma once
// Games over the shipped data, or over a scratch data folder that borrows the shipped prefabs,
// clips, scenes, layers and phrase tables and holds its own assets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/Game.h"

namespace kx::test {

inline std::string ShippedData() { return std::string(KX_SOURCE_DIR) + "/data"; }

using Modules = std::vector<std::function<void(TypeRegistry&)>>;

inline std::unique_ptr<Game> MakeDataGame(const std::string& dataDir, Modules modules) {
    GameOptions o;
    o.dataDir = dataDir;
    o.modules = std::move(modules);
    return std::make_unique<Game>(std::move(o));
}

class ScratchData {
public:
    /// `tag` keeps the folders of one test apart.
    explicit ScratchData(const std::string& tag = "") {
        namespace fs = std::filesystem;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "x";
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = fs::temp_directory_path() / ("kx_data_test_" + std::to_string(::getpid())) /
                (name + tag);
        fs::remove_all(path_);
        fs::create_directories(path_ / "assets");
        for (const char* part : {"prefabs", "audio", "scenes", "locale", "layers.json"})
            fs::create_symlink(fs::path(ShippedData()) / part, path_ / part);
    }
    ~ScratchData() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        std::filesystem::remove(path_.parent_path(), ec);  // only once it is empty
    }
    ScratchData(const ScratchData&) = delete;
    ScratchData& operator=(const ScratchData&) = delete;

    std::string Dir() const { return path_.string(); }
    /// Writes assets/NAME.json (NAME may hold folders).
    void WriteAsset(const std::string& name, const std::string& json) const {
        const std::filesystem::path file = path_ / "assets" / (name + ".json");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << json;
    }

private:
    std::filesystem::path path_;
};

}  // namespace kx::test
