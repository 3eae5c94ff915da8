#pragma once
// A kxdrive room server on 127.0.0.1 and a free port, served by a thread of its own for as long
// as the object lives; its log is kept for the cases to read.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/EnetServer.h"

namespace kx::test {

class EnetTestServer {
public:
    explicit EnetTestServer(net::EnetServerOptions options = {}, net::ServerLimits limits = {}) {
        net::ServerConfig config;
        config.limits = limits;
        config.log = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            log_.push_back(line);
        };
        options.address = "127.0.0.1";
        options.port = 0;
        std::string error;
        server_ = net::EnetServer::Start(std::move(config), options, error);
        EXPECT_TRUE(server_) << error;
        if (server_) thread_ = std::thread([this] { server_->Run(); });
    }
    ~EnetTestServer() {
        if (!server_) return;
        server_->Stop();
        thread_.join();
    }
    uint16_t Port() const { return server_ ? server_->Port() : 0; }
    double Clock() const { return server_ ? server_->Clock() : 0; }
    /// Whether a log line contains `part`.
    bool Logged(const std::string& part) const {
        std::lock_guard lock(mutex_);
        return std::any_of(log_.begin(), log_.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::vector<std::string> Log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    std::unique_ptr<net::EnetServer> server_;
    std::thread thread_;
};

}  // namespace kx::test
