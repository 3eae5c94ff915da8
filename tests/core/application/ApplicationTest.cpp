/*
 * Checks how Application opens addresses, starts programs, requests quitting and reports
 * reachability. The address tests go through Desktop, which swaps in a fake environment and a
 * launcher that only records its arguments, so OpenURL does its own checking and logging while no
 * browser starts. The SpawnDetached tests start real processes, and the last two tests use a plain
 * game from MakeGame.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "core/application/Application.h"
#include "tests/core/prefs/TestDir.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// OpenURL launches nothing for a headless game, so tests that expect a launch need this one with
// headless turned off.
std::unique_ptr<Game> MakeWindowedGame() {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.headless = false;
    return std::make_unique<Game>(std::move(o));
}

/// An Application whose environment and program starts are the test's.
struct Desktop {
    std::unique_ptr<Game> game;
    std::map<std::string, std::string> env;
    std::vector<std::vector<std::string>> launched;
    bool launchFails = false;

    // Both callbacks capture this, so a Desktop must stay where it was built: after a move they
    // would still read the old object.
    explicit Desktop(std::unique_ptr<Game> g) : game(std::move(g)) {
        Application& app = game->Get<Application>();
        app.SetEnvLookup([this](const std::string& name) -> std::optional<std::string> {
            // A name missing from env reads as unset, which differs from a name present with an
            // empty value. The lookup reads env at call time, so tests can fill it in after
            // construction.
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        });
        app.SetLauncher([this](const std::vector<std::string>& argv, std::string& error) {
            // Recorded before launchFails is looked at, so a failed attempt is counted in launched
            // as well.
            launched.push_back(argv);
            if (launchFails) error = "no browser here";
            return !launchFails;
        });
    }
    Application& App() { return game->Get<Application>(); }
};

TEST(Application, AcceptedAddressesAreLoggedAndHandedToXdgOpenAsOneArgument) {
    Desktop d(MakeWindowedGame());
    // Without a display variable OpenURL would still log and return true, but launched would stay
    // empty.
    d.env["DISPLAY"] = ":0";
    // The second address carries shell syntax and the last an upper-case scheme. Both must come
    // through character for character, so the scheme is compared without regard to case but not
    // rewritten.
    const std::string urls[] = {
        "https://example.com/store?id=kx&ref=menu",
        "http://example.com/a;b$(reboot)`x`",
        "mailto:team@example.com?subject=Hello",
        "HTTPS://EXAMPLE.COM/",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(d.App().OpenURL(url));
        EXPECT_TRUE(d.game->Logs().Contains("Application.OpenURL: " + url));
        // Must be an ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(d.launched.empty());
        EXPECT_EQ(d.launched.back(), (std::vector<std::string>{"xdg-open", url}));
    }
    EXPECT_EQ(d.launched.size(), std::size(urls));
}

TEST(Application, RefusesAddressesOutsideTheAllowedSchemes) {
    Desktop d(MakeWindowedGame());
    d.env["DISPLAY"] = ":0";
    // The entries cover a missing scheme, schemes that are not allowed, nothing after the scheme,
    // a missing host, a space, a newline and a control character.
    const char* bad[] = {
        "",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://example.com/x",
        "example.com",
        ":nothing",
        "https:",
        "http:///no-host",
        "mailto:",
        "https://example.com/a b",
        "https://example.com/\nApplication.OpenURL: https://evil.example",
        "https://example.com/\x7f",
    };
    for (const char* url : bad) {
        SCOPED_TRACE(url);
        // Emptied for each address, so the single line counted below belongs to this refusal.
        d.game->Logs().Clear();
        EXPECT_FALSE(d.App().OpenURL(url));
        ASSERT_EQ(d.game->Logs().Lines().size(), 1u);
        const std::string& line = d.game->Logs().Lines()[0];
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(line.rfind("Application.OpenURL refused: ", 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << "a refused address cannot forge lines";
    }
    EXPECT_TRUE(d.launched.empty());
}

TEST(Application, OpensNothingOutsideADesktopSession) {
    struct Case {
        const char* name;
        bool headless;
        std::map<std::string, std::string> env;
        bool opens;
    };
    // An empty DISPLAY counts as no display, and headless wins even when both display variables
    // are set.
    const Case cases[] = {
        {"headless with a display", true, {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wl-0"}}, false},
        {"window without a display", false, {}, false},
        {"window with an empty DISPLAY", false, {{"DISPLAY", ""}}, false},
        {"window on X", false, {{"DISPLAY", ":1"}}, true},
        {"window on Wayland", false, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop d(c.headless ? MakeGame() : MakeWindowedGame());
        d.env = c.env;
        EXPECT_EQ(d.App().IsDesktopSession(), c.opens);
        // The return value says that the address was accepted, not that it was opened: it is true
        // without a desktop too, and only the launch is left out.
        EXPECT_TRUE(d.App().OpenURL("https://example.com/"));
        EXPECT_TRUE(d.game->Logs().Contains("Application.OpenURL: https://example.com/"));
        EXPECT_EQ(d.launched.size(), c.opens ? 1u : 0u);
    }
}

TEST(Application, AFailedLaunchIsReported) {
    Desktop d(MakeWindowedGame());
    d.env["DISPLAY"] = ":0";
    d.launchFails = true;
    // A launcher failure does not change the result either; it shows up only as a second log entry
    // carrying the launcher's error text.
    EXPECT_TRUE(d.App().OpenURL("https://example.com/"));
    EXPECT_TRUE(d.game->Logs().Contains(
        "Application.OpenURL: the address could not be opened: no browser here"));
}

TEST(Application, SpawnDetachedPassesArgumentsUninterpreted) {
    TestDir dir;
    // Shell syntax in an argument must reach the program as plain text.
    const fs::path target = dir / "a;b $(touch injected) `touch injected2`";
    std::string error;
    ASSERT_TRUE(SpawnDetached({"touch", target.string()}, error)) << error;
    // The program runs detached: give it a moment to finish.
    for (int i = 0; i < 200 && !fs::exists(target); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above waits at most 200 times 10 ms, or 2 s, so a file that never appears fails
    // here instead of hanging the test.
    EXPECT_TRUE(fs::exists(target));
    // A shell would have run the touch commands with a relative name, so the file is looked for
    // both beside the target and in the working directory.
    EXPECT_FALSE(fs::exists(dir / "injected"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "injected"));
}

TEST(Application, SpawnDetachedReportsAProgramThatCannotStart) {
    std::string error;
    // A failed start has to be reported to the caller even though the program would run detached.
    EXPECT_FALSE(SpawnDetached({"/nonexistent/kx-no-such-program", "x"}, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // Cleared so that the final check proves the empty command wrote its own message.
    error.clear();
    EXPECT_FALSE(SpawnDetached({}, error));
    EXPECT_FALSE(error.empty());
}

TEST(Application, QuitEndsTheGameAfterTheFrame) {
    auto g = MakeGame();
    EXPECT_FALSE(g->QuitRequested());
    g->Get<Application>().Quit();
    EXPECT_TRUE(g->QuitRequested());
}

TEST(Application, InternetReachabilityIsSettableByName) {
    auto g = MakeGame();
    Application& app = g->Get<Application>();
    EXPECT_EQ(app.InternetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
    // Each value goes through ToString, the parser, the setter and the getter, so a name that one
    // side spells differently breaks the round trip.
    for (auto r :
         {NetworkReachability::NotReachable, NetworkReachability::ReachableViaCarrierDataNetwork,
          NetworkReachability::ReachableViaLocalAreaNetwork}) {
        const auto parsed = ParseNetworkReachability(ToString(r));
        ASSERT_TRUE(parsed.has_value()) << ToString(r);
        app.SetInternetReachability(*parsed);
        EXPECT_EQ(app.InternetReachability(), r);
    }
    // Neither a partial name nor a different letter case is accepted.
    EXPECT_FALSE(ParseNetworkReachability("Reachable").has_value());
    EXPECT_FALSE(ParseNetworkReachability("notreachable").has_value());
}

}  // namespace
}  // namespace kx::test
