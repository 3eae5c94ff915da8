#include "app/WindowedGame.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "app/Modules.h"
#include "app/Profile.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "render/GameWindow.h"
#include "vehicle/CarController.h"

namespace kx {

bool ScreenshotTimer::Save(const GameWindow& window) {
    std::string error;
    taken_ = true;
    if (!window.SaveScreenshot(path_, error)) {
        std::cerr << "kxdrive: " << error << "\n";
        failed_ = true;
        return false;
    }
    std::cout << "kxdrive: screenshot " << path_ << " (" << window.Width() << "x" << window.Height()
              << ")\n";
    return true;
}

bool ScreenshotTimer::AfterRender(const GameWindow& window, float dt) {
    if (!Wanted() || taken_) return true;
    elapsed_ += dt;
    return elapsed_ + 1e-6 < after_ || Save(window);
}

bool ScreenshotTimer::Finish(const GameWindow& window) {
    return !Wanted() || taken_ || Save(window);
}

int RunWindowed(GameWindow& window, const WindowedOptions& options) {
    GameOptions o;
    o.dataDir = options.dataDir;
    o.seed = options.seed;
    o.logEcho = options.logEcho;
    o.headless = false;
    o.modules = GameModules();
    OpenedProfile profile = OpenProfile(options.profileDir);
    if (!profile.store) return 2;
    o.prefs = std::move(profile.store);
    o.logFile = profile.logFile;

    Game game(std::move(o));
    if (Status s = UseOnlinePlay(game, options.online); !s) {
        std::cerr << "kxdrive: " << s.error << "\n";
        return 2;
    }
    if (!game.Boot()) return 1;
    std::string err;
    if (options.startScene > 0) {
        if (!game.Scenes().LoadSceneNow(options.startScene, err)) {
            std::cerr << "kxdrive: " << err << "\n";
            return 1;
        }
        GameObject* spawn = game.FindObject("SpawnPoint");
        if (!game.FindComponentByTypeName("KX_GameplayManager", true) &&
            !CarController::SpawnPlayerVehicle(
                game, "Coupe", spawn ? spawn->Position() : Vec3{0, 0.6f, 0},
                spawn ? spawn->Rotation() : Quat::Identity(), &err)) {
            std::cerr << "kxdrive: " << err << "\n";
            return 1;
        }
    }

    // A scene loaded at the end of a frame has not started yet: its objects show their
    // pre-start state (both language markers, say) for one frame unless that frame is skipped.
    bool sceneJustLoaded = false;
    const ScopedConnection loaded =
        game.Scenes().OnSceneLoaded().Connect([&sceneJustLoaded](int) { sceneJustLoaded = true; });

    ScreenshotTimer shot(options.screenshot, options.screenshotAfter);
    auto last = std::chrono::steady_clock::now();
    while (!game.QuitRequested()) {
        if (!window.PollEvents(game)) break;
        const auto now = std::chrono::steady_clock::now();
        // A stall (a dragged window, a debugger) must not fling the car: cap one frame.
        const float dt = std::clamp(std::chrono::duration<float>(now - last).count(), 1e-4f, 0.1f);
        last = now;
        sceneJustLoaded = false;
        game.Tick(dt);
        if (sceneJustLoaded) continue;
        window.Render(game, dt);
        if (!shot.AfterRender(window, dt)) return 1;
        if (shot.Taken()) break;
        window.Present();
    }
    // The profile writes as it goes; leaving here closes it with the game.
    return 0;
}

}  // namespace kx
