#pragma once
// The car's network state: what the owner of a car streams to the other players and how a
// received state moves their copy. Layout (little-endian): version byte, position (3 floats),
// rotation (4), velocity (3), angular velocity (3), input (throttle, steer, brake, handbrake as
// floats, nitrous byte), low and high beam bytes, then hornON, windowsOpen, doorsOpen, hoodOpen,
// trunkOpen, one byte each.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/Math.h"
#include "core/input/CarInput.h"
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

class CarNetworkSync : public Component {
    KX_COMPONENT(CarNetworkSync, Component)
    static constexpr uint8_t kVersion = 1;
    static constexpr size_t kStateSize = 1 + 13 * 4 + 4 * 4 + 1 + 2 + 5;

    /// true on the car's owner, which writes; the other copies read and follow.
    bool isMine = true;

    static void Encode(const CarNetState& state, std::vector<uint8_t>& out);
    /// Refuses a buffer of the wrong size or version, a bool byte other than 0/1, a non-finite
    /// number or a zero rotation, saying what and at which byte; `out` is untouched then.
    static bool Decode(std::span<const uint8_t> data, CarNetState& out, std::string& error);

    /// The car's state now.
    CarNetState Capture() const;
    /// Appends the car's state to `out`.
    void WriteState(std::vector<uint8_t>& out) const;
    /// Takes a received state; a copy that is not the owner's applies it in its physics steps.
    bool ReadState(std::span<const uint8_t> data, std::string& error);
    /// Moves the car to `state` and sets its velocities, input, lights and console flags.
    void ApplyState(const CarNetState& state);
    const std::optional<CarNetState>& Received() const { return received_; }

    void FixedUpdate() override;

private:
    CarController* Car() const;
    std::optional<CarNetState> received_;
    bool pending_ = false;
};

}  // namespace kx
