/*
 * Runs the rooms of a game server: each client message changes shared state and sends the results
 * out through the callbacks given to the constructor. A connection starts with Open, has to pass
 * OnHello before Receive dispatches its other messages, and ends with Close, which first takes it
 * out of its room. The rooms map owns the rooms while a client only points to its own, so Enter
 * and Leave update both sides together. Each room keeps a buffer of objects and calls that Enter
 * replays to a late joiner and that Leave and OnScene prune. There is no locking, so calls must
 * not overlap.
 */
#include "net/RoomServer.h"

#include <algorithm>

namespace kx::net {

const char* RpcTargetName(RpcTarget t) {
    switch (t) {
        case RpcTarget::All:
            return "All";
        case RpcTarget::AllBuffered:
            return "AllBuffered";
        case RpcTarget::Others:
            return "Others";
    }
    return "unknown";
}

const char* JoinFailureName(JoinFailure f) {
    switch (f) {
        case JoinFailure::RoomMissing:
            return "RoomMissing";
        case JoinFailure::RoomFull:
            return "RoomFull";
        case JoinFailure::RoomClosed:
            return "RoomClosed";
        case JoinFailure::NameTaken:
            return "NameTaken";
        case JoinFailure::NoOpenRoom:
            return "NoOpenRoom";
        case JoinFailure::BadRequest:
            return "BadRequest";
    }
    return "unknown";
}

// One room, owned by Impl::rooms from its creation until its last member leaves. It stays at one
// address all that time, which the pointers in Client rely on.
struct RoomServer::Room {
    std::string region;
    std::string name;
    RoomOptions options;
    PropertyTable properties;
    struct Member {
        ClientId client;
        PlayerInfo info;
    };
    // Enter appends with a growing number, so the order holds without sorting and the front is the
    // member who has been here longest.
    std::vector<Member> members;  // by actor number
    // Only counts up, so the number of a player who left is not given out again in this room. It
    // starts at 1 because 0 stands for the room itself or for nobody.
    int32_t nextActor = 1;
    // 0 only until the first member enters; after that Leave hands it on whenever the master goes.
    int32_t master = 0;
    std::map<int32_t, int32_t> viewOwners;  // instantiated views only
    struct Buffered {
        int32_t sender;
        std::variant<Instantiation, RpcCall> event;
    };
    // Each entry keeps its sender beside the event, so that both kinds can be counted and removed
    // by actor without opening the variant.
    std::vector<Buffered> buffer;  // in the order the server received them
    std::string scene;

    Member* Find(int32_t actor) {
        for (auto& m : members)
            if (m.info.actor == actor) return &m;
        return nullptr;
    }
    bool Full() const { return options.maxPlayers != 0 && members.size() >= options.maxPlayers; }
};

// What the server knows of one connection. room and actor are set and cleared together, so a null
// room goes with actor 0. A client in a room is not in the lobby: Enter clears inLobby, and
// Receive refuses a lobby join while room is set.
struct RoomServer::Client {
    bool greeted = false;
    std::string nickname;
    std::string region;
    bool inLobby = false;
    Room* room = nullptr;
    int32_t actor = 0;
};

// The state and the message handlers behind RoomServer. Handlers check everything before they
// change anything, so a refused request leaves the room as it was. Most refusals go out as
// OpRefused; failures to enter a room go out as JoinFailed, which carries the operation and a
// code.
struct RoomServer::Impl {
    RoomServer& self;
    Sender send;
    Closer close;
    GroupSender group;
    ClientId nextClient = 1;
    std::map<ClientId, Client> clients;
    std::map<std::string, std::unique_ptr<Room>> rooms;  // "region/name"
    std::vector<ClientId> toRoom;  // ToRoom's receivers; the transport never calls back in

    const ServerConfig& Config() const { return self.config_; }
    const ServerLimits& Limits() const { return self.config_.limits; }
    // Without a clock the time is 0, and a Pong then carries 0 as its server time.
    double Now() const { return Config().clock ? Config().clock() : 0.0; }

    void Log(const std::string& line) const {
        if (Config().log) Config().log(line);
    }
    void Refuse(ClientId id, const std::string& why) {
        Log("client " + std::to_string(id) + ": " + why);
        send(id, OpRefused{why});
    }
    static std::string Key(const std::string& region, const std::string& name) {
        return region + "/" + name;
    }

    // --- the lobby -------------------------------------------------------------------------

    RoomInfo Describe(const Room& r, bool removed) const {
        RoomInfo info;
        info.name = r.name;
        info.open = r.options.open;
        info.visible = r.options.visible;
        // Hiding a room looks like its removal to those in the lobby, so they drop it from their
        // lists although it still runs.
        info.removed = removed || !r.options.visible;
        // The count travels in one byte. Without the clamp a room of 300 players would be listed
        // with 300 - 256 = 44; with it the list says 255.
        info.playerCount = static_cast<uint8_t>(std::min<size_t>(r.members.size(), 255));
        info.maxPlayers = r.options.maxPlayers;
        // A listed key that the room has not set yet is left out rather than sent with an empty
        // value.
        for (const auto& key : r.options.lobbyProperties)
            if (auto it = r.properties.find(key); it != r.properties.end())
                info.properties.emplace(key, it->second);
        return info;
    }
    // Tells the lobby clients of the room's region about one room. It reads the room, so it must
    // run before the room is erased, and after the change it reports.
    void ListChanged(const Room& r, bool removed) {
        const RoomInfo info = Describe(r, removed);
        for (auto& [id, c] : clients)
            if (c.inLobby && c.region == r.region) send(id, RoomListUpdate{{info}});
    }

    // --- rooms -----------------------------------------------------------------------------

    void ToRoom(const Room& r, const ServerMessage& m, int32_t exceptActor = 0) {
        // Sends to the members one by one, or in a single group call if the host gave a group
        // sender. exceptActor 0 leaves nobody out, as actor numbers start at 1.
        if (!group) {
            for (const auto& mem : r.members)
                if (mem.info.actor != exceptActor) send(mem.client, m);
            return;
        }
        toRoom.clear();
        for (const auto& mem : r.members)
            if (mem.info.actor != exceptActor) toRoom.push_back(mem.client);
        if (!toRoom.empty()) group(toRoom, m);
    }

    // Puts the client in the room and brings it up to date. The caller has checked that it may
    // enter. The client hears LobbyLeft, then JoinedRoom, then the buffered events, so it knows
    // the room and its players before the first object or call arrives.
    void Enter(ClientId id, Client& c, Room& r, bool created) {
        if (c.inLobby) {
            c.inLobby = false;
            send(id, LobbyLeft{});
        }
        Room::Member m{id, {}};
        m.info.actor = r.nextActor++;
        m.info.nickname = c.nickname;
        // Added before JoinedRoom is filled in, so the player list sent to the joiner includes the
        // joiner.
        r.members.push_back(m);
        c.room = &r;
        c.actor = m.info.actor;
        // Only true for the creator: a room that empties is erased, so later arrivals find a
        // master already set.
        if (r.master == 0) r.master = m.info.actor;

        JoinedRoom j;
        j.name = r.name;
        j.created = created;
        j.maxPlayers = r.options.maxPlayers;
        j.open = r.options.open;
        j.visible = r.options.visible;
        j.properties = r.properties;
        for (const auto& mem : r.members) j.players.push_back(mem.info);
        j.localActor = m.info.actor;
        j.master = r.master;
        j.scene = r.scene;
        send(id, std::move(j));
        // The late joiner gets the room's history in the order it happened, so an object is
        // always created before the calls that name it.
        for (const auto& b : r.buffer)
            std::visit([&](const auto& e) { send(id, ServerMessage(e)); }, b.event);
        // The others hear of the newcomer only now; the joiner is left out because it found itself
        // in the player list.
        ToRoom(r, PlayerEntered{m.info}, m.info.actor);
        ListChanged(r, false);
    }

    // Takes the client out of its room and tells those who stay, in this order: destroyed views,
    // the departure, a new master if needed. It does nothing outside a room, so Close can call it
    // for any client. LeftRoom is not sent here but by Receive, since a closed connection has
    // nobody to read it.
    void Leave(ClientId id, Client& c) {
        Room* r = c.room;
        if (!r) return;
        const int32_t actor = c.actor;
        // Cleared before anything else, so the client holds no pointer to the room when the last
        // departure erases it.
        c.room = nullptr;
        c.actor = 0;
        // Done before the broadcasts, so the leaver receives none of them, and before the
        // emptiness check and the choice of a new master, which both look at who is left.
        std::erase_if(r->members, [&](const Room::Member& m) { return m.info.actor == actor; });
        // With the option off, the leaver's objects and calls stay in the buffer and later joiners
        // still receive them; the views also keep the departed actor as their owner.
        if (r->options.cleanupCacheOnLeave) {
            // The view ids are collected first because the buffer filter below needs them. If
            // actor 2 leaves owning view 2001, a call by actor 3 on view 2001 goes as well, while
            // actor 3's call on view 5 stays.
            std::vector<int32_t> gone;
            for (auto it = r->viewOwners.begin(); it != r->viewOwners.end();) {
                if (it->second == actor) {
                    gone.push_back(it->first);
                    it = r->viewOwners.erase(it);
                } else {
                    ++it;
                }
            }
            std::erase_if(r->buffer, [&](const Room::Buffered& b) {
                if (b.sender == actor) return true;
                // Calls of others on the leaver's objects would name nothing for a later joiner.
                const auto* call = std::get_if<RpcCall>(&b.event);
                return call && std::find(gone.begin(), gone.end(), call->viewId) != gone.end();
            });
            if (!gone.empty()) ToRoom(*r, ViewsDestroyed{gone});
        }
        ToRoom(*r, PlayerLeft{actor});
        if (r->members.empty()) {
            // Announced while the room still exists, because the erase on the next line destroys
            // it and r with it. Returning at once keeps the code below from touching it.
            ListChanged(*r, true);
            rooms.erase(Key(r->region, r->name));
            return;
        }
        if (r->master == actor) {
            // The front has the lowest actor number: with actors 2, 4 and 5 left, actor 2 becomes
            // master.
            r->master = r->members.front().info.actor;
            ToRoom(*r, MasterChanged{r->master});
        }
        ListChanged(*r, false);
    }

    bool NameOk(ClientId id, const std::string& what, const std::string& name, bool allowEmpty) {
        if ((!allowEmpty && name.empty()) || name.size() > Limits().maxNameLength) {
            Refuse(id, what + " must be 1.." + std::to_string(Limits().maxNameLength) +
                           " characters, found " + std::to_string(name.size()));
            return false;
        }
        return true;
    }

    void Fail(ClientId id, RoomOp op, JoinFailure code, const std::string& why) {
        send(id, JoinFailed{op, code, why});
    }

    // Ready to enter a room: greeted and not in one.
    bool CanEnter(ClientId id, Client& c, RoomOp op) {
        // Receive has already turned away clients that have not greeted, so only the room needs
        // checking here.
        if (c.room) {
            Fail(id, op, JoinFailure::BadRequest, "already in room " + c.room->name);
            return false;
        }
        return true;
    }

    void OnCreate(ClientId id, Client& c, const CreateRoom& m) {
        if (!CanEnter(id, c, RoomOp::Create)) return;
        if (m.name.empty() || m.name.size() > Limits().maxNameLength)
            return Fail(
                id, RoomOp::Create, JoinFailure::BadRequest,
                "a room name is 1.." + std::to_string(Limits().maxNameLength) + " characters");
        // Names are unique within a region only: the key holds both, so two regions can each have
        // a room called "duel".
        if (rooms.count(Key(c.region, m.name)))
            return Fail(id, RoomOp::Create, JoinFailure::NameTaken,
                        "a room named " + m.name + " exists");
        // The limit counts the rooms of all regions together.
        if (rooms.size() >= Limits().maxRooms)
            return Fail(id, RoomOp::Create, JoinFailure::BadRequest, "the server is full");
        if (TableSize(m.options.initialProperties) > Limits().maxPropertyBytes)
            return Fail(id, RoomOp::Create, JoinFailure::BadRequest,
                        "the room's properties exceed " +
                            std::to_string(Limits().maxPropertyBytes) + " bytes");
        auto room = std::make_unique<Room>();
        room->region = c.region;
        room->name = m.name;
        room->options = m.options;
        room->properties = m.options.initialProperties;
        // Taken before the pointer moves into the map. The move hands over ownership but leaves
        // the Room where it is, so the reference stays good for Enter.
        Room& r = *room;
        rooms.emplace(Key(c.region, m.name), std::move(room));
        Enter(id, c, r, true);
    }

    void OnJoin(ClientId id, Client& c, const JoinRoom& m) {
        if (!CanEnter(id, c, RoomOp::Join)) return;
        auto it = rooms.find(Key(c.region, m.name));
        if (it == rooms.end())
            return Fail(
                id, RoomOp::Join, JoinFailure::RoomMissing,
                "no room named " + m.name.substr(0, Limits().maxNameLength) + " in " + c.region);
        Room& r = *it->second;
        // A room that is both closed and full is reported as closed.
        if (!r.options.open)
            return Fail(id, RoomOp::Join, JoinFailure::RoomClosed, "room " + m.name + " is closed");
        if (r.Full())
            return Fail(id, RoomOp::Join, JoinFailure::RoomFull, "room " + m.name + " is full");
        Enter(id, c, r, false);
    }

    void OnJoinRandom(ClientId id, Client& c) {
        if (!CanEnter(id, c, RoomOp::JoinRandom)) return;
        // Takes the first fitting room in key order, not a random one, so players gather in the
        // same room until it fills. Hidden rooms are passed over here, though OnJoin lets in
        // anyone who gives their name.
        for (auto& [k, r] : rooms) {
            if (r->region == c.region && r->options.open && r->options.visible && !r->Full()) {
                Enter(id, c, *r, false);
                return;
            }
        }
        Fail(id, RoomOp::JoinRandom, JoinFailure::NoOpenRoom,
             "no open room with a free place in " + c.region);
    }

    void OnSetProperties(ClientId id, Client& c, const SetProperties& m) {
        Room* r = c.room;
        if (!r) return Refuse(id, "set properties: not in a room");
        PropertyTable* target = &r->properties;
        if (m.actor != 0) {
            if (m.actor != c.actor)
                return Refuse(id, "set properties: player " + std::to_string(m.actor) +
                                      " is not you (you are " + std::to_string(c.actor) + ")");
            // Find cannot return null here: a client whose room is set is a member of it under its
            // own actor number.
            target = &r->Find(c.actor)->info.properties;
        }
        // The new values are merged into a copy and the copy is measured, so a table that grows
        // too large changes nothing. With a limit of 100 bytes, a table of 90 and a new entry of
        // 11 make 101 and are refused, while overwriting an int32 with another leaves the size at
        // 90.
        PropertyTable next = *target;
        for (const auto& [k, v] : m.values) next[k] = v;
        if (TableSize(next) > Limits().maxPropertyBytes)
            return Refuse(id, "set properties: the table would exceed " +
                                  std::to_string(Limits().maxPropertyBytes) + " bytes");
        *target = std::move(next);
        // Unlike an RPC this goes to the sender too, and it carries only the values that were set,
        // not the whole table.
        ToRoom(*r, PropertiesChanged{m.actor, m.values, c.actor});
        if (m.actor == 0) {
            // Lobby clients see only the listed keys, so other changes cost them no message. The
            // return after the first match sends one update even when several listed keys changed.
            for (const auto& key : r->options.lobbyProperties)
                if (m.values.count(key)) return ListChanged(*r, false);
        }
    }

    void OnSetFlags(ClientId id, Client& c, const SetRoomFlags& m) {
        Room* r = c.room;
        if (!r) return Refuse(id, "room flags: not in a room");
        if (r->master != c.actor) return Refuse(id, "room flags: only the master client sets them");
        // A flag that is not given keeps its value; the broadcast carries both as they now stand.
        if (m.open) r->options.open = *m.open;
        if (m.visible) r->options.visible = *m.visible;
        ToRoom(*r, RoomFlagsChanged{r->options.open, r->options.visible});
        ListChanged(*r, false);
    }

    // Objects and AllBuffered calls count together, so they share one limit per player. Entries
    // that Leave or OnScene removed no longer count.
    size_t BufferedBy(const Room& r, int32_t actor) const {
        return static_cast<size_t>(std::count_if(r.buffer.begin(), r.buffer.end(),
                                                 [&](const auto& b) { return b.sender == actor; }));
    }
    // Scene views, 1 to 999, are accepted without a record because the server does not know which
    // of them a scene has. Any other id must have been instantiated in this room.
    bool ViewExists(const Room& r, int32_t viewId) const {
        return (viewId > 0 && viewId < kViewIdsPerActor) || r.viewOwners.count(viewId);
    }

    // Passes a call on to the other members. The message is taken by value because the sender is
    // written into it before it is stored or sent.
    void OnRpc(ClientId id, Client& c, RpcCall m) {
        Room* r = c.room;
        if (!r) return Refuse(id, "RPC " + m.method.substr(0, 64) + ": not in a room");
        if (m.method.empty() || m.method.size() > Limits().maxNameLength)
            return Refuse(id, "RPC: a method name is 1.." + std::to_string(Limits().maxNameLength) +
                                  " characters");
        if (!ViewExists(*r, m.viewId))
            return Refuse(id, "RPC " + m.method + ": no view " + std::to_string(m.viewId));
        if (ValuesSize(m.args) > kMaxArgsBytes)
            return Refuse(id, "RPC " + m.method + ": arguments exceed " +
                                  std::to_string(kMaxArgsBytes) + " bytes");
        // A wrong sender is logged and overwritten, not refused. 0 is what a client leaves when it
        // fills in nothing, so that is not logged.
        if (m.sender != c.actor && m.sender != 0)
            Log("client " + std::to_string(id) + ": RPC " + m.method + " claimed sender " +
                std::to_string(m.sender) + "; stamped " + std::to_string(c.actor));
        m.sender = c.actor;
        if (m.target == RpcTarget::AllBuffered) {
            // Checked before the call is stored or sent: with a limit of 3, a player's fourth
            // buffered call reaches nobody.
            if (BufferedBy(*r, c.actor) >= Limits().maxBufferedPerClient)
                return Refuse(id, "RPC " + m.method + ": more than " +
                                      std::to_string(Limits().maxBufferedPerClient) +
                                      " buffered calls");
            r->buffer.push_back({c.actor, m});
        }
        // The sender ran it already (All, AllBuffered) or asked not to (Others).
        ToRoom(*r, m, c.actor);
    }

    void OnInstantiate(ClientId id, Client& c, Instantiation m) {
        Room* r = c.room;
        if (!r) return Refuse(id, "instantiate " + m.prefab.substr(0, 64) + ": not in a room");
        if (!NameOk(id, "a prefab name", m.prefab, false)) return;
        // Actor 3 may use 3001 to 3999: first is 3001, and first + 999 = 4000 is already too high.
        // 64 bits keep the product from overflowing for a large actor number.
        const int64_t first = int64_t(c.actor) * kViewIdsPerActor + 1;
        if (m.viewId < first || m.viewId >= first + kViewIdsPerActor - 1)
            return Refuse(id, "instantiate " + m.prefab + ": view id " + std::to_string(m.viewId) +
                                  " is not one of player " + std::to_string(c.actor) + "'s (" +
                                  std::to_string(first) + ".." +
                                  std::to_string(first + kViewIdsPerActor - 2) + ")");
        if (r->viewOwners.count(m.viewId))
            return Refuse(id, "instantiate " + m.prefab + ": view id " + std::to_string(m.viewId) +
                                  " is in use");
        if (BufferedBy(*r, c.actor) >= Limits().maxBufferedPerClient)
            return Refuse(id, "instantiate " + m.prefab + ": more than " +
                                  std::to_string(Limits().maxBufferedPerClient) +
                                  " buffered objects and calls");
        m.owner = c.actor;
        // Owner and buffer entry are written together: the first lets calls and state writes name
        // the view, the second shows the object to later joiners.
        r->viewOwners[m.viewId] = c.actor;
        r->buffer.push_back({c.actor, m});
        ToRoom(*r, m, c.actor);
    }

    // Passes on a state write, but only from the view's owner. Nothing is stored, so a late joiner
    // sees a view's state with the next write.
    void OnState(ClientId id, Client& c, StateUpdate m) {
        Room* r = c.room;
        if (!r) return;  // a late state write after leaving: nothing to do
        auto it = r->viewOwners.find(m.viewId);
        const bool scene = m.viewId > 0 && m.viewId < kViewIdsPerActor;
        // Scene views are written by the current master, so the right moves along when the master
        // changes. An unknown view gets -1, which matches no actor, and the write is refused.
        const int32_t owner = scene ? r->master : (it == r->viewOwners.end() ? -1 : it->second);
        if (owner != c.actor)
            return Refuse(
                id, "state of view " + std::to_string(m.viewId) + ": only its owner writes it");
        if (ValuesSize(m.values) > kMaxArgsBytes)
            return Refuse(id, "state of view " + std::to_string(m.viewId) + ": exceeds " +
                                  std::to_string(kMaxArgsBytes) + " bytes");
        m.sender = c.actor;
        ToRoom(*r, m, c.actor);
    }

    void OnScene(ClientId id, Client& c, const SceneChange& m) {
        Room* r = c.room;
        if (!r) return Refuse(id, "load scene: not in a room");
        if (r->master != c.actor) return Refuse(id, "load scene: only the master client loads");
        if (!NameOk(id, "a scene name", m.scene, false)) return;
        // Kept for JoinedRoom, which tells later arrivals which scene to load.
        r->scene = m.scene;
        // Objects and calls belong to the scene they were made in.
        r->buffer.clear();
        // This also frees the view ids, so players can use the same numbers again in the new
        // scene.
        r->viewOwners.clear();
        ToRoom(*r, m, c.actor);
    }

    void OnHello(ClientId id, Client& c, const Hello& m) {
        if (c.greeted) return Refuse(id, "hello: already connected");
        std::string why;
        // The first check that fails gives the reason. Text from the client is cut to 64
        // characters, so a huge hello cannot make a huge log line or reply.
        if (m.appId != Config().appId)
            why = "this server serves " + Config().appId + ", not " + m.appId.substr(0, 64);
        else if (m.appVersion != Config().appVersion)
            why = "the game is version " + m.appVersion.substr(0, 64) + " and the server " +
                  Config().appVersion + ": update the game to play online";
        else if (m.nickname.size() > Limits().maxNameLength)
            why = "a nickname is at most " + std::to_string(Limits().maxNameLength) + " characters";
        else if (std::find(Config().regions.begin(), Config().regions.end(), m.region) ==
                 Config().regions.end())
            why = "this server has no region " + m.region.substr(0, 64);
        if (!why.empty()) {
            Log("client " + std::to_string(id) + " refused: " + why);
            // Sent before the close, since the client learns the reason from this message.
            send(id, Refused{why});
            close(id, why);
            return;
        }
        c.greeted = true;
        c.nickname = m.nickname;
        c.region = m.region;
        send(id, Welcome{Config().regions});
    }
};

// Impl only stores the reference to this object here and reads config_ when a message is handled,
// so it can be built before config_ is.
RoomServer::RoomServer(ServerConfig config, Sender send, Closer close, GroupSender group)
    : impl_(std::make_unique<Impl>(
          Impl{*this, std::move(send), std::move(close), std::move(group), 1, {}, {}, {}})),
      config_(std::move(config)) {}

// Defined here, where Impl is a complete type, because destroying impl_ needs its definition.
RoomServer::~RoomServer() = default;

// Registers a connection that has not greeted yet. Ids count up and are not reused, so a late
// message for a closed client cannot reach a newer one.
RoomServer::ClientId RoomServer::Open() {
    const ClientId id = impl_->nextClient++;
    impl_->clients[id] = Client{};
    return id;
}

// Finds the client and hands the message to its handler by type. The first message has to be a
// Hello; anything else before that closes the connection without a Refused.
void RoomServer::Receive(ClientId id, const ClientMessage& message) {
    Impl& s = *impl_;
    auto it = s.clients.find(id);
    if (it == s.clients.end()) return;  // closed meanwhile
    Client& c = it->second;
    if (!c.greeted && !std::holds_alternative<Hello>(message)) {
        s.Log("client " + std::to_string(id) + ": spoke before its hello; closed");
        s.close(id, "the first message must be a hello");
        return;
    }
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Hello>) {
                s.OnHello(id, c, m);
            } else if constexpr (std::is_same_v<M, JoinLobby>) {
                if (c.room) return s.Refuse(id, "join lobby: leave the room first");
                if (c.inLobby) return;
                c.inLobby = true;
                // The confirmation goes first, then the full list of visible rooms in the region,
                // even when it is empty. From then on ListChanged sends single rooms.
                s.send(id, LobbyJoined{});
                std::vector<RoomInfo> all;
                for (const auto& [k, r] : s.rooms)
                    if (r->region == c.region && r->options.visible)
                        all.push_back(s.Describe(*r, false));
                s.send(id, RoomListUpdate{std::move(all)});
            } else if constexpr (std::is_same_v<M, LeaveLobby>) {
                if (!c.inLobby) return;
                c.inLobby = false;
                s.send(id, LobbyLeft{});
            } else if constexpr (std::is_same_v<M, CreateRoom>) {
                s.OnCreate(id, c, m);
            } else if constexpr (std::is_same_v<M, JoinRoom>) {
                s.OnJoin(id, c, m);
            } else if constexpr (std::is_same_v<M, JoinRandomRoom>) {
                s.OnJoinRandom(id, c);
            } else if constexpr (std::is_same_v<M, LeaveRoom>) {
                if (!c.room) return s.Refuse(id, "leave room: not in a room");
                s.Leave(id, c);
                s.send(id, LeftRoom{});
            } else if constexpr (std::is_same_v<M, SetProperties>) {
                s.OnSetProperties(id, c, m);
            } else if constexpr (std::is_same_v<M, SetRoomFlags>) {
                s.OnSetFlags(id, c, m);
            } else if constexpr (std::is_same_v<M, RpcCall>) {
                s.OnRpc(id, c, m);
            } else if constexpr (std::is_same_v<M, Instantiation>) {
                s.OnInstantiate(id, c, m);
            } else if constexpr (std::is_same_v<M, StateUpdate>) {
                s.OnState(id, c, m);
            } else if constexpr (std::is_same_v<M, SceneChange>) {
                s.OnScene(id, c, m);
            } else if constexpr (std::is_same_v<M, Ping>) {
                s.send(id, Pong{m.clientTime, s.Now()});
            } else {
                // The host hands chat messages to the chat server; one here went astray.
                s.Refuse(id, std::string("a chat message is not for the room server"));
            }
        },
        message);
}

void RoomServer::Close(ClientId id) {
    auto it = impl_->clients.find(id);
    if (it == impl_->clients.end()) return;
    // Leave must come before the erase: it reads the client's room and actor, and without it the
    // room would keep a member whose connection is gone.
    impl_->Leave(id, it->second);
    impl_->clients.erase(id);
}

size_t RoomServer::RoomCount() const { return impl_->rooms.size(); }
size_t RoomServer::ClientCount() const { return impl_->clients.size(); }

std::vector<RoomInfo> RoomServer::ListRooms(const std::string& region) const {
    std::vector<RoomInfo> out;
    for (const auto& [key, room] : impl_->rooms)
        if (room->region == region && room->options.visible)
            out.push_back(impl_->Describe(*room, false));
    return out;
}

// An unknown room gives a default RoomInfo, recognisable by its empty name. A hidden room is
// described too, with removed set.
RoomInfo RoomServer::DescribeRoom(const std::string& region, const std::string& name) const {
    auto it = impl_->rooms.find(Impl::Key(region, name));
    return it == impl_->rooms.end() ? RoomInfo{} : impl_->Describe(*it->second, false);
}

// Gives 0 for an unknown room as well as for one with an empty buffer.
size_t RoomServer::BufferedCount(const std::string& region, const std::string& name) const {
    auto it = impl_->rooms.find(Impl::Key(region, name));
    return it == impl_->rooms.end() ? 0 : it->second->buffer.size();
}

}  // namespace kx::net
