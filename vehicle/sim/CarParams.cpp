/*
 * Turns a car's JSON into a checked CarParams and back. LoadCarParamsFile parses the text and
 * passes it to CarParamsFromJson, which reads the top level and then the two axles through an
 * ObjectReader each, and last runs ValidateCarParams over the values. Reading deals with presence
 * and type, validation with ranges and with how values relate. The first fault ends the work and
 * comes back as text naming the field. ValidateWheelSetup also stands alone for changes to single
 * wheels, and CarParamsToJson writes the same layout that the reader expects.
 */
#include "vehicle/sim/CarParams.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "core/base/Json.h"

namespace kx {
namespace {

using nlohmann::json;

// Plain values get their type name in front, which tells the text "5" from the number 5 in a
// message.
std::string Describe(const json& value) {
    if (value.is_array() || value.is_object()) return JsonPreview(value);
    return std::string(value.type_name()) + " " + JsonPreview(value);
}

// Join("front", "radius") gives "front.radius"; with an empty prefix the key stands alone, as for
// "mass".
std::string Join(const std::string& prefix, const std::string& key) {
    return prefix.empty() ? key : prefix + "." + key;
}

// Reads the fields of one JSON object, remembering the first error and which keys were used so
// leftovers can be reported as unknown.
class ObjectReader {
public:
    // Keeps references to the object and the error text, so both must outlive the reader. A value
    // that is not an object fails here, and the reads that follow then do nothing.
    ObjectReader(const json& object, std::string path, std::string& error)
        : object_(object), path_(std::move(path)), error_(error) {
        if (!object_.is_object()) {
            Fail(path_.empty() ? "the car" : path_, "expected an object, got " + Describe(object_));
        }
    }

    bool Ok() const { return ok_; }

    // Notes the key as used before looking it up, and returns null once an error is set. Callers
    // can therefore read many fields in a row and test Ok() once at the end.
    const json* Field(const std::string& key) {
        if (!ok_) return nullptr;
        used_.insert(key);
        auto it = object_.find(key);
        if (it == object_.end()) {
            Fail(Join(path_, key), "missing required field");
            return nullptr;
        }
        return &*it;
    }

    void Float(const std::string& key, float& out) {
        const json* v = Field(key);
        if (!v) return;
        if (!v->is_number())
            return Fail(Join(path_, key), "expected a number, got " + Describe(*v));
        const double d = v->get<double>();
        // The limit of 1e30 lies well below the largest float, about 3.4e38, so the narrowing
        // below can't overflow.
        if (!std::isfinite(d) || std::fabs(d) > 1e30) {
            return Fail(Join(path_, key), "expected a finite number, got " + Describe(*v));
        }
        out = static_cast<float>(d);
    }

    void String(const std::string& key, std::string& out) {
        const json* v = Field(key);
        if (!v) return;
        if (!v->is_string())
            return Fail(Join(path_, key), "expected a string, got " + Describe(*v));
        out = v->get<std::string>();
    }

    void Vector(const std::string& key, Vec3& out) {
        const json* v = Field(key);
        if (!v) return;
        const std::string where = Join(path_, key);
        if (!v->is_array() || v->size() != 3) {
            return Fail(where, "expected an array of 3 numbers [x, y, z], got " + Describe(*v));
        }
        float c[3];
        for (size_t i = 0; i < 3; ++i) {
            const json& e = (*v)[i];
            if (!e.is_number() || !std::isfinite(e.get<double>())) {
                return Fail(where + "[" + std::to_string(i) + "]",
                            "expected a finite number, got " + Describe(e));
            }
            c[i] = static_cast<float>(e.get<double>());
        }
        out = {c[0], c[1], c[2]};
    }

    // Matches the exact spelling that DriveTypeName writes; "rwd" is refused.
    void Drive(const std::string& key, DriveType& out) {
        std::string text;
        String(key, text);
        if (!ok_) return;
        if (text == "RWD") {
            out = DriveType::RWD;
        } else if (text == "FWD") {
            out = DriveType::FWD;
        } else if (text == "AWD") {
            out = DriveType::AWD;
        } else {
            Fail(Join(path_, key), "expected \"RWD\", \"FWD\" or \"AWD\", got \"" + text + "\"");
        }
    }

    // The type needs its kx:: here because this method's own name hides it inside the class.
    void Differential(const std::string& key, kx::Differential& out) {
        std::string text;
        String(key, text);
        if (!ok_) return;
        if (text == "open") {
            out = kx::Differential::Open;
        } else if (text == "limitedSlip") {
            out = kx::Differential::LimitedSlip;
        } else {
            Fail(Join(path_, key), "expected \"open\" or \"limitedSlip\", got \"" + text + "\"");
        }
    }

    // The limit of 16 only bounds what is read. ValidateCarParams is stricter, so 9 to 16 gear
    // ratios pass here and are refused there.
    void FloatList(const std::string& key, std::vector<float>& out) {
        const json* v = Field(key);
        if (!v) return;
        const std::string where = Join(path_, key);
        if (!v->is_array() || v->empty() || v->size() > 16) {
            return Fail(where, "expected an array of 1 to 16 numbers, got " + Describe(*v));
        }
        std::vector<float> values;
        for (size_t i = 0; i < v->size(); ++i) {
            const json& e = (*v)[i];
            if (!e.is_number() || !std::isfinite(e.get<double>())) {
                return Fail(where + "[" + std::to_string(i) + "]",
                            "expected a finite number, got " + Describe(e));
            }
            values.push_back(static_cast<float>(e.get<double>()));
        }
        out = std::move(values);
    }

    void Curve(const std::string& key, std::vector<TorquePoint>& out) {
        const json* v = Field(key);
        if (!v) return;
        const std::string where = Join(path_, key);
        if (!v->is_array() || v->size() < 2 || v->size() > 32) {
            return Fail(where,
                        "expected an array of 2 to 32 [rpm, share] pairs, got " + Describe(*v));
        }
        std::vector<TorquePoint> points;
        for (size_t i = 0; i < v->size(); ++i) {
            const json& e = (*v)[i];
            const std::string at = where + "[" + std::to_string(i) + "]";
            // The size test comes first because indexing a const array past its end is undefined;
            // the type tests then guard get<double>().
            if (!e.is_array() || e.size() != 2 || !e[0].is_number() || !e[1].is_number() ||
                !std::isfinite(e[0].get<double>()) || !std::isfinite(e[1].get<double>())) {
                return Fail(at, "expected [rpm, share] as two finite numbers, got " + Describe(e));
            }
            points.push_back(
                {static_cast<float>(e[0].get<double>()), static_cast<float>(e[1].get<double>())});
        }
        out = std::move(points);
    }

    /// Call after every field was read: any key not asked for is a typo or a stale field.
    void RejectUnknown() {
        if (!ok_) return;
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            if (!used_.count(it.key())) {
                return Fail(path_.empty() ? "the car" : path_,
                            "unknown field \"" + it.key() + "\"");
            }
        }
    }

    void Fail(const std::string& where, const std::string& what) {
        if (!ok_) return;
        ok_ = false;
        error_ = where + ": " + what;
    }

private:
    const json& object_;
    std::string path_;
    std::string& error_;
    std::set<std::string> used_;
    bool ok_ = true;
};

// The wheel's fields sit in the axle object itself, next to axleZ and the others, so the axle's
// reader is used and its unknown-key check covers both.
void ReadWheel(ObjectReader& r, WheelSetup& w) {
    r.Float("radius", w.radius);
    r.Float("width", w.width);
    r.Float("camber", w.camber);
    r.Float("offset", w.offset);
    r.Float("suspensionDistance", w.suspensionDistance);
    r.Float("spring", w.spring);
    r.Float("damper", w.damper);
    r.Float("targetPosition", w.targetPosition);
    r.Float("forceAppPointDistance", w.forceAppPointDistance);
    r.Float("grip", w.grip);
}

// The path goes in front of each field, so a fault in the rear grip is reported as "rear.grip".
bool ReadAxle(const json& j, const std::string& path, AxleParams& axle, std::string& error) {
    ObjectReader r(j, path, error);
    r.Float("axleZ", axle.axleZ);
    r.Float("halfTrack", axle.halfTrack);
    r.Float("mountHeight", axle.mountHeight);
    ReadWheel(r, axle.wheel);
    r.RejectUnknown();
    return r.Ok();
}

// The shortest decimal that reads back as the same float, so 0.15f is written as 0.15.
json FloatJson(float v) {
    char text[32];
    // to_chars adds no terminator, hence the string built from both ends. Widening 0.15f straight
    // to double would give about 0.150000006 instead.
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::strtod(std::string(text, end).c_str(), nullptr);
}

json Vec3Json(Vec3 v) { return json::array({FloatJson(v.x), FloatJson(v.y), FloatJson(v.z)}); }

json FloatsJson(const std::vector<float>& values) {
    json out = json::array();
    for (float v : values) out.push_back(FloatJson(v));
    return out;
}

json CurveJson(const std::vector<TorquePoint>& points) {
    json out = json::array();
    // Two numbers in braces make a nested array, so each point comes out as [rpm, share], the form
    // Curve reads.
    for (const TorquePoint& p : points) out.push_back({FloatJson(p.rpm), FloatJson(p.share)});
    return out;
}

json AxleJson(const AxleParams& a) {
    const WheelSetup& w = a.wheel;
    return json{{"axleZ", FloatJson(a.axleZ)},
                {"halfTrack", FloatJson(a.halfTrack)},
                {"mountHeight", FloatJson(a.mountHeight)},
                {"radius", FloatJson(w.radius)},
                {"width", FloatJson(w.width)},
                {"camber", FloatJson(w.camber)},
                {"offset", FloatJson(w.offset)},
                {"suspensionDistance", FloatJson(w.suspensionDistance)},
                {"spring", FloatJson(w.spring)},
                {"damper", FloatJson(w.damper)},
                {"targetPosition", FloatJson(w.targetPosition)},
                {"forceAppPointDistance", FloatJson(w.forceAppPointDistance)},
                {"grip", FloatJson(w.grip)}};
}

// Range checks: a value outside gets "field: expected <range>, got <value>".
struct RangeCheck {
    std::string& error;
    bool ok = true;

    // With loOpen the lower bound itself is refused: a spring of 0 fails against (0, 1e+07], while
    // 0.5 passes. After one refusal later calls do nothing, so the first message stays and bounds
    // taken from a refused value are not used.
    void In(const std::string& field, float v, float lo, float hi, bool loOpen = false) {
        if (!ok) return;
        // Written as negated comparisons because an ordered comparison with NaN is false, so NaN
        // counts as below.
        const bool below = loOpen ? !(v > lo) : !(v >= lo);
        if (below || !(v <= hi) || !std::isfinite(v)) {
            std::ostringstream s;
            s << field << ": expected a value in " << (loOpen ? "(" : "[") << lo << ", " << hi
              << "], got " << v;
            error = s.str();
            ok = false;
        }
    }
};

}  // namespace

const char* DriveTypeName(DriveType drive) {
    switch (drive) {
        case DriveType::RWD:
            return "RWD";
        case DriveType::FWD:
            return "FWD";
        case DriveType::AWD:
            return "AWD";
    }
    // Reached only by a value outside the enumerators; the caller still gets a name that Drive
    // accepts.
    return "RWD";
}

const char* DifferentialName(Differential differential) {
    return differential == Differential::LimitedSlip ? "limitedSlip" : "open";
}

// where names the owner in messages: "front" gives "front.radius", and an empty one leaves the
// bare field name. Ranges include both ends, apart from the lower end of width, spring and grip.
bool ValidateWheelSetup(const WheelSetup& w, const std::string& where, std::string& error) {
    RangeCheck c{error};
    const std::string p = where.empty() ? "" : where + ".";
    c.In(p + "radius", w.radius, 0.05f, 2.0f);
    c.In(p + "width", w.width, 0.0f, 1.0f, true);
    c.In(p + "camber", w.camber, -30.0f, 30.0f);
    c.In(p + "offset", w.offset, -0.5f, 0.5f);
    c.In(p + "suspensionDistance", w.suspensionDistance, 0.01f, 2.0f);
    // A zero spring would drop the body onto its wheels; it is never a valid set-up.
    c.In(p + "spring", w.spring, 0.0f, 1e7f, true);
    c.In(p + "damper", w.damper, 0.0f, 1e6f);
    c.In(p + "targetPosition", w.targetPosition, 0.0f, 1.0f);
    c.In(p + "forceAppPointDistance", w.forceAppPointDistance, 0.0f, 2.0f);
    c.In(p + "grip", w.grip, 0.0f, 3.0f, true);
    return c.ok;
}

// Order matters here: a value is checked before it serves as a bound for others, as the half
// extents do for the centre of mass and the axles, and idleRpm does for maxRpm.
bool ValidateCarParams(const CarParams& s, std::string& error) {
    RangeCheck c{error};
    c.In("mass", s.mass, 0.0f, 100000.0f, true);
    c.In("chassisHalfExtents[0]", s.chassisHalfExtents.x, 0.05f, 20.0f);
    c.In("chassisHalfExtents[1]", s.chassisHalfExtents.y, 0.05f, 20.0f);
    c.In("chassisHalfExtents[2]", s.chassisHalfExtents.z, 0.05f, 20.0f);
    const Vec3 h = s.chassisHalfExtents;
    c.In("centreOfMass[0]", s.centreOfMass.x, -h.x, h.x);
    // The centre of mass may lie below the box by up to one half height: with h.y at 0.5 the range
    // is -1 to 0.5.
    c.In("centreOfMass[1]", s.centreOfMass.y, -h.y * 2, h.y);
    c.In("centreOfMass[2]", s.centreOfMass.z, -h.z, h.z);
    c.In("maxEngineTorque", s.maxEngineTorque, 0.0f, 1e5f);
    c.In("brakeTorque", s.brakeTorque, 0.0f, 1e6f);
    c.In("maxSpeed", s.maxSpeed, 1.0f, 600.0f);
    c.In("steeringAngle", s.steeringAngle, 1.0f, 70.0f);
    c.In("steeringAssistAngular", s.steeringAssistAngular, 0.0f, 1.0f);
    c.In("steeringAssistLinear", s.steeringAssistLinear, 0.0f, 1.0f);
    c.In("tractionAssist", s.tractionAssist, 0.0f, 1.0f);
    c.In("nitrousTorqueBoost", s.nitrousTorqueBoost, 0.0f, 5.0f);
    c.In("brakeBias", s.brakeBias, 0.0f, 1.0f);
    c.In("idleRpm", s.idleRpm, 100.0f, 5000.0f);
    // Keeps at least 500 rpm between the two; an idle of 900 needs a maxRpm of 1400 or more.
    c.In("maxRpm", s.maxRpm, s.idleRpm + 500.0f, 25000.0f);
    c.In("finalDrive", s.finalDrive, 0.5f, 20.0f);
    c.In("shiftTime", s.shiftTime, 0.0f, 2.0f);
    c.In("dragArea", s.dragArea, 0.0f, 20.0f);
    // Leaves before the size checks, which write error directly and would replace the message
    // already there.
    if (!c.ok) return false;
    if (s.gearRatios.empty() || s.gearRatios.size() > 8) {
        error =
            "gearRatios: expected 1 to 8 forward gears, got " + std::to_string(s.gearRatios.size());
        return false;
    }
    for (size_t i = 0; i < s.gearRatios.size(); ++i) {
        const std::string at = "gearRatios[" + std::to_string(i) + "]";
        // The first gear may go up to 10 and each later one is capped by the gear before it, so
        // 3.2 followed by 3.5 is refused at gearRatios[1]. A ratio of 0.2 itself is out.
        c.In(at, s.gearRatios[i], 0.2f, i == 0 ? 10.0f : s.gearRatios[i - 1], true);
        if (!c.ok) {
            if (i > 0) error += " (each gear lower than the one before)";
            return false;
        }
    }
    if (s.torqueCurve.size() < 2 || s.torqueCurve.size() > 32) {
        error = "torqueCurve: expected 2 to 32 points, got " + std::to_string(s.torqueCurve.size());
        return false;
    }
    for (size_t i = 0; i < s.torqueCurve.size(); ++i) {
        const std::string at = "torqueCurve[" + std::to_string(i) + "]";
        // From the second point on the rpm must rise: after 1000 the range is (1000, 25000], so a
        // repeated 1000 is refused. The first point may sit at 0.
        const float lo = i == 0 ? 0.0f : s.torqueCurve[i - 1].rpm;
        c.In(at + ".rpm", s.torqueCurve[i].rpm, lo, 25000.0f, i > 0);
        c.In(at + ".share", s.torqueCurve[i].share, 0.0f, 2.0f);
        if (!c.ok) return false;
    }
    for (const auto* axle : {&s.front, &s.rear}) {
        const std::string n = axle == &s.front ? "front" : "rear";
        c.In(n + ".axleZ", axle->axleZ, -h.z * 1.5f, h.z * 1.5f);
        c.In(n + ".halfTrack", axle->halfTrack, 0.1f, 5.0f);
        c.In(n + ".mountHeight", axle->mountHeight, -h.y * 3, h.y);
        // c.ok is tested first because ValidateWheelSetup starts its own RangeCheck on the same
        // error text and could overwrite an earlier message.
        if (!c.ok || !ValidateWheelSetup(axle->wheel, n, error)) return false;
    }
    // Each axle can be in range and still be swapped with the other: front at -1.2 and rear at 1.3
    // pass the loop when h.z is 2, and fail here because -1.2 is not above 1.8.
    if (!(s.front.axleZ > s.rear.axleZ + 0.5f)) {
        std::ostringstream m;
        m << "front.axleZ: expected at least 0.5 m ahead of rear.axleZ (" << s.rear.axleZ
          << "), got " << s.front.axleZ;
        error = m.str();
        return false;
    }
    return true;
}

bool CarParamsFromJson(const json& j, CarParams& out, std::string& error) {
    // Everything is read into this local and moved to out at the end, so refused data leaves the
    // caller's parameters as they were.
    CarParams s;
    ObjectReader r(j, "", error);
    r.String("name", s.name);
    r.Float("mass", s.mass);
    r.Vector("centreOfMass", s.centreOfMass);
    r.Vector("chassisHalfExtents", s.chassisHalfExtents);
    r.Float("maxEngineTorque", s.maxEngineTorque);
    r.Float("brakeTorque", s.brakeTorque);
    r.Float("brakeBias", s.brakeBias);
    r.Float("maxSpeed", s.maxSpeed);
    r.Drive("drive", s.drive);
    r.Float("steeringAngle", s.steeringAngle);
    r.Float("steeringAssistAngular", s.steeringAssistAngular);
    r.Float("steeringAssistLinear", s.steeringAssistLinear);
    r.Float("tractionAssist", s.tractionAssist);
    r.Float("nitrousTorqueBoost", s.nitrousTorqueBoost);
    r.Curve("torqueCurve", s.torqueCurve);
    r.Float("idleRpm", s.idleRpm);
    r.Float("maxRpm", s.maxRpm);
    r.FloatList("gearRatios", s.gearRatios);
    r.Float("finalDrive", s.finalDrive);
    r.Float("shiftTime", s.shiftTime);
    r.Differential("differential", s.differential);
    r.Float("dragArea", s.dragArea);
    // Null if a fault came earlier or the field is missing, so both pointers are followed only
    // after the Ok() test below.
    const json* front = r.Field("front");
    const json* rear = r.Field("rear");
    r.RejectUnknown();
    if (!r.Ok()) return false;
    if (!ReadAxle(*front, "front", s.front, error) || !ReadAxle(*rear, "rear", s.rear, error)) {
        return false;
    }
    if (!ValidateCarParams(s, error)) return false;
    out = std::move(s);
    return true;
}

// Keys must stay the same as in CarParamsFromJson, which refuses a missing key as well as an extra
// one; a new field has to be added to both. Numbers go through FloatJson to keep short decimals.
json CarParamsToJson(const CarParams& s) {
    return json{{"name", s.name},
                {"mass", FloatJson(s.mass)},
                {"centreOfMass", Vec3Json(s.centreOfMass)},
                {"chassisHalfExtents", Vec3Json(s.chassisHalfExtents)},
                {"maxEngineTorque", FloatJson(s.maxEngineTorque)},
                {"brakeTorque", FloatJson(s.brakeTorque)},
                {"brakeBias", FloatJson(s.brakeBias)},
                {"maxSpeed", FloatJson(s.maxSpeed)},
                {"drive", DriveTypeName(s.drive)},
                {"steeringAngle", FloatJson(s.steeringAngle)},
                {"steeringAssistAngular", FloatJson(s.steeringAssistAngular)},
                {"steeringAssistLinear", FloatJson(s.steeringAssistLinear)},
                {"tractionAssist", FloatJson(s.tractionAssist)},
                {"nitrousTorqueBoost", FloatJson(s.nitrousTorqueBoost)},
                {"torqueCurve", CurveJson(s.torqueCurve)},
                {"idleRpm", FloatJson(s.idleRpm)},
                {"maxRpm", FloatJson(s.maxRpm)},
                {"gearRatios", FloatsJson(s.gearRatios)},
                {"finalDrive", FloatJson(s.finalDrive)},
                {"shiftTime", FloatJson(s.shiftTime)},
                {"differential", DifferentialName(s.differential)},
                {"dragArea", FloatJson(s.dragArea)},
                {"front", AxleJson(s.front)},
                {"rear", AxleJson(s.rear)}};
}

bool LoadCarParamsFile(const std::string& path, CarParams& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the file";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions off, bad input comes back as a discarded value instead of a throw.
    json j = json::parse(text.str(), nullptr, false);
    if (j.is_discarded()) {
        // Parse again with exceptions on to get the position of the fault.
        try {
            j = json::parse(text.str());
        } catch (const json::parse_error& e) {
            error = path + ": invalid JSON at byte " + std::to_string(e.byte) + ": " + e.what();
            return false;
        } catch (const json::exception& e) {
            // A number too large for a double, such as 1e400, throws out_of_range and not
            // parse_error, and that type carries no byte position. The library's text is cut at
            // 120 characters.
            error = path + ": invalid JSON: " + std::string(e.what()).substr(0, 120);
            return false;
        }
    }
    // A separate string, so the path can be put in front of the field's message.
    std::string inner;
    if (!CarParamsFromJson(j, out, inner)) {
        error = path + ": " + inner;
        return false;
    }
    return true;
}

}  // namespace kx
