// kxdrive: the game. It opens its window when there is a display (otherwise it says so and runs
// headless); `--script FILE.kxs` runs the automation driver, in the window when there is one.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "app/HeadlessDemo.h"
#include "app/Modules.h"
#include "app/WindowedGame.h"
#include "core/automation/AutomationDriver.h"
#include "core/prefs/SqlitePrefsStore.h"
#include "render/GameWindow.h"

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
    bool log = false, fullscreen = false, noVsync = false;
    std::string screenshot;
    float screenshotAfter = 1.0f;
    app.add_flag("--headless", headless, "Run without a window");
    app.add_option("--script", script, "Automation script (.kxs) to run (in the window if any)");
    app.add_option("--screenshot", screenshot, "Write a PNG of the window to FILE, then quit");
    app.add_option("--after", screenshotAfter, "Seconds of game time before the screenshot")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--fullscreen", fullscreen, "Start in fullscreen (F11 toggles)");
    app.add_flag("--no-vsync", noVsync, "Draw as fast as possible");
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

    if (!screenshot.empty() && headless) {
        std::cerr << "kxdrive: --screenshot needs the window; leave out --headless\n";
        return 2;
    }
    std::unique_ptr<kx::GameWindow> window;
    if (!headless) {
        kx::WindowOptions wo;
        wo.fullscreen = fullscreen;
        wo.vsync = !noVsync && screenshot.empty();
        std::string why;
        window = kx::GameWindow::Open(wo, why);
        if (!window) {
            if (!screenshot.empty()) {
                std::cerr << "kxdrive: --screenshot: " << why << "\n";
                return 2;
            }
            std::cout << "kxdrive: " << why << "; running headless\n";
        }
    }
    kx::ScreenshotTimer shot(screenshot, screenshotAfter);

    if (!script.empty()) {
        kx::DriverOptions o;
        o.dataDir = dataDir;
        o.profileDir = profile;
        o.seed = seed;
        o.frameDt = frameDt;
        o.server = server;
        o.logEcho = log;
        o.logFile = LogFilePath(profile);
        o.modules = kx::GameModules();
        // The script keeps its own fixed frames; the window only shows them. Once it is closed
        // the script still runs to its end, so its result does not depend on the window.
        bool shown = window != nullptr;
        if (window)
            o.afterFrame = [&](kx::Game& game) {
                if (!shown || !(shown = window->PollEvents(game))) return;
                window->Render(game, frameDt);
                shot.AfterRender(*window, frameDt);
                window->Present();
            };
        try {
            kx::AutomationDriver driver(std::move(o), std::cout, std::cerr);
            const int status = driver.RunFile(script);
            if (window && shown) shot.Finish(*window);
            return shot.Failed() && status == 0 ? 1 : status;
        } catch (const std::logic_error& e) {
            // A faulty type description: a programming error, reported instead of a crash.
            std::cerr << "kxdrive: " << e.what() << "\n";
            return 2;
        }
    }

    try {
        if (window) {
            kx::WindowedOptions wo;
            wo.dataDir = dataDir;
            wo.profileDir = profile;
            wo.seed = seed;
            wo.logEcho = log;
            wo.screenshot = screenshot;
            wo.screenshotAfter = screenshotAfter;
            return kx::RunWindowed(*window, wo);
        }
        return kx::RunHeadlessDemo(dataDir, profile, seed, frameDt, log);
    } catch (const std::logic_error& e) {
        std::cerr << "kxdrive: " << e.what() << "\n";
        return 2;
    }
}
