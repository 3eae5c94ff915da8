#include "vehicle/CarNetworkSync.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/network/NetworkService.h"
#include "core/runtime/GameObject.h"
#include "core/runtime/TypeBuilder.h"
#include "vehicle/CarController.h"

namespace kx {

namespace {
void PutFloat(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void PutBool(std::vector<uint8_t>& out, bool v) { out.push_back(v ? 1 : 0); }

bool NormalizeRotation(Quat& q) {
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(len >= 1e-3f)) return false;
    q = {q.x / len, q.y / len, q.z / len, q.w / len};
    return true;
}

/// The floats of a state in stream order, with their names, for writing and for checking.
template <class S, class F>
void ForEachFloat(S& s, F&& f) {
    f("position", s.position.x), f("position", s.position.y), f("position", s.position.z);
    f("rotation", s.rotation.x), f("rotation", s.rotation.y), f("rotation", s.rotation.z);
    f("rotation", s.rotation.w);
    f("velocity", s.velocity.x), f("velocity", s.velocity.y), f("velocity", s.velocity.z);
    f("angularVelocity", s.angularVelocity.x), f("angularVelocity", s.angularVelocity.y);
    f("angularVelocity", s.angularVelocity.z);
    f("throttle", s.input.throttle), f("steer", s.input.steer), f("brake", s.input.brake);
    f("handbrake", s.input.handbrake);
}
template <class S, class F>
void ForEachBool(S& s, F&& f) {
    f(s.input.nitrous), f(s.lowBeamOn), f(s.highBeamOn), f(s.hornON), f(s.windowsOpen);
    f(s.doorsOpen), f(s.hoodOpen), f(s.trunkOpen);
}

/// Position between p0 and p1 that leaves and arrives with the states' velocities (Hermite).
Vec3 Hermite(Vec3 p0, Vec3 v0, Vec3 p1, Vec3 v1, float dt, float u) {
    const float u2 = u * u, u3 = u2 * u;
    return p0 * (2 * u3 - 3 * u2 + 1) + v0 * (dt * (u3 - 2 * u2 + u)) + p1 * (3 * u2 - 2 * u3) +
           v1 * (dt * (u3 - u2));
}

/// The rotation after turning at `w` radians per second for `seconds`.
Quat Turned(Quat q, Vec3 w, float seconds) {
    const float angle = w.Length() * seconds;
    if (angle < 1e-6f) return q;
    return Quat::AxisAngle(w, angle) * q;
}

constexpr size_t kKeptStates = 32;
constexpr size_t kMeasured = 20;  // two seconds of states at 10 Hz
constexpr float kCorrectionSeconds = 0.3f;

/// Reads the fields in order, stopping at the first bad one with its name and byte offset.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}
    bool Float(const char* name, float& out) {
        if (!Room(name, 4)) return false;
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= uint32_t{data_[pos_ + i]} << (8 * i);
        std::memcpy(&out, &bits, 4);
        if (!std::isfinite(out)) return Fail(name, "is not a finite number");
        pos_ += 4;
        return true;
    }
    bool Vec(const char* name, Vec3& out) {
        return Float(name, out.x) && Float(name, out.y) && Float(name, out.z);
    }
    bool Bool(const char* name, bool& out) {
        if (!Room(name, 1)) return false;
        const uint8_t b = data_[pos_];
        if (b > 1) return Fail(name, "is " + std::to_string(b) + ", expected 0 or 1");
        out = b == 1;
        ++pos_;
        return true;
    }
    const std::string& Error() const { return error_; }

private:
    bool Room(const char* name, size_t n) {
        if (pos_ + n <= data_.size()) return true;
        return Fail(name, "is cut off");
    }
    bool Fail(const char* name, const std::string& what) {
        error_ = std::string("car state: ") + name + " (byte " + std::to_string(pos_) + ") " + what;
        return false;
    }
    std::span<const uint8_t> data_;
    size_t pos_ = 1;
    std::string error_;
};
}  // namespace

void CarNetworkSync::Encode(const CarNetState& s, std::vector<uint8_t>& out) {
    out.reserve(out.size() + kStateSize);
    out.push_back(kVersion);
    ForEachFloat(s, [&](const char*, float v) { PutFloat(out, v); });
    ForEachBool(s, [&](bool b) { PutBool(out, b); });
}

bool CarNetworkSync::Decode(std::span<const uint8_t> data, CarNetState& out, std::string& error) {
    if (data.empty()) {
        error = "car state: empty buffer";
        return false;
    }
    if (data[0] != kVersion) {
        error = "car state: version " + std::to_string(data[0]) + ", expected " +
                std::to_string(kVersion);
        return false;
    }
    if (data.size() != kStateSize) {
        error = "car state: " + std::to_string(data.size()) + " bytes, expected " +
                std::to_string(kStateSize);
        return false;
    }
    CarNetState s;
    Reader r(data);
    const bool ok = r.Vec("position", s.position) && r.Float("rotation", s.rotation.x) &&
                    r.Float("rotation", s.rotation.y) && r.Float("rotation", s.rotation.z) &&
                    r.Float("rotation", s.rotation.w) && r.Vec("velocity", s.velocity) &&
                    r.Vec("angularVelocity", s.angularVelocity) &&
                    r.Float("throttle", s.input.throttle) && r.Float("steer", s.input.steer) &&
                    r.Float("brake", s.input.brake) && r.Float("handbrake", s.input.handbrake) &&
                    r.Bool("nitrous", s.input.nitrous) && r.Bool("lowBeamOn", s.lowBeamOn) &&
                    r.Bool("highBeamOn", s.highBeamOn) && r.Bool("hornON", s.hornON) &&
                    r.Bool("windowsOpen", s.windowsOpen) && r.Bool("doorsOpen", s.doorsOpen) &&
                    r.Bool("hoodOpen", s.hoodOpen) && r.Bool("trunkOpen", s.trunkOpen);
    if (!ok) {
        error = r.Error();
        return false;
    }
    if (!NormalizeRotation(s.rotation)) {
        error = "car state: rotation (byte 13) has no length";
        return false;
    }
    out = s;
    return true;
}

CarController* CarNetworkSync::Car() const { return Owner().GetComponent<CarController>(); }

CarNetState CarNetworkSync::Capture() const {
    CarNetState s;
    s.position = Owner().Position();
    s.rotation = Owner().Rotation();
    if (CarController* car = Car()) {
        if (const VehicleSim* sim = car->Sim()) {
            s.position = sim->Position();
            s.rotation = sim->Rotation();
        }
        s.velocity = car->Velocity();
        s.angularVelocity = car->AngularVelocity();
        s.input = car->Input();
        s.lowBeamOn = car->lowBeamOn;
        s.highBeamOn = car->highBeamOn;
        s.hornON = car->hornON;
        s.windowsOpen = car->windowsOpen;
        s.doorsOpen = car->doorsOpen;
        s.hoodOpen = car->hoodOpen;
        s.trunkOpen = car->trunkOpen;
    }
    return s;
}

void CarNetworkSync::WriteState(std::vector<uint8_t>& out) const { Encode(Capture(), out); }

bool CarNetworkSync::IsMine() const {
    if (const NetworkView* view = Owner().GetComponent<NetworkView>()) return view->IsMine();
    return isMine;
}

double CarNetworkSync::Clock() const {
    // The states' times are the network's; a car with no view only ever gets untimed ones.
    if (Owner().GetComponent<NetworkView>()) {
        const NetworkService& net = GetGame().Get<NetworkService>();
        if (net.IsConnected()) return net.Time();
    }
    return GetGame().Time().unscaledTime;
}

bool CarNetworkSync::ReadState(std::span<const uint8_t> data, std::string& error) {
    CarNetState s;
    if (!Decode(data, s, error)) return false;
    if (renderDelay_ < 0) renderDelay_ = interpolationMargin;
    // Stamped so that the next step shows exactly this state.
    Receive(s, Clock() - renderDelay_);
    return true;
}

void CarNetworkSync::Receive(const CarNetState& s, double sentAt) {
    auto at = std::upper_bound(buffer_.begin(), buffer_.end(), sentAt,
                               [](double t, const Timed& x) { return t < x.time; });
    if (at != buffer_.begin() && std::prev(at)->time == sentAt)
        std::prev(at)->state = s;
    else
        buffer_.insert(at, Timed{sentAt, s});
    while (buffer_.size() > kKeptStates) buffer_.pop_front();
    received_ = buffer_.back().state;
}

double CarNetworkSync::TargetDelay() const {
    // A state is there to show when the render time is behind its send time by at least its
    // lag, and the next one by the gap between states too.
    double lag = 0, gap = 0;
    for (double l : lags_) lag = std::max(lag, l);
    for (double g : gaps_) gap = std::max(gap, g);
    return lag + gap + interpolationMargin;
}

void CarNetworkSync::WriteValues(const CarNetState& s, StateStream& stream) {
    stream.Write(kVersion);
    ForEachFloat(s, [&](const char*, float v) { stream.Write(v); });
    ForEachBool(s, [&](bool b) { stream.Write(b); });
}

void CarNetworkSync::OnSerializeView(StateStream& stream) {
    if (stream.IsWriting()) return WriteValues(Capture(), stream);
    uint8_t version = 0;
    if (!stream.Read(version)) return;
    if (version != kVersion)
        return stream.Refuse("car state: version " + std::to_string(version) + ", expected " +
                             std::to_string(kVersion));
    CarNetState s;
    bool ok = true;
    std::string bad;
    ForEachFloat(s, [&](const char* name, float& v) {
        ok = ok && stream.Read(v);
        if (ok && bad.empty() && !std::isfinite(v)) bad = name;
    });
    ForEachBool(s, [&](bool& b) { ok = ok && stream.Read(b); });
    if (!ok) return;
    if (!bad.empty()) return stream.Refuse("car state: " + bad + " is not a finite number");
    if (!NormalizeRotation(s.rotation)) return stream.Refuse("car state: rotation has no length");

    const double now = Clock();
    // A pause longer than a car goes on by itself is an outage, not the stream's pace.
    const double gap = buffer_.empty() ? 0 : stream.SentAt() - buffer_.back().time;
    if (gap > 0 && gap <= maxExtrapolation) {
        gaps_.push_back(gap);
        if (gaps_.size() > kMeasured) gaps_.pop_front();
    }
    lags_.push_back(std::max(0.0, now - stream.SentAt()));
    if (lags_.size() > kMeasured) lags_.pop_front();
    if (renderDelay_ < 0) renderDelay_ = TargetDelay();
    Receive(s, stream.SentAt());
}

std::optional<CarNetState> CarNetworkSync::Sample(double t) const {
    if (buffer_.empty()) return std::nullopt;
    if (t <= buffer_.front().time) return buffer_.front().state;
    auto ahead = [&](const Timed& from) -> std::optional<CarNetState> {
        const double by = t - from.time;
        if (by > maxExtrapolation) return std::nullopt;
        CarNetState s = from.state;
        s.position += s.velocity * float(by);
        s.rotation = Turned(s.rotation, s.angularVelocity, float(by));
        return s;
    };
    if (t >= buffer_.back().time) return ahead(buffer_.back());
    auto next = std::upper_bound(buffer_.begin(), buffer_.end(), t,
                                 [](double v, const Timed& x) { return v < x.time; });
    const Timed& a = *std::prev(next);
    const Timed& b = *next;
    // Across a pause in the states the way is unknown: the copy went on as on a loss, and the
    // state after the pause is taken when it is due.
    if (b.time - a.time > maxExtrapolation) return ahead(a);
    const float dt = float(b.time - a.time);
    const float speed = std::max(a.state.velocity.Length(), b.state.velocity.Length());
    // A jump no speed explains is a teleport: hold the old pose until the new one is due.
    if (Distance(a.state.position, b.state.position) > snapDistance + speed * dt * 1.5f)
        return a.state;
    const float u = float((t - a.time) / (b.time - a.time));
    CarNetState s = a.state;
    s.position =
        Hermite(a.state.position, a.state.velocity, b.state.position, b.state.velocity, dt, u);
    s.rotation = Slerp(a.state.rotation, b.state.rotation, u);
    s.velocity = Lerp(a.state.velocity, b.state.velocity, u);
    s.angularVelocity = Lerp(a.state.angularVelocity, b.state.angularVelocity, u);
    return s;
}

void CarNetworkSync::ApplyState(const CarNetState& s) {
    CarController* car = Car();
    if (!car) {
        Owner().SetPosition(s.position);
        Owner().SetRotation(s.rotation);
        return;
    }
    car->Teleport(s.position, s.rotation);
    car->SetVelocity(s.velocity, s.angularVelocity);
    car->SetInput(s.input);
    car->lowBeamOn = s.lowBeamOn;
    car->highBeamOn = s.highBeamOn;
    car->hornON = s.hornON;
    car->windowsOpen = s.windowsOpen;
    car->doorsOpen = s.doorsOpen;
    car->hoodOpen = s.hoodOpen;
    car->trunkOpen = s.trunkOpen;
}

void CarNetworkSync::FixedUpdate() {
    if (IsMine() || buffer_.empty()) return;
    const GameTime& time = GetGame().Time();
    const float dt = time.fixedDeltaTime;
    // A new lag or gap moves the render time at a tenth of the clock's pace, never in a jump.
    const double target = TargetDelay();
    if (!lags_.empty()) renderDelay_ += std::clamp(target - renderDelay_, -0.1 * dt, 0.1 * dt);
    // The pose for the start of this step: the step itself carries the car on by its velocity.
    const double t = Clock() - (time.time - time.fixedTime) - renderDelay_;
    // States the render time has passed are kept one deep, to interpolate from.
    while (buffer_.size() > 2 && buffer_[1].time <= t) buffer_.pop_front();
    std::optional<CarNetState> s = Sample(t);
    if (!s) {
        following_ = false;
        return;
    }
    // Picking up again after its own physics drove it, the copy eases out the difference
    // rather than jump; a difference no drive explains is a jump.
    if (!following_) {
        correction_ = Owner().Position() - s->position;
        if (correction_.Length() > snapDistance) correction_ = {};
        following_ = true;
    }
    correction_ = correction_ * std::exp(-dt / kCorrectionSeconds);
    s->position += correction_;
    ApplyState(*s);
}

void CarNetworkSync::Describe(TypeBuilder<CarNetworkSync>& type) {
    KX_FIELDS(type, isMine, interpolationMargin, maxExtrapolation, snapDistance);
    type.Range("interpolationMargin", 0, 10).Range("maxExtrapolation", 0, 10);
    type.Range("snapDistance", 0, 10000);
    type.Property("renderDelay", &CarNetworkSync::RenderDelay);
}

}  // namespace kx
