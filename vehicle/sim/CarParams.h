#pragma once
// The tunable description of one car: body, engine, brakes, assists and the wheel set-up per axle.
// Car frame: x right, y up, z forward, origin at the centre of the chassis box; SI units unless
// a field says otherwise (speeds in km/h and angles in degrees, as the garage shows them).
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "core/base/Math.h"

namespace kx {

enum class DriveType { RWD, FWD, AWD };
/// Open: both wheels of an axle get the drive the one with less grip can use. Limited slip:
/// the wheel with more grip takes what the other cannot put down.
enum class Differential { Open, LimitedSlip };

/// One point of the engine's torque curve.
struct TorquePoint {
    float rpm = 0;
    float share = 1;  ///< of maxEngineTorque, typical 0.5..1
    friend bool operator==(const TorquePoint&, const TorquePoint&) = default;
};

/// Wheel values the garage and the upgrades change on a running car.
struct WheelSetup {
    float radius = 0.34f;                 ///< m, typical 0.3..0.4
    float width = 0.24f;                  ///< m, the tyre's width (used by the wheel sweep)
    float camber = 0.0f;                  ///< degrees; negative tilts the wheel's top inwards
    float offset = 0.0f;                  ///< m along the axle, positive moves the wheel outwards
    float suspensionDistance = 0.3f;      ///< m of travel from full compression to full extension
    float spring = 35000.0f;              ///< N/m
    float damper = 4500.0f;               ///< N·s/m
    float targetPosition = 0.5f;          ///< 0..1: where the wheel rests, 0 = fully extended
    float forceAppPointDistance = 0.15f;  ///< m above the contact where tyre forces act
    float grip = 1.0f;                    ///< friction coefficient of the tyre, typical 0.9..1.2
    friend bool operator==(const WheelSetup&, const WheelSetup&) = default;
};

/// One axle: where its two wheels are mounted and how they are set up.
struct AxleParams {
    float axleZ = 1.3f;         ///< m, longitudinal position of the axle in the car frame
    float halfTrack = 0.78f;    ///< m from the centre line to each wheel's centre (before offset)
    float mountHeight = -0.2f;  ///< m, car-frame height of the suspension top (full compression)
    WheelSetup wheel;
};

struct CarParams {
    std::string name;
    float mass = 1300.0f;                        ///< kg
    Vec3 centreOfMass{0.0f, -0.15f, 0.0f};       ///< m, car frame
    Vec3 chassisHalfExtents{0.9f, 0.45f, 2.2f};  ///< m, the collision box of the body
    float maxEngineTorque = 350.0f;              ///< N·m at the engine's peak
    float brakeTorque = 1500.0f;                 ///< N·m on each wheel at full brake (bias 0.5)
    float brakeBias = 0.6f;   ///< 0..1, share of the brake torque on the front axle
    float maxSpeed = 200.0f;  ///< km/h, the drive is cut there
    DriveType drive = DriveType::RWD;
    float steeringAngle = 35.0f;         ///< degrees at full lock, at low speed
    float steeringAssistAngular = 0.2f;  ///< 0..1, damps yaw beyond what the steering asks
    float steeringAssistLinear = 0.1f;   ///< 0..1, turns the velocity towards the heading
    float tractionAssist = 0.3f;         ///< 0..1, holds drive force under the tyres' grip
    float nitrousTorqueBoost = 0.5f;     ///< extra torque fraction while nitrous burns
    /// The engine's torque over rpm, rising rpm; linear between points, flat past the ends.
    std::vector<TorquePoint> torqueCurve{{1000, 0.6f}, {4500, 1.0f}, {7000, 0.8f}};
    float idleRpm = 900.0f;
    float maxRpm = 7000.0f;  ///< the rev limiter cuts the drive here
    /// Forward gears of the automatic gearbox, first to top, each lower than the one before.
    std::vector<float> gearRatios{3.5f, 2.1f, 1.45f, 1.1f, 0.87f};
    float finalDrive = 3.7f;
    float shiftTime = 0.2f;  ///< s the drive is cut for at each automatic shift
    Differential differential = Differential::Open;
    float dragArea = 0.7f;  ///< m², drag coefficient times frontal area
    AxleParams front;
    AxleParams rear;
};

/// Checks every value's range; on failure names the field and what was expected.
bool ValidateCarParams(const CarParams& params, std::string& error);
/// The same checks for one wheel; `where` prefixes the field names in the message.
bool ValidateWheelSetup(const WheelSetup& wheel, const std::string& where, std::string& error);

/// Reads a car from JSON. Every field is required and unknown fields are rejected, so a typo
/// in a data file cannot silently leave a default in place.
bool CarParamsFromJson(const nlohmann::json& json, CarParams& out, std::string& error);
nlohmann::json CarParamsToJson(const CarParams& params);

/// Loads a car file; errors start with the file's path.
bool LoadCarParamsFile(const std::string& path, CarParams& out, std::string& error);

const char* DriveTypeName(DriveType drive);
const char* DifferentialName(Differential differential);

}  // namespace kx
