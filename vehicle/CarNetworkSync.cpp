#include "vehicle/CarNetworkSync.h"

#include <cmath>
#include <cstring>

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
    for (float v : {s.position.x, s.position.y, s.position.z, s.rotation.x, s.rotation.y,
                    s.rotation.z, s.rotation.w, s.velocity.x, s.velocity.y, s.velocity.z,
                    s.angularVelocity.x, s.angularVelocity.y, s.angularVelocity.z, s.input.throttle,
                    s.input.steer, s.input.brake, s.input.handbrake})
        PutFloat(out, v);
    for (bool b : {s.input.nitrous, s.lowBeamOn, s.highBeamOn, s.hornON, s.windowsOpen, s.doorsOpen,
                   s.hoodOpen, s.trunkOpen})
        PutBool(out, b);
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
    const Quat& q = s.rotation;
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len < 1e-3f) {
        error = "car state: rotation (byte 13) has no length";
        return false;
    }
    s.rotation = {q.x / len, q.y / len, q.z / len, q.w / len};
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

bool CarNetworkSync::ReadState(std::span<const uint8_t> data, std::string& error) {
    CarNetState s;
    if (!Decode(data, s, error)) return false;
    received_ = s;
    pending_ = true;
    return true;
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
    if (isMine || !pending_ || !received_) return;
    pending_ = false;
    ApplyState(*received_);
}

void CarNetworkSync::Describe(TypeBuilder<CarNetworkSync>& type) { KX_FIELDS(type, isMine); }

}  // namespace kx
