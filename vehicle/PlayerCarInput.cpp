/*
 * Merges the keyboard, the held driving values and touch into one CarInput per update and gives it
 * to the player's car. Read starts from the keys and lets a further source replace throttle or
 * steering only with a stronger request, so an idle source changes nothing. Update passes the
 * result on, and OnDisable replaces it with a default CarInput.
 */
#include "vehicle/PlayerCarInput.h"

#include <algorithm>
#include <cmath>

#include "core/input/Input.h"
#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "vehicle/CarController.h"

namespace kx {

namespace {
// NaN and infinity become 0 and the rest is clamped: 1.7 gives 1, and -0.4 with lo at 0 gives 0.
float Unit(float v, float lo) { return std::isfinite(v) ? std::clamp(v, lo, 1.0f) : 0.0f; }
/// The stronger of two requests, keeping its sign.
float Stronger(float a, float b) { return std::fabs(b) > std::fabs(a) ? b : a; }
}  // namespace

CarInput PlayerCarInput::Read() const {
    const Input& keys = GetGame().Get<Input>();
    const TouchDriveFeed& feed = GetGame().Get<TouchDriveFeed>();
    auto key = [&](const char* a, const char* b) { return keys.GetKey(a) || keys.GetKey(b); };
    CarInput in;
    // Opposite keys cancel to 0, which leaves the axis to the other sources: W and S together with
    // a held throttle of -0.5 give -0.5.
    in.throttle = (key("w", "up") ? 1.0f : 0.0f) - (key("s", "down") ? 1.0f : 0.0f);
    in.steer = (key("d", "right") ? 1.0f : 0.0f) - (key("a", "left") ? 1.0f : 0.0f);
    in.handbrake = keys.GetKey("space") ? 1.0f : 0.0f;
    in.nitrous = keys.GetKey("lshift");

    const CarInput& d = keys.Driving();
    // On equal strength the earlier source stays, so W against a held -1 still gives 1.
    in.throttle = Stronger(in.throttle, Unit(d.throttle, -1.0f));
    in.steer = Stronger(in.steer, Unit(d.steer, -1.0f));
    in.brake = std::max(in.brake, Unit(d.brake, 0.0f));
    in.handbrake = std::max(in.handbrake, Unit(d.handbrake, 0.0f));

    if (feed.touchActive) {
        const CarInput t = MapTouchInput(feed.touch);
        in.throttle = Stronger(in.throttle, t.throttle);
        in.steer = Stronger(in.steer, t.steer);
        in.brake = std::max(in.brake, t.brake);
        in.handbrake = std::max(in.handbrake, t.handbrake);
        in.nitrous = in.nitrous || t.nitrous;
    }
    return in;
}

void PlayerCarInput::Update() {
    CarController* car = Owner().GetComponent<CarController>();
    // Only the player vehicle listens; another car with this component enabled stays put.
    if (!car || CarController::PlayerVehicle(GetGame()) != car) return;
    car->SetInput(Read());
}

void PlayerCarInput::OnDisable() {
    // A car handed over to someone else must not keep the last held pedal.
    if (CarController* car = Owner().GetComponent<CarController>()) car->SetInput({});
}

void PlayerCarInput::Describe(TypeBuilder<PlayerCarInput>& type) { type.Order(-10); }

}  // namespace kx
