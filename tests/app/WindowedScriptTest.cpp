// A script watched in the window and the same script headless end in the same state: the window
// only shows the frames the script makes. Needs a display (Xvfb in CI); skipped, saying why,
// where the game finds none.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The menu's button, the scene load and its loading panel, the start sequence and a drive with
// a turn and a stop; then the car, its readouts and the whole interface.
constexpr const char* kScript = R"(expect scene "Main Menu"
frames 2
click "Free Drive"
until scene ZI3SinglePlayer within 5
until field KX_GameplayManager.raceStarted == true within 2
drive 1 0.3
wait 2
drive 0 0 1
wait 0.5
print field Hatch#Transform.worldPosition
print field Hatch#Transform.worldRotation
print field CarController.speedKmh
print field CarController.velocity
dump ui
)";

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// kxdrive on the script with `extra` options.
Outcome Kxdrive(const fs::path& dir, const std::string& extra) {
    const bool headless = extra == "--headless";
    const fs::path out = dir / (headless ? "headless.out" : "watched.out"),
                   err = dir / (headless ? "headless.err" : "watched.err");
    // SDL's D-Bus session and the Mesa driver keep allocations for the life of the process
    // (as in the window's own tests): the leak check is left to the headless run.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string leaks =
        headless ? "" : " ASAN_OPTIONS='" + std::string(asan ? asan : "") + ":detect_leaks=0'";
    // A home of its own, so no run reaches the profile of whoever runs the tests.
    const std::string cmd = "env HOME='" + (dir / "home").string() + "' XDG_DATA_HOME='" +
                            (dir / "home").string() + "'" + leaks +
                            " SDL_AUDIODRIVER=dummy '" KX_KXDRIVE "' --data '" KX_SOURCE_DIR
                            "/data' --frame-dt 0.05 --script '" +
                            (dir / "drive.kxs").string() + "' " + extra + " >'" + out.string() +
                            "' 2>'" + err.string() + "' </dev/null";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
}

TEST(WindowedScript, WatchedAndHeadlessRunsReachTheSameState) {
    const fs::path dir = fs::temp_directory_path() / ("kx_watch_" + std::to_string(getpid()));
    fs::create_directories(dir / "home");
    std::ofstream(dir / "drive.kxs") << kScript;

    const Outcome headless = Kxdrive(dir, "--headless");
    ASSERT_EQ(headless.status, 0) << headless.err;
    // The last frame the window drew is saved, to show that it drew.
    const fs::path shot = dir / "watched.png";
    Outcome watched = Kxdrive(dir, "--screenshot '" + shot.string() + "' --after 1000");
    if (watched.out.find("running headless") != std::string::npos)
        GTEST_SKIP() << "no display: " << watched.out.substr(0, 200);
    ASSERT_EQ(watched.status, 0) << watched.err;
    const std::string said = "kxdrive: screenshot " + shot.string() + " (";
    const size_t at = watched.out.find(said);
    ASSERT_NE(at, std::string::npos) << watched.out.substr(0, 300);
    watched.out.erase(at, watched.out.find('\n', at) + 1 - at);
    EXPECT_GT(fs::file_size(shot), 10000u);
    EXPECT_NE(headless.out.find("speedText: Text"), std::string::npos) << "the HUD was dumped";
    EXPECT_EQ(watched.out, headless.out);
    fs::remove_all(dir);
}

}  // namespace
