#pragma once
// Handles to one listener of an Event. A Connection only names the connection (the event's list,
// held weakly, and a serial number), so it may be copied freely and may outlive its event: then it
// reads disconnected and Disconnect does nothing. A ScopedConnection owns one and ends it when it
// goes, for listeners that are not engine objects (per-game services).
#include <cstdint>
#include <memory>
#include <utility>

namespace kx {

namespace detail {
/// What a Connection asks of the event's list, whatever the event's arguments.
class ConnectionList {
public:
    virtual ~ConnectionList() = default;
    virtual void Disconnect(uint64_t serial) = 0;
    virtual bool Connected(uint64_t serial) const = 0;
};
}  // namespace detail

class Connection {
public:
    Connection() = default;

    /// End the connection: later raises do not call it (a raise in progress still does, unless
    /// the listener object is destroyed). Nothing happens when it has already ended.
    void Disconnect() {
        if (auto list = list_.lock()) list->Disconnect(serial_);
        list_.reset();
    }
    /// The event is alive, still holds the connection, and its listener object (if any) is alive
    /// and not being destroyed.
    bool Connected() const {
        const auto list = list_.lock();
        return list && list->Connected(serial_);
    }

private:
    template <class Owner, class... Args>
    friend class Event;
    Connection(std::weak_ptr<detail::ConnectionList> list, uint64_t serial)
        : list_(std::move(list)), serial_(serial) {}

    std::weak_ptr<detail::ConnectionList> list_;
    uint64_t serial_ = 0;
};

/// Owns a connection and disconnects it when destroyed or assigned over. Movable, not copyable.
class ScopedConnection {
public:
    ScopedConnection() = default;
    explicit ScopedConnection(Connection c) : connection_(std::move(c)) {}
    ScopedConnection(ScopedConnection&& other) noexcept
        : connection_(std::exchange(other.connection_, {})) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            connection_.Disconnect();
            connection_ = std::exchange(other.connection_, {});
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { connection_.Disconnect(); }

    void Disconnect() { connection_.Disconnect(); }
    bool Connected() const { return connection_.Connected(); }
    /// Give up ownership: the connection stays until ended some other way.
    Connection Release() { return std::exchange(connection_, {}); }

private:
    Connection connection_;
};

}  // namespace kx
