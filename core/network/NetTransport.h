#pragma once
// A binding's connection to a room server, as the NetworkService uses it: ordered messages both
// ways, the local monotonic clock network time is measured against, and whether the link is up.
#include <string>
#include <vector>

#include "net/NetMessages.h"

namespace kx {

class NetTransport {
public:
    virtual ~NetTransport() = default;
    /// Queue one message to the server. Ignored once the link is down.
    virtual void Send(net::ClientMessage message) = 0;
    /// Append the messages that have arrived, oldest first.
    virtual void Poll(std::vector<net::ServerMessage>& out) = 0;
    /// False once the connection died or was closed; `Cause` then says why.
    virtual bool Up() const = 0;
    virtual std::string Cause() const = 0;
    /// Seconds of a monotonic clock local to this client (never the wall clock).
    virtual double LocalClock() const = 0;
    /// End the connection from this side.
    virtual void Close() = 0;
};

}  // namespace kx
