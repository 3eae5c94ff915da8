#pragma once
// The application as the game sees it: quitting, opening a web address in the player's browser,
// and whether the internet can be reached.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class Game;

enum class NetworkReachability {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

std::string_view ToString(NetworkReachability r);
/// "NotReachable", "ReachableViaCarrierDataNetwork" or "ReachableViaLocalAreaNetwork".
std::optional<NetworkReachability> ParseNetworkReachability(std::string_view name);

/// Start `argv[0]` (looked up on PATH) with the given arguments, detached: no shell, so nothing
/// in an argument is interpreted, and the child is never left as a zombie. False with `error`
/// when the program cannot be started.
bool SpawnDetached(const std::vector<std::string>& argv, std::string& error);

/// The game's application service (`game.Get<Application>()`).
class Application {
public:
    /// Starts a program for OpenURL; SpawnDetached unless replaced.
    using Launcher = std::function<bool(const std::vector<std::string>& argv, std::string& error)>;
    /// Reads an environment variable; the process environment unless replaced.
    using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

    explicit Application(Game& game);

    /// End the game after the current frame.
    void Quit();

    /// Open an http, https or mailto address in the desktop's browser or mail program. Every
    /// accepted address is logged as "Application.OpenURL: <url>"; it is opened (with xdg-open)
    /// only in a desktop session: a window, and DISPLAY or WAYLAND_DISPLAY set. Anything else
    /// (another scheme, spaces or control characters) is refused with a log line
    /// "Application.OpenURL refused: ..." and opens nothing. Returns whether it was accepted.
    bool OpenURL(std::string_view url);
    /// Whether OpenURL would hand addresses to the desktop.
    bool IsDesktopSession() const;

    NetworkReachability InternetReachability() const { return reachability_; }
    /// Set by the platform layer, the automation driver and tests.
    void SetInternetReachability(NetworkReachability r) { reachability_ = r; }

    void SetLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
    void SetEnvLookup(EnvLookup lookup) { env_ = std::move(lookup); }

private:
    Game& game_;
    NetworkReachability reachability_ = NetworkReachability::ReachableViaLocalAreaNetwork;
    Launcher launcher_;
    EnvLookup env_;
};

}  // namespace kx
