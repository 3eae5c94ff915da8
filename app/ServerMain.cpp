// kxdrive-server: the room server on its own, over ENet. `--port 0` takes any free port; the
// port listened on is printed alone on standard output, the log goes to standard error. It
// answers LAN discovery probes on --discovery-port (5056) unless --no-discovery.
// SIGINT and SIGTERM stop it cleanly: every client is told goodbye.
#include <pthread.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "net/Discovery.h"
#include "net/EnetServer.h"

namespace {

// Returns the status for a bad command line, so `main` can report and leave in one statement.
int BadOption(const std::string& what) {
    std::cerr << "kxdrive-server: " << what << "\n";
    return 2;
}

/// "EU,TR": each one of the regions the game knows, once.
bool ParseRegions(const std::string& text, std::vector<std::string>& out, std::string& error) {
    static constexpr const char* kKnown[] = {"EU", "TR", "SA", "CAE", "KR"};
    std::stringstream in(text);
    std::string r;
    std::set<std::string> seen;
    out.clear();
    // `getline` yields no final piece for a trailing comma: "EU," gives just EU, which is why the
    // end of the text is checked after the loop. An empty piece in the middle, as in "EU,,TR",
    // does arrive here and fails the lookup.
    while (std::getline(in, r, ',')) {
        if (std::find(std::begin(kKnown), std::end(kKnown), r) == std::end(kKnown)) {
            error = "--regions takes EU, TR, SA, CAE and KR separated by commas, found '" +
                    r.substr(0, 40) + "'";
            return false;
        }
        if (!seen.insert(r).second) {
            error = "--regions names " + r + " twice";
            return false;
        }
        out.push_back(r);
    }
    // An empty text leaves `out` empty, and that test must come first: `back()` on an empty string
    // is undefined.
    if (out.empty() || text.back() == ',') {
        error = "--regions takes EU, TR, SA, CAE and KR separated by commas, found '" +
                text.substr(0, 40) + "'";
        return false;
    }
    return true;
}

// The checks run left to right and guard `stoul`: digits alone keep it from throwing on bad text,
// and five of them at most keep it within range. "70000" passes both, is stored in `out` and then
// fails the limit, so use `out` only after true.
bool ParsePort(const std::string& text, unsigned long& out) {
    return !text.empty() && text.size() <= 5 &&
           text.find_first_not_of("0123456789") == std::string::npos &&
           (out = std::stoul(text)) <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kxdrive-server - the room server of kxdrive's online play"};
    // Ports stay text until `ParsePort`, so that input like "-1" or "1e3" gets this program's own
    // message.
    std::string portText = "5055", regionsText = "EU,TR,SA,CAE,KR", address = "0.0.0.0";
    app.add_option("--port", portText, "UDP port, 0..65535 (0: any free port)")->type_name("N");
    app.add_option("--regions", regionsText, "Regions served, e.g. EU,TR")->type_name("LIST");
    app.add_option("--address", address, "Address to listen on (127.0.0.1: this machine only)")
        ->type_name("IP");
    std::string discoveryText = std::to_string(kx::net::kDiscoveryPort);
    bool noDiscovery = false;
    app.add_option("--discovery-port", discoveryText,
                   "UDP port answering LAN discovery probes, 0..65535 (0: any free port)")
        ->type_name("N");
    app.add_flag("--no-discovery", noDiscovery, "Answer no LAN discovery probes");
    double tickMs = 10;
    size_t threads = 1;
    app.add_option("--threads", threads,
                   "Threads serving clients, each an ENet host on the port, 1..64 (default 1)")
        ->type_name("N");
    app.add_option("--tick-ms", tickMs,
                   "Milliseconds between the server's sends, 1..100 (latency against datagrams)")
        ->type_name("MS");
    // `Success`, thrown for --help, derives from `ParseError`, so its handler has to come first.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::string what = e.what();
        return BadOption(what.substr(0, what.find('\n')) + " (see --help)");
    }
    unsigned long port = 0, discoveryPort = 0;
    if (!ParsePort(portText, port))
        return BadOption("--port takes a whole number 0..65535, found '" + portText.substr(0, 40) +
                         "'");
    if (!ParsePort(discoveryText, discoveryPort))
        return BadOption("--discovery-port takes a whole number 0..65535, found '" +
                         discoveryText.substr(0, 40) + "'");
    kx::net::ServerConfig config;
    std::string error;
    if (!ParseRegions(regionsText, config.regions, error)) return BadOption(error);
    config.log = [](const std::string& line) { std::cerr << "kxdrive-server: " << line << "\n"; };

    // The signals are taken by a thread of their own, so no handler has to touch shared state.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before `Start`, since threads inherit the mask of their creator. A thread without
    // the mask could receive SIGTERM with its default action, which ends the process before
    // `sigwait` sees it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    kx::net::EnetServerOptions options;
    options.address = address;
    options.port = uint16_t(port);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(tickMs >= 1 && tickMs <= 100))
        return BadOption("--tick-ms takes 1..100 milliseconds, found " + std::to_string(tickMs));
    options.tickSeconds = tickMs / 1000;
    if (threads < 1 || threads > 64)
        return BadOption("--threads takes 1..64 threads, found " + std::to_string(threads));
    options.threads = threads;
    auto server = kx::net::EnetServer::Start(config, options, error);
    if (!server) {
        std::cerr << "kxdrive-server: " << error << "\n";
        return 1;
    }
    std::unique_ptr<kx::net::DiscoveryResponder> discovery;
    if (!noDiscovery) {
        kx::net::DiscoveryResponder::Options d;
        d.address = address;
        d.port = uint16_t(discoveryPort);
        d.roomsAddress = address == "0.0.0.0" ? "" : address;
        // The port really bound: with --port 0 the requested number would be useless to players.
        d.roomsPort = server->Port();
        d.appId = config.appId;
        d.appVersion = config.appVersion;
        // Players can still join by address: a port another program holds costs only the search.
        discovery = kx::net::DiscoveryResponder::Start(d, config.log, error);
        if (discovery) {
            auto* raw = server.get();
            // The callback holds `discovery` by reference and the server by plain pointer, so both
            // must stay in place until `Run` has returned.
            server->AlsoServe([&discovery, raw](const kx::net::Lobby& lobby) {
                discovery->Poll(lobby, raw->Clock());
            });
            std::cerr << "kxdrive-server: answering discovery probes on " << address << ":"
                      << discovery->Port() << "\n";
        } else {
            std::cerr << "kxdrive-server: no LAN discovery: " << error << "\n";
        }
    }
    std::string regions;
    for (const auto& r : config.regions) regions += (regions.empty() ? "" : ", ") + r;
    std::cerr << "kxdrive-server: listening on " << address << ":" << server->Port() << " (regions "
              << regions << ")\n";
    // `endl` flushes, so a program reading this through a pipe gets the port before `Run` starts.
    std::cout << server->Port() << std::endl;

    // `sigwait` hands over a blocked signal as an ordinary value, so `Stop` is called from normal
    // thread code rather than inside a handler.
    std::thread watcher([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        std::cerr << "kxdrive-server: " << (sig == SIGINT ? "SIGINT" : "SIGTERM") << ", stopping\n";
        server->Stop();
    });
    server->Run();
    // Joined before `server` and `stopSignals` go out of scope, as the thread uses both;
    // destroying a joinable `std::thread` would end the program.
    watcher.join();
    return 0;
}
