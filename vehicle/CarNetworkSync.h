#pragma once
// The car's network state: what the owner of a car streams to the other players and how a
// received state moves their copy. Layout (little-endian): version byte, position (3 floats),
// rotation (4), velocity (3), angular velocity (3), input (throttle, steer, brake, handbrake as
// floats, nitrous byte), low and high beam bytes, then hornON, windowsOpen, doorsOpen, hoodOpen,
// trunkOpen, one byte each.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/Math.h"
#include "core/input/CarInput.h"
#include "core/network/NetworkView.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class CarController;

struct CarNetState {
    Vec3 position;
    Quat rotation;
    Vec3 velocity;
    Vec3 angularVelocity;
    CarInput input;
    bool lowBeamOn = false;
    bool highBeamOn = false;
    bool hornON = false;
    bool windowsOpen = false;
    bool doorsOpen = false;
    bool hoodOpen = false;
    bool trunkOpen = false;
};

/// The owner writes the car's state into its NetworkView's stream; every other copy keeps the
/// last states it received, stamped with the network time they were written, and shows the car
/// a little in the past, between two of them. When states stop coming the car goes on along
/// its last velocity for a moment, then its own physics drive it; a jump no speed explains (a
/// respawn) is shown as a jump, not as a flight across the map.
class CarNetworkSync : public Component, public NetworkObservable {
    KX_COMPONENT(CarNetworkSync, Component)
    static constexpr uint8_t kVersion = 1;
    static constexpr size_t kStateSize = 1 + 13 * 4 + 4 * 4 + 1 + 2 + 5;
    /// Values the car writes into its stream: the version byte, then the fields above in order.
    static constexpr size_t kStreamValues = 1 + 17 + 8;

    /// Without a NetworkView on the car: true on the owner, which writes; the other copies read
    /// and follow. With one, the view says who owns the car.
    bool isMine = true;
    /// Seconds a remote car is shown further in the past than the measured lag and the gap
    /// between states need, against a late state.
    float interpolationMargin = 0.03f;
    /// Seconds a remote car goes on along its last velocity when no newer state has come.
    float maxExtrapolation = 0.3f;
    /// Metres between two states beyond what their speeds explain: a teleport, not a drive.
    float snapDistance = 8.0f;

    static void Encode(const CarNetState& state, std::vector<uint8_t>& out);
    /// Refuses a buffer of the wrong size or version, a bool byte other than 0/1, a non-finite
    /// number or a zero rotation, saying what and at which byte; `out` is untouched then.
    static bool Decode(std::span<const uint8_t> data, CarNetState& out, std::string& error);

    /// The state as the stream carries it: kStreamValues values in the byte layout's order.
    static void WriteValues(const CarNetState& state, StateStream& stream);

    bool IsMine() const;
    /// The car's state now.
    CarNetState Capture() const;
    /// Appends the car's state to `out`.
    void WriteState(std::vector<uint8_t>& out) const;
    /// Takes a received state without a send time: the copy shows it from its next step on.
    bool ReadState(std::span<const uint8_t> data, std::string& error);
    /// Takes a state the owner wrote at network time `sentAt`.
    void Receive(const CarNetState& state, double sentAt);
    /// Moves the car to `state` and sets its velocities, input, lights and console flags.
    void ApplyState(const CarNetState& state);
    /// The newest state received.
    const std::optional<CarNetState>& Received() const { return received_; }
    /// The state to show at network time `t`: between the two received states around it, along
    /// the newest one's velocity for up to maxExtrapolation after it, nothing later than that.
    std::optional<CarNetState> Sample(double t) const;
    /// Seconds behind the network clock at which this copy shows the car.
    double RenderDelay() const { return renderDelay_; }

    void OnSerializeView(StateStream& stream) override;
    void FixedUpdate() override;

private:
    struct Timed {
        double time = 0;
        CarNetState state;
    };
    CarController* Car() const;
    double Clock() const;
    double TargetDelay() const;

    std::optional<CarNetState> received_;
    std::deque<Timed> buffer_;  // by send time
    std::deque<double> lags_;   // arrival minus send time of the latest states
    std::deque<double> gaps_;   // send time between the latest states
    double renderDelay_ = -1;   // negative until the first timed state
    bool following_ = false;    // the last step showed a sample
    Vec3 correction_;           // what is left to ease out after its own physics drove it
};

}  // namespace kx
