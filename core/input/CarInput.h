#pragma once
// What a driver (the keyboard, a touch screen, a gamepad, the automation driver, the network) asks
// of a car in one frame; the Input service holds the local player's, held until changed.
namespace kx {

struct CarInput {
    float throttle = 0.0f;   ///< -1..1; negative brakes while rolling forward, then reverses
    float steer = 0.0f;      ///< -1..1, positive steers right
    float brake = 0.0f;      ///< 0..1
    float handbrake = 0.0f;  ///< 0..1
    bool nitrous = false;
    friend bool operator==(const CarInput&, const CarInput&) = default;
};

}  // namespace kx
