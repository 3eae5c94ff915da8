#pragma once
// What a room server's lobby tells those looking for a game: its regions and rooms. A LAN
// discovery answer reads it; a directory of several server processes can list theirs the same
// way. Read on the thread that serves the rooms.
#include <cstddef>
#include <string>
#include <vector>

#include "net/NetMessages.h"

namespace kx::net {

class Lobby {
public:
    virtual ~Lobby() = default;
    virtual const std::vector<std::string>& Regions() const = 0;
    /// Every room of the server, listed or not.
    virtual size_t RoomCount() const = 0;
    /// The rooms the lobby of `region` lists now (visible ones), by name.
    virtual std::vector<RoomInfo> ListRooms(const std::string& region) const = 0;
};

}  // namespace kx::net
