#include "vehicle/PlayerCarInput.h"

#include <algorithm>
#include <cmath>

#include "core/Game.h"
#include "vehicle/CarController.h"

namespace kx {

namespace {
float Unit(float v, float lo) { return std::isfinite(v) ? std::clamp(v, lo, 1.0f) : 0.0f; }
/// The stronger of two requests, keeping its sign.
float Stronger(float a, float b) { return std::fabs(b) > std::fabs(a) ? b : a; }
}  // namespace

void DriveInputFeed::SetKey(std::string_view name, bool down) {
    if (down)
        held_.emplace(name);
    else if (auto it = held_.find(name); it != held_.end())
        held_.erase(it);
}

CarInput PlayerCarInput::Read() const {
    const DriveInputFeed& feed = GetGame().Get<DriveInputFeed>();
    auto key = [&](const char* a, const char* b) { return feed.GetKey(a) || feed.GetKey(b); };
    CarInput in;
    in.throttle = (key("W", "UpArrow") ? 1.0f : 0.0f) - (key("S", "DownArrow") ? 1.0f : 0.0f);
    in.steer = (key("D", "RightArrow") ? 1.0f : 0.0f) - (key("A", "LeftArrow") ? 1.0f : 0.0f);
    in.handbrake = feed.GetKey("Space") ? 1.0f : 0.0f;
    in.nitrous = feed.GetKey("LeftShift");

    const DriveInputFeed::Driving& d = feed.driving;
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

}  // namespace kx
