// kxdrive-server as whoever hosts meets it: it says the port it listens on, refuses a bad
// command line with status 2, stops cleanly on SIGINT and SIGTERM, and kxdrive joins it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/Discovery.h"

namespace {

namespace fs = std::filesystem;

/// A server started as a child process on a free loopback port.
class ServerProcess {
public:
    // Returns only once the server has written a whole line or closed its standard output, so a
    // test never has to sleep before using the port. The arguments are taken by value because
    // execv wants writable char pointers, and these strings stay alive until it is called.
    explicit ServerProcess(std::vector<std::string> args) {
        // The object's address joins the process id, so servers alive at the same time in one test
        // program log to different files.
        errPath_ = fs::temp_directory_path() / ("kx_srv_" + std::to_string(getpid()) + "_" +
                                                std::to_string(reinterpret_cast<uintptr_t>(this)));
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            FILE* err = std::fopen(errPath_.c_str(), "w");
            if (err) dup2(fileno(err), 2);
            close(out[0]);
            std::vector<char*> argv = {const_cast<char*>(KX_SERVER)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KX_SERVER, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stream buffers
            // copied from the test program, which would otherwise run or be flushed twice.
            _exit(127);
        }
        // The parent has to give up its copy of the write end: while it is open, read would never
        // report the end of output from a server that quits without printing a port.
        close(out[1]);
        // The first line on standard output is the port.
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        // Nothing reads the pipe after this, so the server must print no more than that first line
        // there; a further write would raise SIGPIPE, which ends a process by default.
        close(out[0]);
        // No line at all means the server ended first, and port stays below zero for the tests'
        // ASSERT_GT to catch.
        port = line.empty() ? -1 : std::stoi(line);
    }
    ~ServerProcess() {
        // Covers tests that leave early on a failed ASSERT. A child already waited for is left
        // alone, since its process id may by then belong to another process.
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        fs::remove(errPath_, ec);
    }
    /// Send `sig` and wait for the end; the exit status, or -1 if killed by a signal.
    int StopWith(int sig) {
        // A child that has already ended keeps its process id until waitpid collects it, so the
        // signal cannot hit a stranger.
        kill(pid_, sig);
        int raw = 0;
        waitpid(pid_, &raw, 0);
        waited_ = true;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // Opens the log afresh and gives what has been written so far; for the closing lines, call it
    // after StopWith.
    std::string Err() const {
        std::ifstream in(errPath_);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    int port = -1;

private:
    pid_t pid_ = -1;
    bool waited_ = false;
    fs::path errPath_;
};

TEST(ServerCommandLine, PortZeroTakesAFreePortAndTheSignalsStopItCleanly) {
    // Each signal gets a server of its own, since the first one ends its server.
    for (int sig : {SIGTERM, SIGINT}) {
        ServerProcess s(
            {"--port", "0", "--address", "127.0.0.1", "--regions", "EU,KR", "--no-discovery"});
        ASSERT_GT(s.port, 0);
        EXPECT_EQ(s.StopWith(sig), 0);
        // Read after the stop, because the expectations below include the server's last words.
        const std::string err = s.Err();
        EXPECT_NE(
            err.find("listening on 127.0.0.1:" + std::to_string(s.port) + " (regions EU, KR)"),
            std::string::npos)
            << err;
        EXPECT_NE(err.find(sig == SIGTERM ? "SIGTERM, stopping" : "SIGINT, stopping"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("stopped; 0 client(s) disconnected"), std::string::npos) << err;
    }
}

TEST(ServerCommandLine, MistakesAreStatusTwoWithALineNamingTheOption) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--port", "65536"}, "--port takes a whole number 0..65535, found '65536'"},
        {{"--port", "-1"}, "--port takes a whole number 0..65535"},
        {{"--port", "abc"}, "--port takes a whole number 0..65535"},
        {{"--regions", "EU,XX"},
         "--regions takes EU, TR, SA, CAE and KR separated by commas, "
         "found 'XX'"},
        {{"--regions", "EU,EU"}, "--regions names EU twice"},
        {{"--regions", "EU,"}, "--regions takes EU, TR, SA, CAE and KR"},
        {{"--address", "nowhere", "--port", "0"}, "not an address to listen on: 'nowhere'"},
        {{"--bogus"}, "--bogus"},
        {{"--discovery-port", "70000"}, "--discovery-port takes a whole number 0..65535"},
        {{"--threads", "0", "--port", "0"}, "--threads takes 1..64 threads, found 0"},
        {{"--threads", "65", "--port", "0"}, "--threads takes 1..64 threads, found 65"},
    };
    for (const auto& k : cases) {
        // These servers quit without printing a port, so the constructor returns at the end of
        // their output and port is not checked.
        ServerProcess s(k.args);
        const int status = s.StopWith(0);  // signal 0: only wait for it to end
        // The unusable address is the one case expected to end with 1; the others are refused with
        // 2.
        EXPECT_EQ(status, k.args[0] == "--address" ? 1 : 2) << k.args[0];
        EXPECT_NE(s.Err().find(k.says), std::string::npos) << s.Err();
    }
}

TEST(ServerCommandLine, TheGameRunsAScriptAgainstTheServer) {
    ServerProcess s({"--port", "0", "--address", "127.0.0.1", "--no-discovery"});
    ASSERT_GT(s.port, 0);
    const fs::path script =
        fs::temp_directory_path() / ("kx_srv_" + std::to_string(getpid()) + ".kxs");
    // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
    // and closed before the game opens it.
    std::ofstream(script) << "net latency 20\nwait 0.1\n";
    const std::string cmd = std::string(KX_KXDRIVE) + " --data " KX_SOURCE_DIR "/data --headless" +
                            " --server 127.0.0.1:" + std::to_string(s.port) + " --script " +
                            script.string() + " >/dev/null 2>&1 </dev/null";
    const int raw = std::system(cmd.c_str());
    fs::remove(script);
    EXPECT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    // A zero here also shows that the server outlived the client's visit: one that had crashed
    // earlier would not report a clean exit.
    EXPECT_EQ(s.StopWith(SIGTERM), 0);
}

/// A scenario of tests/scenarios, run against a server of its own as it runs on the loopback
/// network in its own test.
void RunScenarioOnAServer(const std::string& scenario) {
    ServerProcess s({"--port", "0", "--address", "127.0.0.1", "--no-discovery"});
    // A failed ASSERT returns from this helper only, and the destructor then kills the server.
    ASSERT_GT(s.port, 0);
    const std::string cmd = std::string(KX_KXDRIVE) + " --data " KX_SOURCE_DIR "/data --headless" +
                            " --server 127.0.0.1:" + std::to_string(s.port) +
                            " --script " KX_SOURCE_DIR "/tests/scenarios/" + scenario +
                            " >/dev/null 2>&1 </dev/null";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << scenario;
    EXPECT_EQ(s.StopWith(SIGTERM), 0);
}

TEST(ServerCommandLine, TheChatScenarioRunsOnTheServerToo) { RunScenarioOnAServer("chat.kxs"); }

TEST(ServerCommandLine, TheRoomRaceScenarioRunsOnTheServerToo) {
    RunScenarioOnAServer("room_race.kxs");
}

TEST(ServerCommandLine, ItAnswersADiscoveryProbeWithItsPortRegionsAndRooms) {
    // Discovery port 0 also asks for a free port, so its number has to be read back from the log.
    ServerProcess s(
        {"--port", "0", "--address", "127.0.0.1", "--regions", "TR,SA", "--discovery-port", "0"});
    ASSERT_GT(s.port, 0);
    // The discovery port is logged before the rooms' port is printed.
    const std::string err = s.Err();
    const std::string said = "answering discovery probes on 127.0.0.1:";
    const size_t at = err.find(said);
    ASSERT_NE(at, std::string::npos) << err;
    // stoi stops at the first character that is not a digit, so the rest of the log after the
    // number does no harm.
    const int discoveryPort = std::stoi(err.substr(at + said.size()));
    std::string error;
    auto search = kx::net::DiscoverySearch::Start({"127.0.0.1"}, uint16_t(discoveryPort), "kxdrive",
                                                  {}, error);
    ASSERT_TRUE(search) << error;
    // Waits at most 200 rounds of 10 ms, about two seconds, and stops at the first server found.
    // Probes go out in rounds 0, 50, 100 and 150, so one lost probe does not fail the test.
    for (int i = 0; i < 200 && search->Servers().empty(); ++i) {
        if (i % 50 == 0) search->SendProbe();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        search->Poll();
    }
    // Fatal on a mismatch, since the next line takes the first element.
    ASSERT_EQ(search->Servers().size(), 1u);
    const auto& found = search->Servers()[0];
    EXPECT_EQ(found.host, "127.0.0.1");
    // The answer must carry the port printed for the rooms, not the discovery port that was
    // probed.
    EXPECT_EQ(found.port, s.port);
    EXPECT_EQ(found.listenAddress, "127.0.0.1");
    EXPECT_EQ(found.regions, (std::vector<std::string>{"TR", "SA"}));
    EXPECT_EQ(found.roomCount, 0u);
    EXPECT_EQ(s.StopWith(SIGTERM), 0);
}

}  // namespace
