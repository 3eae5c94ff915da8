#pragma once
// The chat server's rules, with no transport, beside the room server: users connect with a user
// id, subscribe to channels that keep their last lines for later subscribers, and publish to
// them; every subscriber gets a channel's lines in one order, each stamped with its sender. The
// hosts (loopback hub, offline mode, ENet server) hand it the chat messages of a connection and
// the room server the rest. Not thread-safe; trusts nothing a client sends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/NetMessages.h"
#include "net/RoomServer.h"

namespace kx::net {

class ChatServer {
public:
    using ClientId = RoomServer::ClientId;
    using Sender = RoomServer::Sender;
    using Closer = RoomServer::Closer;

    /// Uses the config's app id and version, clock, log and chat limits.
    ChatServer(ServerConfig config, Sender send, Closer close);
    ~ChatServer();
    ChatServer(const ChatServer&) = delete;
    ChatServer& operator=(const ChatServer&) = delete;

    /// One chat message from connection `client` (the host's id for it); the first must be a
    /// ChatConnect. What is refused is answered with OpRefused (Refused, and closed, for a bad
    /// connect).
    void Receive(ClientId client, const ClientMessage& message);
    /// The connection is gone: its user leaves every channel.
    void Close(ClientId client);

    size_t UserCount() const;
    size_t ChannelCount() const;
    /// How many lines channel `name` keeps now (0 for none), for tests.
    size_t KeptLines(const std::string& name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kx::net
