// The handling report: every shipped car through the same test sheet, one table. The figures
// repeat exactly from run to run, so a change to the physics shows as a change here.
#include <cstdio>
#include <string>

#include "vehicle/sim/CarParams.h"
#include "vehicle/sim/HandlingSheet.h"

namespace {

using namespace kx;

// Each name serves twice, as the row label and as the stem of the file to load, so it must match
// the file name exactly: "Hatch" reads data/vehicles/Hatch.json. Rows print in this order.
constexpr const char* kCars[] = {"Hatch", "Coupe", "Muscle", "Rally", "Pickup", "Super"};
constexpr int kDefaultPreset = 0;
constexpr int kDriftPreset = 2;

// A negative time means there is no figure and prints as dashes, padded to the same six characters
// as a number: 8.5 gives "  8.50".
std::string Seconds(float s) {
    char b[32];
    if (s < 0) return "  --  ";
    std::snprintf(b, sizeof b, "%6.2f", s);
    return b;
}

// The spin test comes first, so a run that spun shows no angle or duration. Otherwise 23.6 degrees
// held for 4.5 s gives "  24/4.5", eight characters like the spin text.
std::string Slide(const SlideRun& r) {
    char b[48];
    if (r.spun) return "  spin  ";
    std::snprintf(b, sizeof b, "%4.0f/%3.1f", r.meanSlipDeg, r.heldSeconds);
    return b;
}

}  // namespace

int main() {
    std::printf(
        "preset %d (default) for the straight-line and cornering figures, %d (drift) for "
        "the slides\n",
        kDefaultPreset, kDriftPreset);
    std::printf(
        "slides: mean rear slip (deg) over the last 2 s / seconds the slide lasted, after "
        "a handbrake kick at 60 km/h; held at throttle t on a 30 m circle, or let go\n\n");
    std::printf(
        "slalom: 7 cones 18 m apart passed at +-1.5 m, seconds at the fastest steady speed held "
        "within 1 m of the line; held drift (preset %d): seconds a slide kicked off at 60 km/h "
        "lasts above 25 km/h, with throttle 1 and the wheel at -0.2 / with a driver working both "
        "(up to 10 s), that driver's mean steering (negative: against the slide), and the seconds "
        "that driver holds it when kept from counter-steering\n\n",
        kDriftPreset);
    // The titles follow the order of the values printed in the loop below; the four slide titles
    // match its throttle list, so change both together.
    std::printf("%-7s %8s %8s %8s %7s %8s %7s | %9s %9s %9s %9s | %9s | %10s %6s %5s\n", "car",
                "0-100 s", "80-120 s", "100-0 m", "top", "lat g40", "slalom", "slide .3",
                "slide .6", "slide 1", "slide 0", "let go", "held f/d", "steer", "no cs");
    for (const char* name : kCars) {
        CarParams params;
        std::string error;
        const std::string path = std::string(KX_SOURCE_DIR) + "/data/vehicles/" + name + ".json";
        // One unreadable car ends the report with status 1. Rows already printed stay, and the
        // message goes to stderr, apart from the table.
        if (!LoadCarParamsFile(path, params, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const float t100 = SheetTimeToSpeed(params, kDefaultPreset, 0, 100);
        const float t80 = SheetTimeToSpeed(params, kDefaultPreset, 80, 120);
        const float stop = SheetStoppingDistance(params, kDefaultPreset, 100);
        const float top = SheetTopSpeed(params, kDefaultPreset);
        const float g = SheetSteadyLateralG(params, kDefaultPreset);
        const float slalom = SheetSlalomTime(params, kDefaultPreset);
        // The strings from Seconds are temporaries that live until this call ends, so their c_str
        // pointers must not be kept beyond it.
        std::printf("%-7s %8s %8s %8.1f %7.1f %8.2f %7s |", name, Seconds(t100).c_str(),
                    Seconds(t80).c_str(), stop, top, g, Seconds(slalom).c_str());
        for (float throttle : {0.3f, 0.6f, 1.0f, 0.0f}) {
            std::printf(" %9s", Slide(SheetPowerSlide(params, kDriftPreset, throttle)).c_str());
        }
        // Throttle is 0 here as in the loop's last column; the two extra arguments make this the
        // let-go run.
        std::printf(" | %9s |", Slide(SheetPowerSlide(params, kDriftPreset, 0, 4, false)).c_str());
        const HeldDrift held = SheetHeldDrift(params, kDriftPreset);
        std::printf(" %4.1f/%4.1f %6.2f %5.1f\n", held.fixedSeconds, held.drivenSeconds,
                    held.drivenSteer, held.noCounterSteerSeconds);
    }
    return 0;
}
