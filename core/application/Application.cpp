/*
 * Decides whether an address may be opened, then hands an accepted one to the desktop. OpenURL
 * runs CheckUrl first, logs the outcome, and calls launcher_ only when IsDesktopSession agrees.
 * The launcher and the environment lookup are held as replaceable functions, set by the
 * constructor to SpawnDetached and ProcessEnv, so the whole decision can run without a desktop or
 * a real process. Conversion between reachability values and their names goes through one shared
 * table.
 */
#include "core/application/Application.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/runtime/Game.h"

namespace kx {

namespace {

constexpr std::array<std::pair<NetworkReachability, std::string_view>, 3> kReachabilityNames{{
    {NetworkReachability::NotReachable, "NotReachable"},
    {NetworkReachability::ReachableViaCarrierDataNetwork, "ReachableViaCarrierDataNetwork"},
    {NetworkReachability::ReachableViaLocalAreaNetwork, "ReachableViaLocalAreaNetwork"},
}};

// Changes ASCII letters only, so the result does not depend on the locale: "HTTPS" gives "https",
// and other bytes pass through.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

/// The address as it may go into a log line: control bytes escaped, very long ones cut.
std::string Printable(std::string_view url) {
    constexpr size_t kShown = 200;
    std::string out;
    // The limit counts input bytes, not output: 200 control bytes still give 800 characters before
    // the dots.
    for (size_t i = 0; i < url.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c < 0x20 || c == 0x7f) {
            constexpr std::string_view kHex = "0123456789abcdef";
            out += "\\x";
            // High half first, so byte 0x0a becomes \x0a. The unsigned type of `c` keeps both
            // indexes within 0..15.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    if (url.size() > kShown) out += "...";
    return out;
}

/// Why `url` may not be opened, or empty when it may.
std::string CheckUrl(std::string_view url) {
    if (url.empty()) return "the address is empty";
    // Read as unsigned, so bytes from 0x80 up, as in UTF-8 text, are not taken for control
    // characters.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return "the address holds a space or control character";
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return "the address has no scheme";
    const std::string scheme = Lower(url.substr(0, colon));
    const std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        if (rest.size() < 3 || rest.substr(0, 2) != "//" || rest[2] == '/')
            return "an " + scheme + " address needs a host";
        return {};
    }
    if (scheme == "mailto") {
        if (rest.empty()) return "a mailto address needs a recipient";
        return {};
    }
    return "only http, https and mailto addresses are opened, not '" + Printable(scheme) + "'";
}

std::optional<std::string> ProcessEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace

std::string_view ToString(NetworkReachability r) {
    for (const auto& [value, name] : kReachabilityNames)
        if (value == r) return name;
    return "NotReachable";
}

std::optional<NetworkReachability> ParseNetworkReachability(std::string_view name) {
    for (const auto& [value, n] : kReachabilityNames)
        if (n == name) return value;
    return std::nullopt;
}

bool SpawnDetached(const std::vector<std::string>& argv, std::string& error) {
    if (argv.empty() || argv[0].empty()) {
        error = "no program to start";
        return false;
    }
    // Everything the children need is built before fork: after it only async-signal-safe calls.
    std::vector<char*> args;
    // The pointers borrow the strings in `argv`, which outlive both forks. The cast is there
    // because execvp takes non-const pointers.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The grandchild writes its exec failure here; a successful exec closes the pipe empty.
    int pipeFds[2];
    // Close-on-exec is what lets a successful exec close the grandchild's write end, which the
    // parent then sees as end of file.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        // Saved first, because close may overwrite errno.
        const int e = errno;
        close(pipeFds[0]);
        close(pipeFds[1]);
        error = std::string("cannot fork: ") + std::strerror(e);
        return false;
    }
    if (child == 0) {
        // The intermediate child exits at once, so the program is adopted by init and reaped.
        close(pipeFds[0]);
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            const int devNull = open("/dev/null", O_RDWR);
            if (devNull >= 0) {
                dup2(devNull, STDIN_FILENO);
                // If the process was started with a standard stream closed, open may return 0, 1
                // or 2; closing that number would close the stream again.
                if (devNull > STDERR_FILENO) close(devNull);
            }
            execvp(args[0], args.data());
            const int e = errno;
            ssize_t ignored = write(pipeFds[1], &e, sizeof e);
            (void)ignored;
            // _exit skips the exit handlers and stdio buffers copied from the parent, which would
            // otherwise run or be flushed twice.
            _exit(127);
        }
        if (grandchild < 0) {
            const int e = errno;
            ssize_t ignored = write(pipeFds[1], &e, sizeof e);
            (void)ignored;
        }
        _exit(0);
    }
    // The parent's own write end must go before the read below, or end of file would never arrive.
    close(pipeFds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int childErrno = 0;
    ssize_t got;
    do {
        // Blocks until the grandchild has either started the program or written its errno. A full
        // int means failure; zero bytes mean the exec went through.
        got = read(pipeFds[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    close(pipeFds[0]);
    if (got == ssize_t(sizeof childErrno)) {
        error = "cannot start '" + argv[0] + "': " + std::strerror(childErrno);
        return false;
    }
    return true;
}

Application::Application(Game& game) : game_(game), launcher_(SpawnDetached), env_(ProcessEnv) {}

void Application::Quit() { game_.Quit(); }

bool Application::IsDesktopSession() const {
    if (game_.Headless()) return false;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        // A variable set to an empty string counts as unset, and so does every variable when no
        // lookup is installed.
        const auto v = env_ ? env_(name) : std::nullopt;
        if (v && !v->empty()) return true;
    }
    return false;
}

bool Application::OpenURL(std::string_view url) {
    if (const std::string why = CheckUrl(url); !why.empty()) {
        game_.Log("Application.OpenURL refused: " + why + ": " + Printable(url));
        return false;
    }
    // Logged as it stands, since CheckUrl has ruled out control characters; the refusal above
    // needs Printable.
    game_.Log("Application.OpenURL: " + std::string(url));
    if (!IsDesktopSession() || !launcher_) return true;
    std::string error;
    // A failed start is reported but the result stays true, because it tells whether the address
    // was accepted, not whether it opened.
    if (!launcher_({"xdg-open", std::string(url)}, error))
        game_.ReportError("Application.OpenURL: the address could not be opened: " + error);
    return true;
}

}  // namespace kx
