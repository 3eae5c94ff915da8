/*
 * Keeps a client's copy of a server's rooms and turns the game's requests into messages. A room
 * request checks state_, queues its message and returns; the answer arrives later, when Step polls
 * the transport on the frame signal and hands each message to Handle, which updates the room, the
 * lobby list and the views and raises the events. views_ maps view ids to the views that RPCs and
 * state streams are addressed to. Offline play takes the same path against an in-process server.
 * Lost is the shared way out of a connection and leaves the service ready to connect again.
 */
#include "core/network/NetworkService.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

#include "core/network/InProcessTransport.h"
#include "core/network/NetworkView.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/TypeBuilder.h"
#include "core/runtime/TypeRegistry.h"
#include "net/RoomServer.h"

namespace kx {

namespace {

// Configures the in-process server of offline play from the same settings the client puts in its
// Hello, so app id, version and region agree on both sides.
net::ServerConfig ServerConfigOf(const ConnectSettings& s) {
    net::ServerConfig config;
    config.appId = s.appId;
    config.appVersion = s.appVersion;
    config.regions = {s.region};
    return config;
}

// Round trips measured right after connecting, then one every few seconds.
constexpr int kFirstPings = 5;
// In seconds of the transport's clock; it applies once kFirstPings round trips have been answered.
constexpr double kPingEvery = 2.0;

std::string ViewLabel(const NetworkView& v) {
    return "view " + std::to_string(v.ViewId()) + " (" + v.Owner().Name() + ")";
}

/// An RPC argument as the operation machinery parses it.
bool ToActionArg(const net::NetValue& v, ActionArg& out, std::string& error) {
    // Picks the text form by the value's type at compile time. Value types without a branch of
    // their own end in the last one, which fails with the type's name and leaves `out` as it was.
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                out.text = x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int32_t>) {
                // A uint8_t is promoted to int here, so 7 becomes "7" and not a control character.
                out.text = std::to_string(x);
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                char buf[32];
                // Without a precision, to_chars writes the shortest text that reads back as the
                // same value: 0.1f gives "0.1". The longest such double takes 24 characters, so 32
                // are enough.
                auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
                out.text.assign(buf, p);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.text = x;
                // Keeps a string apart from the other kinds: the string "5" and the number 5 have
                // the same text and differ in this flag.
                out.quoted = true;
            } else {
                error = std::string("an RPC argument cannot be a ") + net::ValueTypeName(v);
                return false;
            }
            return true;
        },
        v);
}

// Stops at the first value that cannot be converted and names its position, counted from 1. `out`
// is then only partly filled, so callers must not use it after a failure.
bool ToActionArgs(const std::vector<net::NetValue>& in, std::vector<ActionArg>& out,
                  std::string& error) {
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (!ToActionArg(in[i], out[i], error)) {
            error = "argument " + std::to_string(i + 1) + ": " + error;
            return false;
        }
    }
    return true;
}

/// The components of `obj` that receive `method`, in component order.
std::vector<std::pair<Component*, const OperationInfo*>> RpcReceivers(const GameObject& obj,
                                                                      std::string_view method) {
    std::vector<std::pair<Component*, const OperationInfo*>> out;
    // Several components of one object may answer to the same method, each with its own operation;
    // a component on its way out takes no more calls.
    for (const auto& c : obj.Components())
        if (!c->IsDestroying())
            if (const OperationInfo* op = c->Type().FindRpc(method)) out.emplace_back(c.get(), op);
    return out;
}

/// Room properties as a script writes them: "KEY=VALUE,KEY=VALUE" (see CreateRoomWithProperties).
Status ParseRoomProperties(const std::string& text, net::PropertyTable& out) {
    // Starts with one open entry, and each comma outside quotes opens another. "A=1," therefore
    // yields a second, empty entry, which is refused below as not KEY=VALUE.
    std::vector<std::string> items(1);
    bool quoted = false;
    for (char c : text) {
        // The quote stays in the entry, since the value parser below tells a string by it.
        // "M='a,b',N=1" splits into M='a,b' and N=1.
        if (c == '\'') quoted = !quoted;
        if (c == ',' && !quoted)
            items.emplace_back();
        else
            items.back() += c;
    }
    if (quoted) return Status::Failure("room properties: a single quote is not closed");
    // Has to return before the loop: no text still leaves one empty entry, which would be refused,
    // while a room without properties is allowed.
    if (text.empty()) return Status::Success();
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        const std::string where = "room properties: entry " + std::to_string(i + 1);
        // The first '=' splits the entry, so "A=B=C" is the key A with the value B=C. Blanks are
        // not trimmed and become part of the key or value.
        const auto eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            return Status::Failure(where + " is not KEY=VALUE: '" + item.substr(0, 60) + "'");
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (out.count(key)) return Status::Failure(where + ": '" + key + "' is given twice");
        const char* b = value.data();
        const char* e = b + value.size();
        long long whole = 0;
        double number = 0;
        // The order of these cases decides the type. Quotes come first, so '5' and 'true' stay
        // strings; then bool, int32, double, and at last plain text for what fits none of them.
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
            out[key] = value.substr(1, value.size() - 2);
        } else if (value == "true" || value == "false") {
            out[key] = value == "true";
        } else if (auto [p, ec] = std::from_chars(b, e, whole);
                   ec != std::errc::invalid_argument && p == e && !value.empty()) {
            // "42" becomes an int32. "1.5" stops the integer parse at the point and goes on to the
            // double case. "3000000000" fits a long long but not an int32 and is refused here
            // rather than silently becoming a double; digits beyond a long long are refused the
            // same way.
            if (ec == std::errc::result_out_of_range || whole < INT32_MIN || whole > INT32_MAX)
                return Status::Failure(where + ": " + value.substr(0, 40) +
                                       " is beyond an int32 (write it with a point for a double)");
            out[key] = int32_t(whole);
        } else if (auto [q, ec2] = std::from_chars(b, e, number);
                   ec2 == std::errc() && q == e && std::isfinite(number)) {
            // Only finite numbers that use up the whole value get here; "inf" and "1e400" fall
            // through and are kept as text.
            out[key] = number;
        } else {
            // Also takes the empty value, so "KEY=" stores an empty string.
            out[key] = value;
        }
    }
    return Status::Success();
}

}  // namespace

// Rooms as operations and read-only properties, so a script or a layout reaches them by name:
// `call NetworkService.JoinRoom "R1"`, `expect field NetworkService.playerCount == 2`.
void NetworkService::Describe(TypeBuilder<NetworkService>& type) {
    type.ClassWide();
    KX_OPERATIONS(type, ConnectToRegion, Disconnect, JoinLobby, LeaveLobby, JoinRoom,
                  JoinRandomRoom, LeaveRoom);
    // Scripts get the form that takes player limit and properties as plain values; the C++
    // CreateRoom takes a RoomOptions instead.
    type.Operation("CreateRoom", &NetworkService::CreateRoomWithProperties);
    type.Operation("LoadScene", &NetworkService::LoadSceneByName);
    using N = NetworkService;
    type.Property("state", &N::State);
    type.Property("offlineMode", &N::OfflineMode);
    type.Property("inLobby", &N::InLobby);
    type.Property("inRoom", &N::InRoom);
    type.Property("nickname", &N::Nickname);
    type.Property("region", &N::Region);
    type.Property("lastDisconnectReason", &N::LastDisconnectReason);
    type.Property("lastJoinFailure", &N::LastJoinFailure);
    type.Property("roomCount", [](const N& n) { return int(n.RoomList().size()); });
    // Outside a room CurrentRoom gives null, and the name then reads as empty text, as maxPlayers
    // reads as 0, so a layout may show these at any time.
    type.Property("roomName", [](const N& n) {
        return n.CurrentRoom() ? n.CurrentRoom()->name : std::string();
    });
    type.Property("maxPlayers", [](const N& n) {
        return n.CurrentRoom() ? int(n.CurrentRoom()->maxPlayers) : 0;
    });
    type.Property("playerCount", [](const N& n) { return int(n.PlayerList().size()); });
    type.Property("playerNames", [](const N& n) {
        std::vector<std::string> names;
        for (const NetPlayer& p : n.PlayerList()) names.push_back(p.nickname);
        return names;
    });
    type.Property("masterActor", &N::MasterActor);
    type.Property("isMasterClient", &N::IsMasterClient);
    type.Property("localActor", &N::LocalActor);
    type.Property("time", &N::Time);
}

// The null pointer only carries the enum's type, to select the matching DescribeEnum; the value
// itself is looked up as an int.
const char* ClientStateName(ClientState s) {
    return DescribeEnum(static_cast<ClientState*>(nullptr)).NameOf(int(s)).data();
}

const char* DisconnectCauseName(DisconnectCause c) {
    return DescribeEnum(static_cast<DisconnectCause*>(nullptr)).NameOf(int(c)).data();
}

// From here on messages are handled inside the game's frame signal. The lambda holds `this`, so
// the service must stay at the same address for as long as frame_ is connected.
NetworkService::NetworkService(Game& game) : game_(game) {
    frame_ = game_.OnFrameSystems().Connect([this] { Step(); });
}

// Closes the link without going through Lost: no event is raised and no object is destroyed during
// teardown.
NetworkService::~NetworkService() {
    if (transport_) transport_->Close();
}

// --- connection ----------------------------------------------------------------------------

bool NetworkService::IsConnected() const {
    // Joining, Joined and Leaving count as connected too. Time and the pings in Step depend on
    // this answer.
    return state_ != ClientState::Disconnected && state_ != ClientState::Connecting;
}

// Success means that the Hello was queued, not that the server accepted it: the state stays
// Connecting until Handle gets a Welcome or a Refused. The checks come before the state changes,
// so a failed call leaves the service Disconnected and free to try again.
Status NetworkService::Connect(const ConnectSettings& settings) {
    if (state_ != ClientState::Disconnected)
        return Status::Failure(std::string("connect: already ") + ClientStateName(state_));
    if (!binding_)
        return Status::Failure(
            "connect: this game has no network binding (go offline, or start it with a server)");
    transport_ = binding_(game_);
    if (!transport_) return Status::Failure("connect: the binding made no connection");
    settings_ = settings;
    offline_ = false;
    state_ = ClientState::Connecting;
    cause_ = DisconnectCause::None;
    causeText_.clear();
    Send(net::Hello{settings.appId, settings.appVersion, settings.nickname, settings.region});
    return Status::Success();
}

// Starts a room server inside this process and talks to it with the same messages as a remote one,
// so the rest of the service needs few offline cases. Events such as onConnectedToMaster are
// raised before this call returns.
Status NetworkService::ConnectOffline(const ConnectSettings& settings) {
    if (state_ != ClientState::Disconnected)
        return Status::Failure(std::string("offline mode: first disconnect (now ") +
                               ClientStateName(state_) + ")");
    // The clock function lives on in the transport, so it captures a copy of the game pointer and
    // not a local reference.
    Game* g = &game_;
    transport_ = std::make_unique<InProcessTransport<net::RoomServer>>(
        ServerConfigOf(settings), [g] { return g->Time().unscaledTime; });
    settings_ = settings;
    offline_ = true;
    state_ = ClientState::Connecting;
    cause_ = DisconnectCause::None;
    causeText_.clear();
    Send(net::Hello{settings.appId, settings.appVersion, settings.nickname, settings.region});
    // Offline play is connected at once: no frame passes before the game may create a room.
    std::vector<net::ServerMessage> in;
    // Takes the answer to the Hello right here instead of in the next Step. If that answer is a
    // Refused, Handle ends in Lost and the state is Disconnected on return, so the state tells the
    // outcome.
    transport_->Poll(in);
    for (auto& m : in) Handle(m);
    return Status::Success();
}

// App id and version keep the defaults of ConnectSettings; only nickname and region come from the
// script.
Status NetworkService::ConnectToRegion(std::string nickname, std::string region) {
    ConnectSettings settings;
    settings.nickname = std::move(nickname);
    settings.region = std::move(region);
    return Connect(settings);
}

// Does nothing when already disconnected, so onDisconnected is not raised a second time.
void NetworkService::Disconnect() {
    if (state_ == ClientState::Disconnected) return;
    if (transport_) transport_->Close();
    Lost(DisconnectCause::ClientQuit, "disconnected by the game");
}

// Shared by Disconnect, a Refused and a dead link. The room is left first, so onLeftRoom comes
// before onDisconnected. All fields are reset before that last event, so its handler sees the
// final state and may connect again; nothing may be changed after it, or the new connection would
// suffer.
void NetworkService::Lost(DisconnectCause cause, std::string reason) {
    if (InRoom()) FinishLeaving();
    if (inLobby_) {
        inLobby_ = false;
        roomList_.clear();
    }
    transport_.reset();
    inbox_.clear();
    sceneLoad_.reset();
    offline_ = false;
    state_ = ClientState::Disconnected;
    cause_ = cause;
    causeText_ = std::move(reason);
    offset_ = 0;
    // Negative means that no round trip has been measured, so the first Pong of the next
    // connection sets the offset whatever its delay.
    bestRtt_ = -1;
    pingsAnswered_ = 0;
    onDisconnected.Raise(cause);
}

// Without a transport the message is dropped silently; callers that must report this check the
// state beforehand.
void NetworkService::Send(net::ClientMessage message) {
    if (transport_) transport_->Send(std::move(message));
}

// Skips the state checks of the other requests, so the message goes out in whatever state the
// service is in.
void NetworkService::SendRaw(net::ClientMessage message) { Send(std::move(message)); }

// --- lobby and rooms -----------------------------------------------------------------------

Status NetworkService::JoinLobby() {
    // Needs exactly ConnectedToMaster: a client already in the lobby or in a room is refused as
    // well. The state changes when LobbyJoined arrives, not here.
    if (state_ != ClientState::ConnectedToMaster)
        return Status::Failure(std::string("join lobby: not connected to the server (") +
                               ClientStateName(state_) + ")");
    Send(net::JoinLobby{});
    return Status::Success();
}

Status NetworkService::LeaveLobby() {
    // Goes by inLobby_ and not by state_, as lobby membership is kept apart from the state, which
    // may have moved on to Joining.
    if (!inLobby_) return Status::Failure("leave lobby: not in the lobby");
    Send(net::LeaveLobby{});
    return Status::Success();
}

namespace {
// The common gate of the create and join requests. Joining is not accepted, so a second request
// fails while the first still awaits its answer.
Status ReadyForRoom(ClientState s, const char* what) {
    if (s == ClientState::ConnectedToMaster || s == ClientState::InLobby) return {};
    return Status::Failure(std::string(what) + ": not connected outside a room (" +
                           ClientStateName(s) + ")");
}
}  // namespace

// The state is Joining until the server answers: JoinedRoom makes it Joined, JoinFailed puts it
// back to InLobby or ConnectedToMaster. The two join requests below work the same way.
Status NetworkService::CreateRoom(std::string name, net::RoomOptions options) {
    if (Status s = ReadyForRoom(state_, "create room"); !s) return s;
    state_ = ClientState::Joining;
    Send(net::CreateRoom{std::move(name), std::move(options)});
    return Status::Success();
}

Status NetworkService::CreateRoomWithProperties(std::string name, int maxPlayers,
                                                std::string properties) {
    // Must be checked before the cast to uint8_t: 256 would wrap to 0, which means no limit.
    if (maxPlayers < 0 || maxPlayers > 255)
        return Status::Failure("create room: at most 0..255 players (0: no limit), found " +
                               std::to_string(maxPlayers));
    net::RoomOptions options;
    options.maxPlayers = uint8_t(maxPlayers);
    if (Status s = ParseRoomProperties(properties, options.initialProperties); !s) return s;
    // Lists each key for the lobby as well: "MAP=a,MODE=b" puts both MAP and MODE in
    // lobbyProperties. Callers who want some keys kept out have to use CreateRoom with their own
    // options.
    for (const auto& [key, value] : options.initialProperties)
        options.lobbyProperties.push_back(key);
    return CreateRoom(std::move(name), std::move(options));
}

Status NetworkService::JoinRoom(std::string name) {
    if (Status s = ReadyForRoom(state_, "join room"); !s) return s;
    state_ = ClientState::Joining;
    Send(net::JoinRoom{std::move(name)});
    return Status::Success();
}

Status NetworkService::JoinRandomRoom() {
    if (Status s = ReadyForRoom(state_, "join random room"); !s) return s;
    state_ = ClientState::Joining;
    Send(net::JoinRandomRoom{});
    return Status::Success();
}

// The room's data and objects stay until LeftRoom arrives and Handle calls FinishLeaving. In
// between the state is Leaving, and calls guarded by NeedRoom are refused.
Status NetworkService::LeaveRoom(bool becomeInactive) {
    if (state_ != ClientState::Joined) return Status::Failure("leave room: not in a room");
    state_ = ClientState::Leaving;
    Send(net::LeaveRoom{becomeInactive});
    return Status::Success();
}

// Runs when LeftRoom arrives and when the connection ends inside a room. The event comes last,
// with the room already emptied, so after a normal leave its handler may create or join another
// room at once. Detach erases from views_ and so must not run within the loop below.
void NetworkService::FinishLeaving() {
    // This client's copies of the room's objects go with it; scene views stay with the scene.
    for (auto& [id, view] : views_)
        if (!view->IsSceneView() && !view->IsDestroying()) game_.Destroy(&view->Owner());
    room_ = NetRoom{};
    localActor_ = 0;
    sceneLoad_.reset();
    state_ = ClientState::ConnectedToMaster;
    onLeftRoom.Raise();
}

// The pointer leads into room_.players and is valid only until a player enters or leaves or the
// room is left.
const NetPlayer* NetworkService::FindPlayer(int32_t actor) const {
    if (!InRoom()) return nullptr;
    for (const auto& p : room_.players)
        if (p.actor == actor) return &p;
    return nullptr;
}

NetPlayer* NetworkService::FindPlayerMutable(int32_t actor) {
    for (auto& p : room_.players)
        if (p.actor == actor) return &p;
    return nullptr;
}

// Returns a reference in both cases, so outside a room it needs an empty list that outlives the
// call. The contents change as players come and go; copy the list before doing anything that
// handles messages.
const std::vector<NetPlayer>& NetworkService::PlayerList() const {
    static const std::vector<NetPlayer> kNone;
    return InRoom() ? room_.players : kNone;
}

// Accepts Joined alone; during Joining and Leaving the call fails, with the state in its message.
Status NetworkService::NeedRoom(const char* what) const {
    if (state_ == ClientState::Joined) return {};
    return Status::Failure(std::string(what) + ": not in a room (" + ClientStateName(state_) + ")");
}

Status NetworkService::SetRoomOpen(bool open) {
    if (Status s = NeedRoom("room open"); !s) return s;
    if (!IsMasterClient()) return Status::Failure("room open: only the master client sets it");
    // nullopt marks the flag this request leaves as it is. room_.open follows when
    // RoomFlagsChanged arrives.
    Send(net::SetRoomFlags{open, std::nullopt});
    return Status::Success();
}

Status NetworkService::SetRoomVisible(bool visible) {
    if (Status s = NeedRoom("room visible"); !s) return s;
    if (!IsMasterClient()) return Status::Failure("room visible: only the master client sets it");
    Send(net::SetRoomFlags{std::nullopt, visible});
    return Status::Success();
}

// --- properties ----------------------------------------------------------------------------

Status NetworkService::SetRoomProperties(net::PropertyTable values) {
    if (Status s = NeedRoom("room properties"); !s) return s;
    // Actor 0 stands for the room itself, and Handle reads PropertiesChanged by the same rule. The
    // local copy is not touched here.
    Send(net::SetProperties{0, std::move(values)});
    return Status::Success();
}

Status NetworkService::SetLocalPlayerProperties(net::PropertyTable values) {
    if (Status s = NeedRoom("player properties"); !s) return s;
    Send(net::SetProperties{localActor_, std::move(values)});
    return Status::Success();
}

// Merges into the local copy: given keys are overwritten and the others keep their values. Nothing
// is sent and no event is raised.
void NetworkService::SetRoomPropertiesLocally(const net::PropertyTable& values) {
    for (const auto& [k, v] : values) room_.properties[k] = v;
}

// An actor that is not in the room is ignored.
void NetworkService::SetPlayerPropertiesLocally(int32_t actor, const net::PropertyTable& values) {
    if (NetPlayer* p = FindPlayerMutable(actor))
        for (const auto& [k, v] : values) p->properties[k] = v;
}

// --- objects -------------------------------------------------------------------------------

NetworkView* NetworkService::FindView(int32_t viewId) const {
    auto it = views_.find(viewId);
    return it == views_.end() ? nullptr : it->second;
}

// Gives a view its id and enters it in views_. During an Instantiate the id comes from
// pendingView_, otherwise from the view's own viewId field. A view refused here stays
// unregistered, so SendRpc fails for it and Detach leaves the table alone.
void NetworkService::Attach(NetworkView& view) {
    if (pendingView_ && !pendingView_->taken) {
        // The first view to attach takes the pending id. Without this mark a second view in the
        // same prefab would get the same one; it is treated as a scene view instead and needs an
        // id of its own.
        pendingView_->taken = true;
        view.id_ = pendingView_->id;
        view.owner_ = pendingView_->owner;
        view.viewId = view.id_;
    } else {
        view.id_ = view.viewId;
        view.owner_ = 0;
        // Ids below kViewIdsPerActor belong to scene views. With 1000 per actor these are 1..999,
        // and actor 1 starts at 1001, so the two kinds cannot collide.
        if (view.id_ <= 0 || view.id_ >= net::kViewIdsPerActor) {
            game_.ReportError(
                "NetworkView on " + view.Owner().Path() + ": a scene view's id is 1.." +
                std::to_string(net::kViewIdsPerActor - 1) + ", found " + std::to_string(view.id_) +
                " (views of other objects come from Instantiate)");
            return;
        }
    }
    // The view that came first keeps the id; the later one is reported and left out, so messages
    // for the id still have one clear receiver.
    if (NetworkView* other = FindView(view.id_)) {
        game_.ReportError("NetworkView on " + view.Owner().Path() + ": view id " +
                          std::to_string(view.id_) + " is taken by " + other->Owner().Path());
        return;
    }
    views_[view.id_] = &view;
    view.registered_ = true;
}

void NetworkService::Detach(NetworkView& view) {
    if (!view.registered_) return;
    view.registered_ = false;
    auto it = views_.find(view.id_);
    // Erases the entry only if it points to this very view, so that another view holding the id is
    // not dropped from the table.
    if (it != views_.end() && it->second == &view) views_.erase(it);
}

// Creates the object here at once, without waiting for the server, and then announces it. The id
// passes to the new view through pendingView_, which Attach reads while the game builds the
// prefab. Failures are reported to the game, written to `error` if given, and return null.
GameObject* NetworkService::Instantiate(std::string_view prefab, Vec3 position, Quat rotation,
                                        std::string* error) {
    auto fail = [&](const std::string& why) -> GameObject* {
        game_.ReportError("network instantiate " + std::string(prefab) + ": " + why);
        if (error) *error = why;
        return nullptr;
    };
    if (Status s = NeedRoom("instantiate"); !s) return fail(s.error);
    // This player's ids: actor * 1000 + 1 .. actor * 1000 + 998, the first free one from the last.
    const int32_t base = localActor_ * net::kViewIdsPerActor;
    int32_t id = 0;
    // Each try advances the counter by one, so the loop visits each of the player's ids once. For
    // actor 3 the counter 998 gives 3998; the next value, 999, is out of range and wraps to 1,
    // which gives 3001. An id still 0 afterwards means that none was free.
    for (int tries = 0; tries < net::kViewIdsPerActor - 2 && !id; ++tries) {
        if (nextLocalView_ < 1 || nextLocalView_ > net::kViewIdsPerActor - 2) nextLocalView_ = 1;
        // Moving on even past a free id means that a released one is not handed out again until
        // the counter wraps, which keeps late messages for a destroyed view away from a new one.
        const int32_t candidate = base + nextLocalView_++;
        if (!FindView(candidate)) id = candidate;
    }
    if (!id) return fail("this player has used all its view ids");
    PendingView pending{id, localActor_, false};
    pendingView_ = &pending;
    std::string err;
    GameObject* obj = game_.Instantiate(prefab, position, rotation, nullptr, &err);
    // `pending` lives on this stack frame, so the pointer has to be cleared before anything else
    // runs; a view attached later must not find it.
    pendingView_ = nullptr;
    if (!obj) return fail(err);
    // Both tests are needed: a view on a child object could have taken the id while the root has
    // none.
    if (!pending.taken || !obj->GetComponent<NetworkView>()) {
        game_.Destroy(obj);
        return fail("the prefab's root has no NetworkView");
    }
    // Sent only after the object was built here, so a prefab that fails locally is not announced
    // to the others.
    Send(net::Instantiation{id, std::string(prefab), position, rotation, localActor_});
    return obj;
}

// The receiving side of Instantiate: id and owner come from the message, and nothing is sent back.
void NetworkService::InstantiateRemote(const net::Instantiation& m) {
    // Has to be tested before the object is built; Attach would refuse the duplicate id and leave
    // an object that no message can reach.
    if (FindView(m.viewId)) {
        game_.ReportError("network instantiate " + m.prefab + ": view id " +
                          std::to_string(m.viewId) + " exists here already");
        return;
    }
    PendingView pending{m.viewId, m.owner, false};
    pendingView_ = &pending;
    GameObject* obj = game_.Instantiate(m.prefab, m.position, m.rotation);
    pendingView_ = nullptr;
    if (obj && (!pending.taken || !obj->GetComponent<NetworkView>())) {
        game_.ReportError("network instantiate " + m.prefab +
                          ": the prefab's root has no "
                          "NetworkView");
        game_.Destroy(obj);
    }
}

// Does all its checks before it acts, so a failed call has neither run here nor gone out. The view
// must be registered, because the other clients find it by its id.
Status NetworkService::SendRpc(NetworkView& view, std::string_view method, net::RpcTarget target,
                               std::vector<net::NetValue> args) {
    const std::string what = "RPC " + std::string(method) + " on " + ViewLabel(view);
    if (Status s = NeedRoom(what.c_str()); !s) return s;
    if (!view.registered_) return Status::Failure(what + ": the view is not registered");
    const auto receivers = RpcReceivers(view.Owner(), method);
    if (receivers.empty())
        return Status::Failure(what + ": no component of " + view.Owner().Name() +
                               " has a network call named " + std::string(method));
    std::vector<ActionArg> actionArgs;
    std::string err;
    if (!ToActionArgs(args, actionArgs, err)) return Status::Failure(what + ": " + err);
    // The arguments are checked against the parameters of the first receiver alone, even if
    // several components answer to the method.
    const OperationInfo& op = *receivers.front().second;
    if (actionArgs.size() != op.params.size())
        return Status::Failure(what + ": expected " + std::to_string(op.params.size()) +
                               " argument(s), found " + std::to_string(actionArgs.size()));
    for (size_t i = 0; i < op.params.size(); ++i) {
        if (op.params[i].isObject)
            return Status::Failure(what + ": argument " + std::to_string(i + 1) +
                                   ": an object cannot be sent; send its view id");
        // `check` is optional; a parameter without one takes the value as it is.
        if (op.params[i].check && !op.params[i].check(actionArgs[i], err))
            return Status::Failure(what + ": argument " + std::to_string(i + 1) + ": " + err);
    }
    // The server would refuse it; refused here, it neither runs on this client nor goes out.
    if (const size_t n = net::ValuesSize(args); n > net::kMaxArgsBytes)
        return Status::Failure(what + ": arguments of " + std::to_string(n) +
                               " bytes, the server takes at most " +
                               std::to_string(net::kMaxArgsBytes));
    net::RpcCall call{view.id_, std::string(method), target, std::move(args), localActor_};
    // Has to come before the Send, which moves the call away. The sender runs its own call at
    // once, without waiting for a round trip; with the target Others it does not run it.
    if (target != net::RpcTarget::Others) RunRpc(view, call);
    Send(std::move(call));
    return Status::Success();
}

// Runs a call on the local components, both for this client's own calls and for those received.
// There is no caller to hand an error to, so problems go to the game's error report.
void NetworkService::RunRpc(NetworkView& view, const net::RpcCall& call) {
    const std::string what = "RPC " + call.method + " on " + ViewLabel(view);
    std::vector<ActionArg> args;
    std::string err;
    if (!ToActionArgs(call.args, args, err)) return game_.ReportError(what + ": " + err);
    const auto receivers = RpcReceivers(view.Owner(), call.method);
    if (receivers.empty())
        return game_.ReportError(what + ": no component here has that network call");
    // Calls can nest: while a call from actor 2 runs, its code may send an RPC that runs here as
    // actor 5. The sender then goes from 2 to 5 and back to 2, so the outer call still reads the
    // right one afterwards.
    const int32_t outer = rpcSender_;
    rpcSender_ = call.sender;
    // Plain names, not a structured binding: clang 14 cannot capture those in the lambda.
    for (const auto& receiver : receivers) {
        Component* component = receiver.first;
        const OperationInfo* op = receiver.second;
        game_.Guard(*component, "RPC", [&] {
            if (!op->Invoke(game_, AccessorSelf(component), args, err))
                game_.ReportError(what + ": " + err);
        });
    }
    rpcSender_ = outer;
}

// --- scenes --------------------------------------------------------------------------------

Status NetworkService::LoadSceneByName(std::string name) { return LoadScene(name); }

// The master starts loading right after sending, without waiting for an answer and regardless of
// automaticallySyncScene, which matters only for scenes named by the server.
Status NetworkService::LoadScene(std::string_view name) {
    if (Status s = NeedRoom("network scene load"); !s) return s;
    if (!IsMasterClient())
        return Status::Failure("network scene load: only the master client loads scenes");
    // Checked before sending, so a mistyped name does not reach the other clients.
    if (game_.Scenes().IndexOf(name) < 0)
        return Status::Failure("network scene load: no scene named '" + std::string(name) + "'");
    Send(net::SceneChange{std::string(name)});
    SyncScene(std::string(name));
    return Status::Success();
}

void NetworkService::SyncScene(const std::string& scene) {
    // The name may come from another client, whose build can hold other scenes. An unknown one is
    // reported and no load starts, so messages go on being handled in the current scene.
    if (game_.Scenes().IndexOf(scene) < 0) {
        game_.ReportError("network scene load: no scene named '" + scene + "' in this build");
        return;
    }
    // While this load is held and unfinished, Step handles no further messages and writes no
    // state.
    sceneLoad_ = game_.Scenes().LoadSceneAsync(scene);
}

// --- time and streams ----------------------------------------------------------------------

double NetworkService::Time() const {
    // Estimated server time: the local clock plus the offset measured by the Pongs. It is 0 until
    // the server has said Welcome. Offline, Step sends no pings, so no offset is measured.
    if (!transport_ || !IsConnected()) return 0;
    return transport_->LocalClock() + offset_;
}

Status NetworkService::SetSerializationRate(float perSecond) {
    // Written as a negated range so that NaN is refused too, as its comparisons are false. A rate
    // above 0 also keeps the division in SerializeViews valid.
    if (!(perSecond > 0 && perSecond <= 100))
        return Status::Failure("serialization rate: 0 < rate <= 100 per second, found " +
                               std::to_string(perSecond));
    sendRate_ = perSecond;
    return Status::Success();
}

// Writes the state of the views this client owns, at most sendRate_ times a second. Step calls it
// only when joined and with no scene load held, so transport_ is set here.
void NetworkService::SerializeViews() {
    const double now = transport_->LocalClock();
    // A negative lastSerialize_ means that nothing was written yet. The 1e-9 absorbs rounding: at
    // 10 per second a gap of 0.0999999999 counts as due instead of slipping by a whole frame.
    if (lastSerialize_ >= 0 && now - lastSerialize_ < 1.0 / sendRate_ - 1e-9) return;
    lastSerialize_ = now;
    // Alone in the room nobody reads the streams.
    if (room_.players.size() < 2) return;
    for (auto& [id, view] : views_) {
        if (!view->IsMine() || !view->IsActiveAndEnabled()) continue;
        const auto observed = view->Observed();
        if (observed.empty()) continue;
        StateStream stream;
        // The same OnSerializeView writes here and reads in Handle, so the order of Observed must
        // be the same on both clients.
        for (NetworkObservable* o : observed) o->OnSerializeView(stream);
        std::vector<net::NetValue> packet;
        // A view that cannot be encoded is skipped, and the others are still sent. Its error is
        // reported once and not at each write, while streamError_ keeps the latest text.
        if (Status s = view->streamOut_.Encode(stream.Values(), Time(), packet); !s) {
            if (!view->streamErrorReported_)
                game_.ReportError("state stream of " + ViewLabel(*view) + ": " + s.error);
            view->streamErrorReported_ = true;
            view->streamError_ = s.error;
            continue;
        }
        view->streamError_.clear();
        Send(net::StateUpdate{id, std::move(packet), localActor_});
    }
}

// --- the frame -----------------------------------------------------------------------------

void NetworkService::Step() {
    if (!transport_) return;
    transport_->Poll(inbox_);
    std::vector<net::ServerMessage> batch;
    // Works on a local batch because a handler may disconnect, and Lost clears inbox_; looping
    // over inbox_ itself would then run on emptied storage.
    batch.swap(inbox_);
    size_t i = 0;
    for (; i < batch.size() && transport_; ++i) {
        // Whatever comes after a scene change waits until the new scene is in.
        if (sceneLoad_ && !sceneLoad_->isDone && !sceneLoad_->failed) break;
        // Reached when no load is held or the held one is done or has failed. A failed load thus
        // lets the messages flow again instead of blocking them for good.
        sceneLoad_.reset();
        Handle(batch[i]);
    }
    if (!transport_) return;  // disconnected while handling
    // Puts the unhandled messages back in front. If 2 of 5 were handled, the other 3 stay oldest,
    // and the next Poll appends behind them.
    inbox_.insert(inbox_.begin(), std::make_move_iterator(batch.begin() + std::ptrdiff_t(i)),
                  std::make_move_iterator(batch.end()));
    // Tested after the messages, so a Refused that came in just before the link closed still gives
    // its own reason. Cause is read before Lost drops the transport.
    if (!transport_->Up()) return Lost(DisconnectCause::ConnectionLost, transport_->Cause());
    const double now = transport_->LocalClock();
    // nextPing_ is 0 after a Welcome, so the first ping is due at once. The server in offline play
    // runs in this process and needs no measuring.
    if (IsConnected() && !offline_ && now >= nextPing_) {
        Send(net::Ping{now});
        // While the first round trips are measured, one ping is in flight at a time; the Pong
        // schedules the next.
        nextPing_ = pingsAnswered_ < kFirstPings ? 1e300 : now + kPingEvery;
    }
    if (state_ == ClientState::Joined && !sceneLoad_) SerializeViews();
}

// Applies one server message to the local state and raises its event. State is written before the
// event, so a handler may query the service or send new requests. A `return` inside the lambda
// ends only the message at hand. Most room messages are ignored outside a room, as they may still
// arrive after it was left.
void NetworkService::Handle(net::ServerMessage& message) {
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, net::Welcome>) {
                state_ = ClientState::ConnectedToMaster;
                nextPing_ = 0;
                onConnectedToMaster.Raise();
            } else if constexpr (std::is_same_v<M, net::Refused>) {
                if (transport_) transport_->Close();
                // Drops the transport, which makes Step discard the rest of its batch.
                Lost(DisconnectCause::Refused, m.reason);
            } else if constexpr (std::is_same_v<M, net::LobbyJoined>) {
                inLobby_ = true;
                roomList_.clear();
                // Changes the state only if nothing else began meanwhile: if a room request is
                // under way, Joining stays and inLobby_ alone records the lobby.
                if (state_ == ClientState::ConnectedToMaster) state_ = ClientState::InLobby;
                onJoinedLobby.Raise();
            } else if constexpr (std::is_same_v<M, net::LobbyLeft>) {
                inLobby_ = false;
                roomList_.clear();
                if (state_ == ClientState::InLobby) state_ = ClientState::ConnectedToMaster;
                onLeftLobby.Raise();
            } else if constexpr (std::is_same_v<M, net::RoomListUpdate>) {
                // The message holds changes, merged by room name: a known room is replaced, a new
                // one appended, a removed one erased, and the removal of an unknown one ignored.
                for (const auto& r : m.rooms) {
                    auto it = std::find_if(roomList_.begin(), roomList_.end(),
                                           [&](const auto& x) { return x.name == r.name; });
                    if (r.removed) {
                        if (it != roomList_.end()) roomList_.erase(it);
                    } else if (it != roomList_.end()) {
                        *it = r;
                    } else {
                        roomList_.push_back(r);
                    }
                }
                // Hands over the changes alone; the merged list is in roomList_.
                onRoomListUpdate.Raise(m.rooms);
            } else if constexpr (std::is_same_v<M, net::JoinedRoom>) {
                room_.name = m.name;
                room_.maxPlayers = m.maxPlayers;
                room_.open = m.open;
                room_.visible = m.visible;
                room_.properties = m.properties;
                room_.players = m.players;
                room_.master = m.master;
                localActor_ = m.localActor;
                joinFailure_.clear();
                // The ids start over with this room's actor number; Instantiate still skips those
                // in use.
                nextLocalView_ = 1;
                // Scene views outlive a room, and actor numbers repeat from room to room: the
                // streams of this room start afresh, on neither side tied to the last room's.
                for (auto& [id, view] : views_) {
                    view->streamIn_ = StateStreamDecoder{};
                    view->streamOut_ = StateStreamEncoder{};
                }
                state_ = ClientState::Joined;
                const Scene* active = game_.Scenes().ActiveScene();
                // Brings a late joiner into the room's scene. Setting the load here makes Step
                // hold back the messages that follow, such as instantiations, until their scene is
                // in.
                if (automaticallySyncScene && !m.scene.empty() &&
                    (!active || active->Name() != m.scene))
                    SyncScene(m.scene);
                // The creator gets both events, the created one first.
                if (m.created) onCreatedRoom.Raise();
                onJoinedRoom.Raise();
            } else if constexpr (std::is_same_v<M, net::JoinFailed>) {
                // inLobby_ tells which of the two states the request was made from, as Joining has
                // overwritten it.
                state_ = inLobby_ ? ClientState::InLobby : ClientState::ConnectedToMaster;
                joinFailure_ = m.reason;
                if (m.op == net::RoomOp::Create)
                    onCreateRoomFailed.Raise(m.code, m.reason);
                else if (m.op == net::RoomOp::Join)
                    onJoinRoomFailed.Raise(m.code, m.reason);
                else
                    onJoinRandomFailed.Raise(m.code, m.reason);
            } else if constexpr (std::is_same_v<M, net::LeftRoom>) {
                if (InRoom()) FinishLeaving();
            } else if constexpr (std::is_same_v<M, net::PlayerEntered>) {
                if (!InRoom()) return;
                // Keeps the list ascending by actor: 2 goes between 1 and 3. The binary search
                // relies on the list from JoinedRoom being in that order already.
                auto at =
                    std::lower_bound(room_.players.begin(), room_.players.end(), m.player.actor,
                                     [](const NetPlayer& p, int32_t a) { return p.actor < a; });
                room_.players.insert(at, m.player);
                // The newcomer holds no keyframe: the next writes must not be deltas.
                for (auto& [id, view] : views_) view->streamOut_.ForceKeyframe();
                onPlayerEntered.Raise(m.player);
            } else if constexpr (std::is_same_v<M, net::PlayerLeft>) {
                if (!InRoom()) return;
                auto it = std::find_if(room_.players.begin(), room_.players.end(),
                                       [&](const NetPlayer& p) { return p.actor == m.actor; });
                if (it == room_.players.end()) return;
                // Copied because the erase destroys the entry; the handler gets the departed
                // player while PlayerList no longer holds them.
                const NetPlayer gone = *it;
                room_.players.erase(it);
                onPlayerLeft.Raise(gone);
            } else if constexpr (std::is_same_v<M, net::MasterChanged>) {
                if (!InRoom()) return;
                room_.master = m.actor;
                // A scene view's new writer starts its stream with a keyframe.
                for (auto& [id, view] : views_) view->streamOut_.ForceKeyframe();
                if (const NetPlayer* p = FindPlayer(m.actor)) onMasterClientSwitched.Raise(*p);
            } else if constexpr (std::is_same_v<M, net::PropertiesChanged>) {
                if (!InRoom()) return;
                // Actor 0 is the room, any other number a player; a player who is gone is skipped
                // without an event. The handlers get only the changed values.
                if (m.actor == 0) {
                    SetRoomPropertiesLocally(m.values);
                    onRoomPropertiesChanged.Raise(m.values);
                } else if (NetPlayer* p = FindPlayerMutable(m.actor)) {
                    for (const auto& [k, v] : m.values) p->properties[k] = v;
                    onPlayerPropertiesChanged.Raise(*p, m.values);
                }
            } else if constexpr (std::is_same_v<M, net::RoomFlagsChanged>) {
                room_.open = m.open;
                room_.visible = m.visible;
            } else if constexpr (std::is_same_v<M, net::RpcCall>) {
                if (!InRoom()) return;
                if (NetworkView* v = FindView(m.viewId))
                    RunRpc(*v, m);
                else
                    game_.ReportError("RPC " + m.method + ": no view " + std::to_string(m.viewId) +
                                      " here");
            } else if constexpr (std::is_same_v<M, net::Instantiation>) {
                if (InRoom()) InstantiateRemote(m);
            } else if constexpr (std::is_same_v<M, net::StateUpdate>) {
                NetworkView* v = InRoom() ? FindView(m.viewId) : nullptr;
                // The owner writes this view, so an incoming state must not overwrite its own.
                if (!v || v->IsMine()) return;
                std::vector<net::NetValue> values;
                double sentAt = 0;
                std::string error;
                using R = StateStreamDecoder::Result;
                const R r = v->streamIn_.Decode(m.values, m.sender, Time(), values, sentAt, error);
                // A stale or baseless packet leaves the readers on the last values they took.
                if (r == R::Stale || r == R::NoBase) return;
                StateStream stream(std::move(values), sentAt);
                // An invalid packet is not shown to the observers; refusing the stream sends its
                // error down the same path as a reading failure.
                if (r == R::Invalid)
                    stream.Refuse(error);
                else
                    for (NetworkObservable* o : v->Observed()) o->OnSerializeView(stream);
                // Catches observers that read fewer values than were written, a sign that the two
                // sides do not match.
                stream.CheckAllRead();
                v->streamError_ = stream.Error();
                if (stream.Failed() && !v->streamErrorReported_) {
                    v->streamErrorReported_ = true;
                    game_.ReportError("state stream of " + ViewLabel(*v) + ": " + stream.Error());
                }
            } else if constexpr (std::is_same_v<M, net::ViewsDestroyed>) {
                for (int32_t id : m.viewIds)
                    if (NetworkView* v = FindView(id)) game_.Destroy(&v->Owner());
            } else if constexpr (std::is_same_v<M, net::SceneChange>) {
                if (InRoom() && automaticallySyncScene) SyncScene(m.scene);
            } else if constexpr (std::is_same_v<M, net::Pong>) {
                const double now = transport_->LocalClock();
                // Example: a ping sent at 10.0 is answered with server time 105.0 and arrives at
                // 10.2. The round trip is 0.2, the server is taken to be at 105.1 now, and the
                // offset is 105.0 + 0.1 - 10.2 = 94.9.
                const double rtt = std::max(0.0, now - m.clientTime);
                lastRtt_ = rtt;
                ++pingsAnswered_;
                // The fastest round trip says the most about the offset: its halves differ least.
                if (bestRtt_ < 0 || rtt <= bestRtt_) {
                    bestRtt_ = rtt;
                    offset_ = m.serverTime + rtt / 2 - now;
                }
                // Answers one to four make the next ping due at once; from the fifth on it waits
                // kPingEvery.
                nextPing_ = pingsAnswered_ < kFirstPings ? now : now + kPingEvery;
            } else if constexpr (std::is_same_v<M, net::OpRefused>) {
                // Only reported: the local state is not rolled back.
                game_.ReportError("network: the server refused: " + m.reason);
            }
        },
        message);
}

}  // namespace kx
