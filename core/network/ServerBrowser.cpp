/*
 * Runs one timed LAN search at a time: Search opens it, Step drives it from the frame event, and
 * StopSearch closes it and raises onSearchDone. Every deadline is on the machine's steady clock,
 * so game time does not affect them.
 */
#include "core/network/ServerBrowser.h"

#include <chrono>

#include "core/network/OnlineSettings.h"
#include "core/runtime/Game.h"

namespace kx {

namespace {

double MachineSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ServerBrowser::ServerBrowser(Game& game) : game_(game) {
    frame_ = game_.OnFrameSystems().Connect([this] { Step(); });
}

ServerBrowser::~ServerBrowser() = default;

Status ServerBrowser::Search(double seconds, std::string address, int port) {
    // Written as a negation so that NaN is refused too.
    if (!(seconds > 0 && seconds <= 60))
        return Status::Failure("search: 0..60 seconds, found " + std::to_string(seconds));
    if (address.empty()) address = defaultAddress_;
    if (address.empty()) address = game_.Prefs().Get(DiscoveryAddressKey);
    if (port < 0) port = defaultPort_;
    if (port < 0) port = game_.Prefs().Get(DiscoveryPortKey);
    if (port < 1 || port > 65535)
        return Status::Failure("search: the discovery port is 1..65535, found " +
                               std::to_string(port));
    std::vector<std::string> to = {address};
    // Reached only when the argument, the default and the profile all gave no address.
    if (address.empty()) {
        to = net::LocalBroadcastAddresses();
        if (to.empty()) to = {"255.255.255.255"};
    }
    std::string error;
    Game* g = &game_;
    auto search = net::DiscoverySearch::Start(
        to, uint16_t(port), "kxdrive", [g](const std::string& line) { g->Log(line); }, error);
    if (!search) return Status::Failure("search: " + error);
    // Replaced only after a successful start: a failed Search leaves the running one and its
    // results alone.
    search_ = std::move(search);
    servers_.clear();
    const double now = MachineSeconds();
    endsAt_ = now + seconds;
    nextProbe_ = now;
    Step();
    return Status::Success();
}

void ServerBrowser::StopSearch() {
    if (!search_) return;
    // Cleared before the event, so a handler may start a new search.
    search_.reset();
    onSearchDone.Raise();
}

void ServerBrowser::Step() {
    if (!search_) return;
    const double now = MachineSeconds();
    if (now >= nextProbe_ && now < endsAt_) {
        search_->SendProbe();
        nextProbe_ = now + kProbeInterval;
    }
    const size_t known = servers_.size();
    search_->Poll();
    servers_ = search_->Servers();
    // Only entries past the old count are announced: with 2 known and 3 now, just index 2.
    for (size_t i = known; i < servers_.size(); ++i) onServerFound.Raise(servers_[i]);
    if (now >= endsAt_) StopSearch();
}

}  // namespace kx
