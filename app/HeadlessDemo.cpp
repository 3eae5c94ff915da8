/*
 * Plays one fixed session with no window: it opens the profile, boots the game, counts the launch,
 * loads scene 2 and drives a car by setting inputs and ticking frames. The profile's store moves
 * into the game options and these move into the game, so later preference access goes through the
 * game. Each stage relies on the one before, and a failure returns early: 2 when no profile opens,
 * 1 after that.
 */
#include "app/HeadlessDemo.h"

#include <chrono>
#include <iostream>

#include "app/Modules.h"
#include "app/Profile.h"
#include "core/input/Input.h"
#include "core/prefs/PrefKey.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "vehicle/CarController.h"

namespace kx {

namespace {
/// How many times the demo has run on this profile, shown so a reused profile is visible.
constexpr PrefKey<int> kDemoLaunches{"kx_DemoLaunches", 0};
}  // namespace

int RunHeadlessDemo(const std::string& dataDir, const std::string& profileDir, uint64_t seed,
                    float frameDt, bool logEcho) {
    GameOptions o;
    o.dataDir = dataDir;
    o.seed = seed;
    o.logEcho = logEcho;
    o.modules = GameModules();
    OpenedProfile profile = OpenProfile(profileDir);
    if (!profile.store) return 2;
    o.prefs = std::move(profile.store);
    o.logFile = profile.logFile;

    const auto t0 = std::chrono::steady_clock::now();
    Game game(std::move(o));
    // A profile moved aside or entries that read as missing belong in the log, not only on stderr.
    if (!profile.openError.empty()) game.ReportError(profile.openError);
    for (const std::string& warning : profile.warnings) game.ReportError(warning);
    if (!game.Boot()) return 1;
    const auto t1 = std::chrono::steady_clock::now();
    // Read once the game has booted; a fresh profile yields the default 0, so its first run shows
    // launch 1.
    const int launches = game.Prefs().Get(kDemoLaunches) + 1;
    game.Prefs().Set(kDemoLaunches, launches);

    std::cout << "booted \"" << game.Scenes().ActiveScene()->Name() << "\" in "
              << std::chrono::duration<double, std::milli>(t1 - t0).count() << " ms (launch "
              << launches << " of profile " << profile.path << ")\n";

    // A short drive on the drift pad: full throttle, then a handbrake turn.
    std::string err;
    if (!game.Scenes().LoadSceneNow(2, err)) {
        std::cerr << "kxdrive: " << err << "\n";
        return 1;
    }
    GameObject* spawn = game.FindObject("SpawnPoint");
    CarController* car = CarController::SpawnPlayerVehicle(
        game, "Coupe", spawn ? spawn->Position() : Vec3{0, 0.6f, 0}, Quat::Identity(), &err);
    if (!car) {
        std::cerr << "kxdrive: " << err << "\n";
        return 1;
    }
    Input& input = game.Get<Input>();
    // The division truncates: a `frameDt` of 0.25 turns 0.5 s into 2 frames, while 1 turns it into
    // none.
    auto run = [&](float seconds) {
        for (int i = 0, n = int(seconds / frameDt); i < n; ++i) game.Tick(frameDt);
    };
    run(0.5f);
    input.SetDriving({.throttle = 1});
    run(5.0f);
    // Taken before the turn below, so it is the speed at this moment, not a maximum over the run.
    const float topSpeed = car->SpeedKmh();
    input.SetDriving({.throttle = 0.3f, .steer = 1, .handbrake = 1});
    // Latched, so a slide that ends before the 1.5 s are over still counts.
    bool drifted = false;
    for (int i = 0, n = int(1.5f / frameDt); i < n; ++i) {
        game.Tick(frameDt);
        drifted = drifted || car->IsDrifting();
    }
    input.SetDriving({.brake = 1});
    run(4.0f);
    const Vec3 p = car->Owner().Position();
    std::cout << "drove the Coupe: " << int(topSpeed) << " km/h after 5 s at full throttle, "
              << (drifted ? "drifted" : "did not drift") << " in a handbrake turn, stopped at ("
              << int(p.x) << ", " << int(p.z) << ") after " << game.Time().fixedStepCount
              << " physics steps\n";
    return 0;
}

}  // namespace kx
