// kxdrive's command line as a caller meets it: every mistake ends with status 2 and one short line
// naming the option, never a script run on a value that cannot be right.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A status of -1 means the command did not exit normally; it cannot be mistaken for a real exit
// status, which lies in 0..255.
struct Outcome {
    int status = -1;
    std::string err;
};

// Inside single quotes the shell takes every character literally except the quote itself, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An
// empty string becomes '' and still reaches the program as an argument, which the empty path cases
// depend on.
std::string ShellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// A folder of this process: a script that runs to its end, and a home of its own so that no
/// case can ever reach the profile of whoever runs the tests.
fs::path Scratch() {
    // The process id keeps test programs running side by side apart. Within one process each call
    // gives the same folder and writes the same script again, so calling it repeatedly is
    // harmless.
    const fs::path dir = fs::temp_directory_path() / ("kx_cli_" + std::to_string(getpid()));
    fs::create_directories(dir / "home");
    std::ofstream(dir / "ok.kxs") << "frames 1\n";
    return dir;
}

// Runs the program through the shell and waits for it. Standard input is /dev/null, so the program
// cannot sit waiting for typing. Each run overwrites the same err.txt, so its text is read into
// the Outcome before the next run starts.
Outcome RunKxdrive(const std::vector<std::string>& args) {
    const fs::path dir = Scratch();
    std::string cmd = "env HOME=" + ShellQuoted((dir / "home").string()) +
                      " XDG_DATA_HOME=" + ShellQuoted((dir / "home").string()) + " " +
                      ShellQuoted(KX_KXDRIVE) + " --data " + ShellQuoted(KX_SOURCE_DIR "/data");
    for (const std::string& a : args) cmd += " " + ShellQuoted(a);
    cmd += " >/dev/null 2>" + ShellQuoted((dir / "err.txt").string()) + " </dev/null";
    const int raw = std::system(cmd.c_str());
    Outcome o;
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as
    // 512, which WEXITSTATUS turns back into 2.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.err = ReadAll(dir / "err.txt");
    return o;
}

TEST(CommandLine, EveryMistakeIsStatusTwoAndOneShortLineNamingTheOption) {
    const std::string ok = (Scratch() / "ok.kxs").string();
    const std::string folder = Scratch().string();
    struct Case {
        std::vector<std::string> args;
        const char* inErr;
    };
    // The numbers sit on both sides of each range: 18446744073709551616 is one more than 64 bits
    // hold, 1e400 overflows a double, and 1e-45 is positive but far below 0.0001. The 100000-digit
    // seed still fits the 131072 bytes Linux allows for one argument, which matters because the
    // shell receives the whole command as one.
    const Case cases[] = {
        {{"--headless", "--script", ok, "--frame-dt", "-1"},
         "--frame-dt takes seconds per frame, 0.0001..1, found '-1'"},
        {{"--headless", "--script", ok, "--frame-dt", "nan"}, "--frame-dt takes"},
        {{"--headless", "--script", ok, "--frame-dt", "1e-45"}, "--frame-dt takes"},
        {{"--headless", "--script", ok, "--frame-dt", "0"}, "--frame-dt takes"},
        {{"--headless", "--script", ok, "--frame-dt", "1.5"}, "--frame-dt takes"},
        {{"--headless", "--script", ok, "--frame-dt", "1e400"}, "--frame-dt takes"},
        {{"--headless", "--script", ok, "--frame-dt", "fast"}, "--frame-dt takes"},
        {{"--headless", "--script", ok, "--seed", "abc"},
         "--seed takes a whole number 0..18446744073709551615, found 'abc'"},
        {{"--headless", "--script", ok, "--seed", "-1"}, "--seed takes a whole number"},
        {{"--headless", "--script", ok, "--seed", "12345678901234567890123"}, "--seed takes"},
        {{"--headless", "--script", ok, "--seed", "18446744073709551616"}, "--seed takes"},
        {{"--headless", "--script", ok, "--seed", "1e3"}, "--seed takes"},
        {{"--headless", "--script", ok, "--seed", std::string(100000, '7')}, "--seed takes"},
        {{"--headless", "--script", ok, "--seed"}, "--seed"},
        {{"--headless", "--script", ok, "--bogus"}, "--bogus"},
        {{"--headless", "--script", ok, "stray"}, "stray"},
        {{"--headless", "--script", folder}, "is a folder, not a script"},
        {{"--headless", "--script", ""}, "--script takes a script file, found an empty path"},
        {{"--headless", "--profile", ""}, "--profile takes a folder, found an empty path"},
        {{"--headless", "--script"}, "--script"},
        {{"--headless", "--script", ok, "--server", "nohost"},
         "--server: a server is HOST:PORT with a port 1..65535, found 'nohost'"},
        {{"--headless", "--script", ok, "--server", "host:0"}, "--server: a server is HOST:PORT"},
        {{"--headless", "--script", ok, "--host-port", "65536"},
         "--host-port takes a whole number 0..65535, found '65536'"},
        {{"--headless", "--script", ok, "--host-port", "-5"}, "--host-port takes a whole number"},
        {{"--headless", "--script", ok, "--discovery-port", "x"},
         "--discovery-port takes a whole number 0..65535, found 'x'"},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Arguments are cut to 40 characters so the huge seed does not flood a failure message.
        for (const std::string& a : c.args) shown += " " + a.substr(0, 40);
        const Outcome o = RunKxdrive(c.args);
        EXPECT_EQ(o.status, 2) << shown << ": " << o.err.substr(0, 300);
        EXPECT_NE(o.err.find(c.inErr), std::string::npos)
            << shown << " -> " << o.err.substr(0, 300);
        // One line, short enough to read.
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << shown << " -> " << o.err.substr(0, 300);
        // This bound also means the huge seed cannot be echoed back whole.
        EXPECT_LT(o.err.size(), 200u) << shown << " -> " << o.err.substr(0, 300);
    }
}

// The counterpart of the mistakes above: both ends of a range belong to it. The largest seed is
// 2^64 - 1, which a parser going through a double would round up to 2^64.
TEST(CommandLine, ValuesAtTheEdgesOfTheRangesRunTheScript) {
    const std::string ok = (Scratch() / "ok.kxs").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--seed", "18446744073709551615"},
          {"--seed", "0"},
          {"--frame-dt", "0.0001"},
          {"--frame-dt", "1"},
          {"--frame-dt", "0.02"}}) {
        std::vector<std::string> all{"--headless", "--script", ok};
        all.insert(all.end(), args.begin(), args.end());
        const Outcome o = RunKxdrive(all);
        EXPECT_EQ(o.status, 0) << args[0] << " " << args[1] << ": " << o.err;
    }
    // Asking for help needs no script and counts as success.
    EXPECT_EQ(RunKxdrive({"--help"}).status, 0);
}

}  // namespace
