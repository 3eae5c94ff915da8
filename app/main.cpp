// kxdrive: the game. It opens its window when there is a display (otherwise it says so and runs
// headless); `--script FILE.kxs` runs the automation driver, in the window when there is one.
#include <CLI/CLI.hpp>
#include <charconv>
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

// Tries KX_DATA_DIR, then `data` under the working directory, then the source tree's path fixed at
// compile time. An empty variable counts as unset. The last choice is not tested here; `main`
// checks whatever folder results.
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
    // No data home gives an empty path, and the empty string hands that on instead of a bare
    // relative "kxdrive.log".
    return p.path.empty() ? std::string() : (p.path.parent_path() / "kxdrive.log").string();
}

/// `--seed`: digits only (no sign, no exponent), within a 64-bit seed.
bool ParseSeed(const std::string& text, uint64_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // `from_chars` reports a value over 18446744073709551615 through `ec` and then leaves `out` as
    // it was, so a failed parse does not disturb the caller's default.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

/// A UDP port, digits only.
bool ParsePort(const std::string& text, int& out) {
    // Parsed into a local, so `out` changes only on success: "65536" is a valid seed but fails the
    // port limit and leaves the caller's value alone.
    uint64_t n = 0;
    if (!ParseSeed(text, n) || n > 65535) return false;
    out = int(n);
    return true;
}

/// A command-line error: one short line naming the option and what it takes, and status 2.
int BadOption(const std::string& what) {
    // Shortened because the text can carry user input of any length.
    std::cerr << "kxdrive: " << kx::ShortText(what, 160) << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kxdrive - a car-driving game"};
    bool headless = false;
    // `dataDir` starts with the fallback, which stays in force unless --data overwrites it.
    std::string script, profile, dataDir = DefaultDataDir(), server;
    // Kept as text and converted after parsing, so the checks here decide what counts as a number
    // and word the error.
    std::string seedText, frameDtText;
    bool log = false;
    app.add_flag("--headless", headless, "Run without a window");
    // The option pointers are kept for `count()`, which tells an option given with an empty value
    // from one left out; the string alone looks the same in both cases.
    CLI::Option* scriptOption =
        app.add_option("--script", script,
                       "Automation script (.kxs) to run (in the window if there is one)")
            ->type_name("FILE");
    CLI::Option* profileOption =
        app.add_option("--profile", profile,
                       "Folder of the profile files (NAME.db per game instance)")
            ->type_name("DIR");
    CLI::Option* seedOption =
        app.add_option("--seed", seedText, "Random seed, 0..18446744073709551615")->type_name("N");
    CLI::Option* frameDtOption =
        app.add_option("--frame-dt", frameDtText, "Seconds per headless frame, 0.0001..1")
            ->type_name("SECONDS");
    app.add_option("--data", dataDir, "Folder of the game data")->type_name("DIR");
    bool fullscreen = false, noVsync = false;
    std::string screenshot;
    float screenshotAfter = 1.0f;
    app.add_option("--screenshot", screenshot, "Write a PNG of the window to FILE, then quit")
        ->type_name("FILE");
    app.add_option("--after", screenshotAfter, "Seconds of game time before the screenshot")
        ->check(CLI::NonNegativeNumber)
        ->type_name("SECONDS");
    // The range check applies to given values, so the default of -1 passes and later means the
    // menu.
    int startScene = -1;
    app.add_option("--scene", startScene, "Start in the scene of this build index, not the menu")
        ->check(CLI::Range(1, 255))
        ->type_name("INDEX");
    app.add_flag("--fullscreen", fullscreen, "Start in fullscreen (F11 toggles)");
    app.add_flag("--no-vsync", noVsync, "Draw as fast as possible");
    CLI::Option* serverOption =
        app.add_option("--server", server,
                       "HOST:PORT of a kxdrive-server to play online on (without it the game "
                       "hosts its own server)")
            ->type_name("HOST:PORT");
    kx::OnlineOptions online;
    std::string hostPortText, discoveryPortText;
    app.add_option("--host-address", online.hostAddress,
                   "Address the hosted server listens on (default 0.0.0.0: every address)")
        ->type_name("IP");
    CLI::Option* hostPortOption =
        app.add_option("--host-port", hostPortText,
                       "UDP port of the hosted server's rooms, 0..65535 (default 5055)")
            ->type_name("N");
    CLI::Option* discoveryPortOption =
        app.add_option("--discovery-port", discoveryPortText,
                       "UDP port of LAN discovery, 0..65535 (default 5056)")
            ->type_name("N");
    app.add_option("--discovery-address", online.discoveryAddress,
                   "Where the search for LAN servers sends its probe (default: each local "
                   "network's broadcast address)")
        ->type_name("IP");
    app.add_flag("--no-discovery", online.noDiscovery,
                 "The hosted server answers no LAN discovery probes");
    app.add_flag("--log", log, "Echo log lines to stderr");
    // `Success` derives from `ParseError`, so its handler must stand first or --help would end as
    // a bad option.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help
    } catch (const CLI::ParseError& e) {
        // CLI11's own codes (104, 109, ...) would read as a script's outcome: a bad command
        // line is status 2, as a bad script is.
        const std::string what = e.what();
        return BadOption(what.substr(0, what.find('\n')) + " (see --help)");
    }
    uint64_t seed = 1;
    if (seedOption->count() && !ParseSeed(seedText, seed))
        return BadOption("--seed takes a whole number 0..18446744073709551615, found '" +
                         kx::ShortText(seedText) + "'");
    float frameDt = 1.0f / 60.0f;
    // Parsed and range-checked as a double, then narrowed; without the option the frame stays 1/60
    // s.
    if (frameDtOption->count()) {
        double value = 0;
        if (!kx::ParseNumber(frameDtText, value) || !kx::ValidFrameDt(value))
            return BadOption("--frame-dt takes seconds per frame, 0.0001..1, found '" +
                             kx::ShortText(frameDtText) + "'");
        frameDt = float(value);
    }
    // An empty path would fall back to the demo or to the player's own profile.
    if (scriptOption->count() && script.empty())
        return BadOption("--script takes a script file, found an empty path");
    if (profileOption->count() && profile.empty())
        return BadOption("--profile takes a folder, found an empty path");

    // One file stands for the whole data folder: a wrong folder fails here, before a window opens
    // or a profile is touched.
    if (!std::filesystem::exists(std::filesystem::path(dataDir) / "scenes" / "build.json")) {
        std::cerr << "kxdrive: no game data in '" << dataDir << "' (use --data DIR)\n";
        return 2;
    }

    // Parsed just to reject a malformed address early; `host` and `port` are dropped and the
    // original string travels on.
    if (serverOption->count()) {
        std::string host;
        uint16_t port = 0;
        if (const kx::Status s = kx::EnetNetwork::ParseAddress(server, host, port); !s)
            return BadOption("--server: " + s.error);
    }
    online.server = server;
    // Without the option `online.hostPort` keeps the value `online` was built with; `ParsePort`
    // writes to it directly.
    if (hostPortOption->count() && !ParsePort(hostPortText, online.hostPort))
        return BadOption("--host-port takes a whole number 0..65535, found '" +
                         kx::ShortText(hostPortText) + "'");
    if (discoveryPortOption->count() && !ParsePort(discoveryPortText, online.discoveryPort))
        return BadOption("--discovery-port takes a whole number 0..65535, found '" +
                         kx::ShortText(discoveryPortText) + "'");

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
        // Failing to open a window is an error just when a screenshot depends on it; otherwise the
        // null `window` carries the headless choice through the rest of `main`.
        if (!window) {
            if (!screenshot.empty()) {
                std::cerr << "kxdrive: --screenshot: " << why << "\n";
                return 2;
            }
            std::cout << "kxdrive: " << why << "; running headless\n";
        }
    }
    // Serves the script branch; `RunWindowed` builds its own timer from the same two values.
    kx::ScreenshotTimer shot(screenshot, screenshotAfter);

    // A script takes precedence over both the windowed game and the demo, with or without a
    // window.
    if (scriptOption->count()) {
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
        // The callback captures by reference, which holds because `window`, `shown`, `shot` and
        // `frameDt` outlive `RunFile`.
        if (window)
            o.afterFrame = [&](kx::Game& game) {
                // `shown` turns false for good once `PollEvents` reports the window closed, and
                // from then on the callback returns without polling again.
                if (!shown || !(shown = window->PollEvents(game))) return;
                window->Render(game, frameDt);
                // The result can be ignored, since a failed save is remembered in `shot` and read
                // at the end.
                shot.AfterRender(*window, frameDt);
                window->Present();
            };
        try {
            kx::AutomationDriver driver(std::move(o), std::cout, std::cerr);
            const int status = driver.RunFile(script);
            // A script shorter than --after still gets its picture, from the last frame drawn,
            // unless the window was closed.
            if (window && shown) shot.Finish(*window);
            // The script's own failure status wins; a lost screenshot turns just a 0 into 1.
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
            wo.startScene = startScene;
            wo.online = online;
            return kx::RunWindowed(*window, wo);
        }
        // Of these two ways to play, the demo alone takes `frameDt`: `RunWindowed` measures the
        // real time between frames and clamps it to 0.0001..0.1 s.
        return kx::RunHeadlessDemo(dataDir, profile, seed, frameDt, log);
    } catch (const std::logic_error& e) {
        std::cerr << "kxdrive: " << e.what() << "\n";
        return 2;
    }
}
