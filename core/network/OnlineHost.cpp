#include "core/network/OnlineHost.h"

#include <deque>
#include <mutex>
#include <thread>

#include "core/network/ChatService.h"
#include "core/network/EnetNetwork.h"
#include "core/network/OnlineSettings.h"
#include "core/network/ServerBrowser.h"
#include "core/runtime/Game.h"
#include "net/Discovery.h"
#include "net/EnetServer.h"

namespace kx {

namespace {

Status CheckPort(int port, const char* what) {
    if (port < 0 || port > 65535)
        return Status::Failure(std::string(what) + ": " + std::to_string(port) +
                               " is no port 0..65535");
    return Status::Success();
}

}  // namespace

/// The server and its discovery responder, served by a thread of their own. The log is kept
/// here until the game's frame takes it: the game's log is the main thread's.
struct OnlineHost::Hosted {
    std::unique_ptr<net::EnetServer> server;
    std::unique_ptr<net::DiscoveryResponder> discovery;
    std::thread thread;
    std::mutex mutex;
    std::deque<std::string> log;

    void Log(std::string line) {
        std::lock_guard lock(mutex);
        // A flood of bad packets must not grow the queue while the game is not stepping.
        if (log.size() < 1000) log.push_back(std::move(line));
    }
    /// Stop serving and wait for the thread: what it logged on its way out is queued after.
    void End() {
        if (server) server->Stop();
        if (thread.joinable()) thread.join();
    }
    ~Hosted() { End(); }
};

OnlineHost::OnlineHost(Game& game) : game_(game) {
    frame_ = game_.OnFrameSystems().Connect([this] { DrainLog(); });
}

OnlineHost::~OnlineHost() { Stop(); }

uint16_t OnlineHost::Port() const { return running_ ? running_->server->Port() : 0; }

uint16_t OnlineHost::DiscoveryPort() const {
    return running_ && running_->discovery ? running_->discovery->Port() : 0;
}

Status OnlineHost::Start() {
    if (running_) return Status::Success();
    PrefsStore& prefs = game_.Prefs();
    const std::string address =
        options_.hostAddress.empty() ? prefs.Get(HostAddressKey) : options_.hostAddress;
    const int port = options_.hostPort >= 0 ? options_.hostPort : prefs.Get(HostPortKey);
    const int discoveryPort =
        options_.discoveryPort >= 0 ? options_.discoveryPort : prefs.Get(DiscoveryPortKey);
    if (Status s = CheckPort(port, "host: the rooms' port"); !s) return s;
    if (Status s = CheckPort(discoveryPort, "host: the discovery port"); !s) return s;

    auto running = std::make_unique<Hosted>();
    Hosted* r = running.get();
    net::ServerConfig config;
    config.log = [r](const std::string& line) { r->Log(line); };
    net::EnetServerOptions o;
    o.address = address;
    o.port = uint16_t(port);
    std::string error;
    r->server = net::EnetServer::Start(config, o, error);
    if (!r->server) return Status::Failure("host: " + error);
    if (!options_.noDiscovery) {
        net::DiscoveryResponder::Options d;
        d.address = address;
        d.port = uint16_t(discoveryPort);
        d.roomsAddress = address == "0.0.0.0" ? "" : address;
        d.roomsPort = r->server->Port();
        d.appId = config.appId;
        d.appVersion = config.appVersion;
        r->discovery = net::DiscoveryResponder::Start(d, config.log, error);
        if (r->discovery)
            r->server->AlsoServe(
                [r](const net::Lobby& lobby) { r->discovery->Poll(lobby, r->server->Clock()); });
        else
            game_.Log("host: no LAN discovery: " + error);
    }
    r->thread = std::thread([r] { r->server->Run(); });
    // The players of this machine reach it on the loopback address when it listens on all.
    const std::string reach = address == "0.0.0.0" ? "127.0.0.1" : address;
    network_ = std::make_shared<EnetNetwork>(reach, r->server->Port());
    game_.Log("host: serving rooms on " + address + ":" + std::to_string(r->server->Port()));
    running_ = std::move(running);
    return Status::Success();
}

void OnlineHost::Stop() {
    if (!running_) return;
    // The server's last lines (how many players it told goodbye) come after its thread ends.
    running_->End();
    DrainLog();
    running_.reset();
}

void OnlineHost::DrainLog() {
    if (!running_) return;
    std::deque<std::string> lines;
    {
        std::lock_guard lock(running_->mutex);
        lines.swap(running_->log);
    }
    for (const std::string& l : lines) game_.Log("host: " + l);
}

NetBinding OnlineHost::Binding() {
    return [this](Game& game) -> std::unique_ptr<NetTransport> {
        if (Status s = Start(); !s) {
            game.ReportError(s.error);
            return nullptr;
        }
        return EnetBinding(network_)(game);
    };
}

Status UseOnlinePlay(Game& game, const OnlineOptions& options) {
    NetBinding binding;
    if (!options.server.empty()) {
        std::string host;
        uint16_t port = 0;
        if (Status s = EnetNetwork::ParseAddress(options.server, host, port); !s)
            return Status::Failure("--server: " + s.error);
        binding = EnetBinding(std::make_shared<EnetNetwork>(host, port));
    } else {
        OnlineHost& host = game.Get<OnlineHost>();
        host.SetOptions(options);
        binding = host.Binding();
    }
    game.Get<NetworkService>().UseBinding(binding);
    game.Get<ChatService>().UseBinding(binding);
    game.Get<ServerBrowser>().AimAt(options.discoveryAddress,
                                    options.discoveryPort > 0 ? options.discoveryPort : -1);
    return Status::Success();
}

}  // namespace kx
