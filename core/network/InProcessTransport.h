#pragma once
// Offline mode: a server of the game's own (rooms or chat) inside this client, with nothing in
// between, so the paths that talk to a server run unchanged without one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/network/NetTransport.h"
#include "net/RoomServer.h"

namespace kx {

template <class Server>
class InProcessTransport final : public NetTransport {
public:
    InProcessTransport(net::ServerConfig config, std::function<double()> clock)
        : clock_(std::move(clock)) {
        config.clock = clock_;
        server_ = std::make_unique<Server>(
            std::move(config),
            [this](typename Server::ClientId, net::ServerMessage m) {
                inbox_.push_back(std::move(m));
            },
            [this](typename Server::ClientId, const std::string& why) {
                up_ = false;
                cause_ = why;
            });
        // A server that hands out client ids gives this one its own; the others take any id.
        if constexpr (requires(Server & s) { s.Open(); }) client_ = server_->Open();
    }
    void Send(net::ClientMessage m) override {
        if (up_) server_->Receive(client_, m);
    }
    void Poll(std::vector<net::ServerMessage>& out) override {
        for (auto& m : inbox_) out.push_back(std::move(m));
        inbox_.clear();
    }
    bool Up() const override { return up_ || !inbox_.empty(); }
    std::string Cause() const override { return cause_; }
    double LocalClock() const override { return clock_(); }
    void Close() override { up_ = false; }

private:
    std::function<double()> clock_;
    std::unique_ptr<Server> server_;
    typename Server::ClientId client_ = 1;
    std::vector<net::ServerMessage> inbox_;
    bool up_ = true;
    std::string cause_;
};

}  // namespace kx
