// kxdrive: the game. `--headless --script FILE.kxs` runs the automation driver; without a window
// build it runs a short headless demo.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "app/HeadlessDemo.h"
#include "app/Modules.h"
#include "core/automation/AutomationDriver.h"
#include "core/prefs/SqlitePrefsStore.h"

namespace {

std::string DefaultDataDir() {
    if (const char* env = std::getenv("KX_DATA_DIR"); env && *env) return env;
    if (std::filesystem::exists("data/scenes/build.json")) return "data";
    return KX_SOURCE_DIR "/data";
}

/// The log goes next to the profiles: the --profile folder, or the game's data home.
std::string LogFilePath(const std::string& profileDir) {
    if (!profileDir.empty()) return (std::filesystem::path(profileDir) / "kxdrive.log").string();
    const auto p = kx::SqlitePrefsStore::DefaultProfilePath(
        "default", kx::SqlitePrefsStore::ProcessEnvironment);
    return p.path.empty() ? std::string() : (p.path.parent_path() / "kxdrive.log").string();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kxdrive - a car-driving game"};
    bool headless = false;
    std::string script, profile, dataDir = DefaultDataDir(), server;
    uint64_t seed = 1;
    float frameDt = 1.0f / 60.0f;
    bool log = false;
    app.add_flag("--headless", headless, "Run without a window");
    app.add_option("--script", script, "Automation script (.kxs) to run headless");
    app.add_option("--profile", profile, "Folder of the profile files (NAME.db per game instance)");
    app.add_option("--seed", seed, "Random seed");
    app.add_option("--frame-dt", frameDt, "Seconds per headless frame")->check(CLI::PositiveNumber);
    app.add_option("--data", dataDir, "Folder of the game data");
    app.add_option("--server", server, "HOST:PORT of a kxdrive-server");
    app.add_flag("--log", log, "Echo log lines to stderr");
    CLI11_PARSE(app, argc, argv);

    if (!std::filesystem::exists(std::filesystem::path(dataDir) / "scenes" / "build.json")) {
        std::cerr << "kxdrive: no game data in '" << dataDir << "' (use --data DIR)\n";
        return 2;
    }

    if (!server.empty()) {
        // Better to say so than to run offline while the caller thinks it is connected.
        std::cerr << "kxdrive: --server: this build has no network layer yet\n";
        return 2;
    }

    if (!script.empty()) {
        if (!headless) std::cerr << "kxdrive: --script runs headless\n";
        kx::DriverOptions o;
        o.dataDir = dataDir;
        o.profileDir = profile;
        o.seed = seed;
        o.frameDt = frameDt;
        o.server = server;
        o.logEcho = log;
        o.logFile = LogFilePath(profile);
        o.modules = kx::GameModules();
        try {
            kx::AutomationDriver driver(std::move(o), std::cout, std::cerr);
            return driver.RunFile(script);
        } catch (const std::logic_error& e) {
            // A faulty type description: a programming error, reported instead of a crash.
            std::cerr << "kxdrive: " << e.what() << "\n";
            return 2;
        }
    }

    if (!headless)
        std::cout
            << "kxdrive: this build has no window yet; running a short headless demo instead.\n";
    try {
        return kx::RunHeadlessDemo(dataDir, profile, seed, frameDt, log);
    } catch (const std::logic_error& e) {
        std::cerr << "kxdrive: " << e.what() << "\n";
        return 2;
    }
}
