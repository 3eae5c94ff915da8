// The local player's driving input, keys, and the played-clip checks.
#include "core/audio/Audio.h"
#include "core/automation/AutomationDriver.h"
#include "core/input/Input.h"

namespace kx {

namespace {
using Result = AutomationDriver::Result;
using Words = AutomationDriver::Words;
}  // namespace

void RegisterInputCommands(AutomationDriver& d) {
    // Only the first two words are required. All of them are checked before anything reaches the
    // input, so a bad word leaves the previous driving state in place.
    d.AddCommand("drive", [&d](const Words& a) {
        if (a.size() < 2 || a.size() > 4)
            return Result::Error("usage: drive THROTTLE STEER [BRAKE [HANDBRAKE]]");
        // Words left out stay zero: "drive 0.5 -0.2" also sets brake and handbrake to 0 instead of
        // keeping earlier values.
        double v[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < a.size(); ++i) {
            if (!ParseNumber(a[i].text, v[i]))
                return Result::Error("expected a number, found '" + a[i].text + "'");
            // The first two values are signed, -1 to 1; brake and handbrake run from 0 to 1.
            const double lo = i < 2 ? -1 : 0;
            if (v[i] < lo || v[i] > 1)
                return Result::Error("'" + a[i].text + "' is outside " +
                                     (i < 2 ? "-1..1" : "0..1"));
        }
        CarInput in;
        in.throttle = float(v[0]);
        in.steer = float(v[1]);
        in.brake = float(v[2]);
        in.handbrake = float(v[3]);
        d.Cur().Get<Input>().SetDriving(in);
        return Result::Ok();
    });
    d.AddCommand("key", [&d](const Words& a) {
        if (a.size() != 2 || (a[1].text != "down" && a[1].text != "up" && a[1].text != "press"))
            return Result::Error("usage: key NAME down|up|press");
        Input& in = d.Cur().Get<Input>();
        // Names are checked here so that a misspelt key stops with an error instead of having no
        // effect.
        if (!in.IsKnownKey(a[0].text)) return Result::Error("unknown key '" + a[0].text + "'");
        if (a[1].text == "press") {
            // Held for one frame, so scripts see both edges.
            in.SetKey(a[0].text, true);
            // The step must lie between the two SetKey calls; without it the key would be up again
            // before a frame had seen it down. "down" alone takes no step and holds until a later
            // "up".
            d.StepAll();
            in.SetKey(a[0].text, false);
        } else {
            in.SetKey(a[0].text, a[1].text == "down");
        }
        return Result::Ok();
    });
    d.AddCheck("played", [&d](const Words& a) {
        if (a.size() != 1) return Result::Error("usage: played CLIP");
        if (d.Cur().Get<AudioSystem>().WasPlayed(a[0].text)) return Result::Ok();
        return Result::Fail("no clip matching " + a[0].text + " was started");
    });
    d.AddCheck("playing", [&d](const Words& a) {
        if (a.size() != 1) return Result::Error("usage: playing CLIP");
        if (d.Cur().Get<AudioSystem>().IsPlaying(a[0].text)) return Result::Ok();
        return Result::Fail("no source is playing " + a[0].text);
    });
    // Clears the audio journal along with the log, so both start afresh at the same point of a
    // script.
    d.OnLogClear([](Game& g) { g.Get<AudioSystem>().ClearJournal(); });
}

}  // namespace kx
