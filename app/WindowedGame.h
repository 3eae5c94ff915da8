#pragma once
#include <cstdint>
#include <string>

#include "core/network/OnlineHost.h"

namespace kx {

class GameWindow;

struct WindowedOptions {
    std::string dataDir;
    std::string profileDir;
    uint64_t seed = 1;
    bool logEcho = false;
    /// Write a PNG of the frame drawn once `screenshotAfter` seconds have passed, then quit.
    std::string screenshot;
    float screenshotAfter = 0;
    /// The scene to start in; -1 starts in the main menu (scene 0), as a player does.
    int startScene = -1;
    /// Where online play goes: a named server, or one this game hosts.
    OnlineOptions online;
};

/// Play in `window` until it is closed (or the screenshot is taken). A scene without a gameplay
/// manager to spawn the player's car gets the Coupe at its "SpawnPoint". Exit status as main
/// returns it.
int RunWindowed(GameWindow& window, const WindowedOptions& options);

/// Takes the screenshot of a windowed run once its time has come; shared with scripted runs.
class ScreenshotTimer {
public:
    ScreenshotTimer(std::string path, float after) : path_(std::move(path)), after_(after) {}
    bool Wanted() const { return !path_.empty(); }
    bool Taken() const { return taken_; }
    /// After a frame of `dt` seconds was rendered (before it is presented): save it when due.
    /// False when the file could not be written (said on stderr).
    bool AfterRender(const GameWindow& window, float dt);
    /// The run ended before the time came: save the last frame.
    bool Finish(const GameWindow& window);
    bool Failed() const { return failed_; }

private:
    bool Save(const GameWindow& window);
    std::string path_;
    float after_;
    double elapsed_ = 0;
    bool taken_ = false;
    bool failed_ = false;
};

}  // namespace kx
