/*
 * Runs small scripts through AutomationDriver and checks the exit status, the printed output and
 * the error text. RunScripts writes a temporary data folder, builds one driver on it and runs its
 * scripts in turn, so a later script sees what an earlier one changed; RunScript gives its script
 * a new driver. Gauge, with its nested Dial and Needle records, supplies fields of many kinds that
 * scripts reach by dotted path. Status 0 means the script passed, 1 that a check or a player's
 * action did not succeed, and 2 that a command could not be understood or carried out.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/automation/AutomationDriver.h"
#include "core/automation/ScriptLexer.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/UiTypes.h"

namespace kx {
namespace {

// The gap between Cruise (1) and Boost (5) gives the tests numbers such as 3 that fall inside the
// range yet name no value.
KX_ENUM(GaugeMode, Idle, Cruise, Boost = 5)

struct Needle {
    KX_RECORD(Needle)
    float angle = 10;
    Color tint{1, 0, 0, 1};
};
// The fields listed here are the steps a path can take into a Needle, and error messages list them
// in this order.
void Needle::Describe(RecordBuilder<Needle>& record) { KX_FIELDS(record, angle, tint); }

struct Dial {
    KX_RECORD(Dial)
    std::string label = "rpm";
    GaugeMode mode = GaugeMode::Idle;
    Needle needle;
};
// The refusal tests quote this order, "label, mode, needle", so moving a field here changes the
// text they expect.
void Dial::Describe(RecordBuilder<Dial>& record) { KX_FIELDS(record, label, mode, needle); }

// The component most scripts here read and write. Its default values are repeated in the scripts'
// expectations, so a change to one has to be made in both places.
class Gauge : public Component {
    KX_COMPONENT_INLINE(Gauge, Component) {
        KX_FIELDS(type, laps, speed, title, where, marks, mode, dial, dials, limits, pointsAt,
                  next);
        // Registered with a getter and no setter, so scripts can read lapsDone but a write to it
        // is refused as read-only.
        type.Property("lapsDone", [](const Gauge& g) { return g.laps; });
        KX_OPERATIONS(type, AddLap);
    }
    int laps = 0;
    float speed = 12.5f;
    std::string title = "none";
    Vec3 where{1, 2, 3};
    std::vector<int> marks{1, 2};
    GaugeMode mode = GaugeMode::Cruise;
    Dial dial;
    // The second entry differs from the defaults, so a path that picked the wrong index would read
    // "rpm" instead of "oil".
    std::vector<Dial> dials{Dial{}, Dial{"oil", GaugeMode::Boost, {}}};
    // std::map keeps its keys sorted, which is why the message for a missing key lists amber
    // before red although red is written first.
    std::map<std::string, float> limits{{"red", 7.5f}, {"amber", 6}};
    Ref<GameObject> pointsAt;
    SceneRef next;
    // Reached in two ways: by "call Gauge.AddLap" in a script and by the action on the Go button
    // in the scene.
    void AddLap(int n) { laps += n; }
    // Adds 1 per update, whatever the frame time, so speed shows whether frames have run. From
    // 12.5 it takes 8 updates to pass 20.
    void Update() override { speed += 1; }
};

void RegisterGauge(TypeRegistry& r) { r.Register<Gauge>(); }

struct ScriptRun {
    int status;
    std::string out, err;
};

/// Run scripts one after another in one driver, against a data folder whose scene 0 holds a
/// Gauge (pointing at Title), a scaled and lifted "rig" with a child "needle", and two objects
/// named "twin".
std::vector<ScriptRun> RunScripts(const std::vector<std::string>& scripts,
                                  const std::string& profileDir = "") {
    namespace fs = std::filesystem;
    // ctest runs each case as its own process, side by side: one folder per process.
    const fs::path data =
        fs::temp_directory_path() / ("kx_driver_data_" + std::to_string(getpid()));
    // Scripts run later in the same process use this folder again, and the files below are then
    // overwritten.
    fs::create_directories(data / "scenes");
    // Lists the scenes by index, with "Main Menu" as scene 0. "Other" is there so that a scene
    // reference has a second valid name to take.
    std::ofstream(data / "scenes" / "build.json") << R"(["Main Menu", "Other"])";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the driver reads it. The numbers are picked for the tests: needle is at y 1 in a rig
    // scaled by 2 and lifted by 10, so its world y is 10 + 2 * 1 = 12.
    std::ofstream(data / "scenes" / "Main Menu.json") << R"({"objects":[
        {"name":"gauge","components":[{"type":"Gauge","fields":{"pointsAt":"Canvas/Title"}}]},
        {"name":"rig","position":[0,10,0],"scale":[2,2,2],"children":[
          {"name":"needle","position":[0,1,0]}]},
        {"name":"twin"},
        {"name":"twin"},
        {"name":"Canvas","components":[{"type":"Canvas"}],"children":[
          {"name":"Go","components":[{"type":"Button","fields":{"onClickActions":[{"action":"Gauge.AddLap","args":[1]}]}}]},
          {"name":"Locked","components":[{"type":"Button","fields":{"interactable":false}}]},
          {"name":"Hidden","active":false,"components":[{"type":"Button"}]},
          {"name":"Nick","components":[{"type":"InputField","fields":{"characterLimit":5}}]},
          {"name":"Volume","components":[{"type":"Slider","fields":{"minValue":0,"maxValue":10,"wholeNumbers":true}}]},
          {"name":"Night","components":[{"type":"Toggle"}]},
          {"name":"Title","components":[{"type":"Text","fields":{"text":"<color=#ff0000>Ready</color>"}}]}]}]})";
    std::ofstream(data / "scenes" / "Other.json") << R"({"objects":[]})";
    DriverOptions o;
    o.dataDir = data.string();
    o.profileDir = profileDir;
    // The scene uses both the UI components and Gauge, so both sets of types have to be registered
    // for it to load.
    o.modules = {RegisterUiTypes, RegisterGauge};
    std::vector<ScriptRun> runs;
    // Declared ahead of the inner block, so the streams outlive the driver that writes to them.
    std::ostringstream out, err;
    {
        AutomationDriver d(std::move(o), out, err);
        for (const std::string& script : scripts) {
            const int status = d.RunText(script, "test.kxs");
            // Copies the text of this script before the streams are emptied, so each ScriptRun
            // holds only its own output.
            runs.push_back({status, out.str(), err.str()});
            out.str("");
            err.str("");
        }
    }
    // The driver is already gone at this point, so a caller that passed a profile folder can look
    // at the files it left.
    return runs;
}

// The scene starts afresh on each call; only what was stored through profileDir carries over to
// the next.
ScriptRun RunScript(const std::string& script, const std::string& profileDir = "") {
    return RunScripts({script}, profileDir).front();
}

struct Case {
    const char* script;
    int status;
    const char* inErr;  ///< expected in the error output
};

// The error text is searched for as a fragment, so an empty inErr matches whatever the driver
// wrote.
void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ScriptRun r = RunScript(c.script);
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.script << " -> " << r.err;
    }
}

TEST(ScriptLexer, QuotesEscapesAndComments) {
    std::vector<ScriptLine> lines;
    std::string err;
    ASSERT_TRUE(
        LexScript("# note\n\nexpect text a \"say \\\"hi\\\" \\\\ there\" # tail\n", lines, err));
    ASSERT_EQ(lines.size(), 1u);
    // Comment and blank lines produce no entry but still count, so the command on the third line
    // keeps the number 3.
    EXPECT_EQ(lines[0].number, 3);
    ASSERT_EQ(lines[0].words.size(), 4u);
    // Inside quotes a backslash may stand before a quote or another backslash, and the # after the
    // closing quote starts a comment.
    EXPECT_EQ(lines[0].words[3].text, "say \"hi\" \\ there");
    EXPECT_TRUE(lines[0].words[3].quoted);
    // In turn a quote left open, an escape that is not accepted, and text that follows a closing
    // quote without a space.
    for (const char* bad : {"a \"open", "a \"bad \\n escape\"", "a \"x\"y"}) {
        lines.clear();
        EXPECT_FALSE(LexScript(std::string("ok\n") + bad, lines, err)) << bad;
        EXPECT_NE(err.find("line 2"), std::string::npos) << err;
    }
}

TEST(Driver, ExitStatusesNameTheLine) {
    struct Case {
        const char* script;
        int status;
        const char* inErr;
    };
    // A well-formed check that is false gives 1, and that includes a timeout, a missing pref and a
    // pref stored under another type. An unknown command, class, field, object or type word gives
    // 2. The message repeats the failing line with its number.
    const Case cases[] = {
        {"expect scene \"Main Menu\"\nframes 2\nexpect field Gauge.speed > 12.5\n", 0, ""},
        {"frames 1\nexpect scene Other\n", 1, "line 2: expect scene Other"},
        {"frames 1\nexpect field Gauge.laps == 3\n", 1, "the field is 0"},
        {"frames 1\nfly away\n", 2, "line 2: fly away"},
        {"expect field Nope.x == 1\n", 2, "unknown component class 'Nope'"},
        {"expect field Gauge.nope == 1\n", 2, "Gauge has no field 'nope'"},
        {"click ghost\n", 2, "object not found: ghost"},
        {"wait soon\n", 2, "usage: wait SECONDS"},
        {"until field Gauge.laps == 1 within 0.2\n", 1, "after 0.2"},
        {"expect pref int Missing 1\n", 1, "the profile has no Missing"},
        {"pref set float Volume 0.25\nexpect pref int Volume 0\n", 1,
         "Volume is stored as float (0.25), not as int"},
        {"pref set string Nick \"Ay\"\nexpect pref string Nick \"Bo\"\n", 1, "Nick is \"Ay\""},
        {"pref set int Coins 1.5\n", 2, "expected an integer, found '1.5'"},
        {"expect pref double Coins 1\n", 2, "unknown pref type 'double'"},
        {"net drop ghost\n", 2, "net drop: no instance ghost"},
        {"a \"unterminated\n", 2, "unterminated"},
    };
    for (const Case& c : cases) {
        const ScriptRun r = RunScript(c.script);
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.script << " -> " << r.err;
    }
}

TEST(Driver, FieldsOperationsPrefsAndInstances) {
    // The guest instance has its own scene and profile: it sees 0 laps and no Volume. Going back
    // to main finds the 2 laps again, so switching does not reload an instance.
    const ScriptRun r = RunScript(R"(
call Gauge.AddLap 2
expect field Gauge.laps == 2
expect field gauge#Gauge.laps >= 2
expect field Gauge.title == "none"
expect field Gauge.where.y == 2
expect size Gauge.marks 2
expect count Gauge 1
pref set float Volume 0.25
expect pref float Volume 0.25
pref set bool Night true
expect pref bool Night true
print field Gauge.laps
game guest
expect field Gauge.laps == 0
expect pref missing Volume
game main
expect field Gauge.laps == 2
until field Gauge.speed >= 20 within 1
)");
    EXPECT_EQ(r.status, 0) << r.err;
    // Comparing the whole output also shows that commands other than print write nothing to it.
    EXPECT_EQ(r.out, "2\n");
}

TEST(Driver, ControlsActAsAPlayerWouldAndRefuseWhatAPlayerCannotReach) {
    // "Go" and "Canvas/Go" name one button, so its AddLap 1 runs twice and laps is 2. The controls
    // apply their own limits: "Speedster" is cut to 5 characters, and 7.6 becomes 8 on a slider of
    // whole numbers.
    const ScriptRun ok = RunScript(R"(
click Go
click Canvas/Go
expect field Gauge.laps == 2
type Nick "Speedster"
expect field Nick#InputField.text == "Speed"
slide Volume 7.6
expect field Volume#Slider.value == 8
toggle Night on
expect field Night#Toggle.isOn == true
expect text Title "<color=#ff0000>Ready</color>"
expect active Hidden false
expect interactable Locked false
expect interactable Go true
print text Title
)");
    EXPECT_EQ(ok.status, 0) << ok.err;
    // Text is printed and compared with its markup, so a bare "Ready" in the cases below does not
    // match.
    EXPECT_EQ(ok.out, "<color=#ff0000>Ready</color>\n");
    struct Case {
        const char* script;
        int status;
        const char* inErr;
    };
    // A control that exists but cannot be used by a player gives 1; an object without that
    // control, or a value that is not a number, gives 2.
    const Case refused[] = {
        {"click Locked\n", 1, "Locked is not interactable"},
        {"click Hidden\n", 1, "Hidden is not active in its hierarchy"},
        {"click Title\n", 2, "Title has no Button"},
        {"expect text Title \"Ready\"\n", 1, "it reads"},
        {"slide Volume loud\n", 2, "usage: slide OBJECT VALUE"},
    };
    for (const Case& c : refused) {
        const ScriptRun r = RunScript(c.script);
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.script << " -> " << r.err;
    }
}

TEST(Driver, ProfilesPersistPerInstanceInTheProfileFolder) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("kx_driver_profiles_" + std::to_string(getpid()));
    // Clears what a stopped run with the same process id may have left. The removal at the end is
    // skipped when the ASSERT below fails.
    fs::remove_all(dir);
    // RunScript destroys its driver before it returns, so the second run can find these values
    // only in the files.
    ASSERT_EQ(
        RunScript("pref set int Coins 500\ngame b\npref set int Coins 7\n", dir.string()).status,
        0);
    // Each instance has a file named after it, and commands given before any "game" line belong to
    // main.
    EXPECT_TRUE(fs::exists(dir / "main.db"));
    EXPECT_TRUE(fs::exists(dir / "b.db"));
    const ScriptRun again =
        RunScript("expect pref int Coins 500\ngame b\nexpect pref int Coins 7\n", dir.string());
    EXPECT_EQ(again.status, 0) << again.err;
    fs::remove_all(dir);
}

TEST(DriverFields, ReadsStepIntoRecordsListsMapsEnumsAndTransforms) {
    // An enum can be compared by quoted name, bare name or number, and is ordered by number, so
    // Cruise (1) is below 5. List steps count from 0 and map steps are keys. A Transform read
    // needs an object name in front of the class.
    const ScriptRun r = RunScript(R"(
expect field Gauge.mode == "Cruise"
expect field Gauge.mode == Cruise
expect field Gauge.mode == 1
expect field Gauge.mode < 5
expect field Gauge.mode != "Boost"
expect field Gauge.dial.label == "rpm"
expect field Gauge.dial.needle.angle == 10
expect field Gauge.dial.needle.tint.r == 1
expect field Gauge.dial.needle.tint.g == 0
expect field Gauge.dials.1.label == "oil"
expect field Gauge.dials.1.mode == "Boost"
expect field Gauge.dials.1.mode == 5
expect field Gauge.dials.0.needle.angle == 10
expect field Gauge.limits.red == 7.5
expect field Gauge.where.z == 3
expect field Gauge.marks.1 == 2
expect field Gauge.pointsAt == "Canvas/Title"
expect field Gauge.next == ""
expect field Gauge.lapsDone == 0
expect size Gauge.dials 2
expect size Gauge.limits 2
expect field needle#Transform.position.y == 1
expect field needle#Transform.worldPosition.y == 12
expect field rig#Transform.scale.x == 2
expect field rig/needle#Transform.rotation.w == 1
expect field Go#Button.onClickActions.0.action == "Gauge.AddLap"
expect field Go#Button.onClickActions.0.args.0 == 1
expect size Go#Button.onClickActions 1
expect size Go#Button.onClickActions.0.args 1
print field Gauge.dials.1.mode
print field Gauge.dial.needle.tint.r
)");
    EXPECT_EQ(r.status, 0) << r.err;
    // An enum is printed by name even though it also compares as a number, and a whole float keeps
    // its decimal point.
    EXPECT_EQ(r.out, "Boost\n1.0\n");
}

TEST(DriverFields, ChecksThatDoNotHoldFailAndBadPathsNameTheStep) {
    // Status 1 marks paths that resolve to a value which differs, 2 those that cannot be followed
    // or compared. A message names the part of the path that did resolve and what is valid there.
    // The very long index must be reported as outside the list, not wrapped into a small number or
    // refused as no index.
    ExpectCases({
        {"expect field Gauge.mode == \"Boost\"\n", 1, "the field is \"Cruise\" (1)"},
        {"expect field Gauge.dials.0.mode != 0\n", 1, "the field is \"Idle\" (0)"},
        {"expect field Gauge.dial.needle.angle > 10\n", 1, "the field is 10"},
        {"expect size Gauge.dials 3\n", 1, "it holds 2 entries"},
        {"print field Gauge.dials.99999999999999999999999\n", 2,
         "dials has 2 entries, no 99999999999999999999999"},
        {"expect field Gauge.dials.99999999999999999999999.label == \"x\"\n", 2,
         "dials has 2 entries, no 99999999999999999999999"},
        {"expect field Gauge.dials.2.label == \"x\"\n", 2, "dials has 2 entries, no 2"},
        {"expect field Gauge.dials.-1.label == \"x\"\n", 2, "'-1' is not an index (0..1)"},
        {"expect field Gauge.dials.first.label == \"x\"\n", 2,
         "dials is a list (2 entries): 'first' is not an index"},
        {"expect field Gauge.dial.needel.angle == 1\n", 2,
         "dial: Dial has no member 'needel' (members: label, mode, needle)"},
        {"expect field Gauge.dials.1.needle.tnt.r == 1\n", 2,
         "dials.1.needle: Needle has no member 'tnt' (members: angle, tint)"},
        {"expect field Gauge.where.w == 1\n", 2, "vector3 has no member 'w' (members: x, y, z)"},
        {"expect field Gauge.limits.blue == 1\n", 2, "limits has no key 'blue' (keys: amber, red)"},
        {"expect field Gauge.speed.x == 1\n", 2, "speed is a float"},
        {"expect field Gauge.dial.label.x == 1\n", 2, "dial.label is a string (\"rpm\")"},
        {"expect field Gauge.pointsAt.x == 1\n", 2,
         "pointsAt is a reference to the object 'Canvas/Title' and has no member 'x'"},
        {"expect field Gauge.dial. == 1\n", 2, "empty step after 'dial'"},
        {"expect field Gauge.mode == \"Drift\"\n", 2, "'Drift' is not a GaugeMode"},
        {"expect field Gauge.mode == 3\n", 2, "3 is not a GaugeMode (Idle (0), Cruise (1)"},
        {"expect field Gauge.dial == 1\n", 2, "Gauge.dial is a Dial {label, mode, needle}"},
        {"expect field Gauge.dials == 1\n", 2, "expect size"},
        {"expect field Gauge.title == 3\n", 2, "compare it with a quoted string"},
        {"expect field Gauge.laps == \"3\"\n", 2, "compare it with a number"},
        {"expect size Gauge.speed 1\n", 2, "Gauge.speed is a float, not a list or a map"},
        {"expect size Gauge.dials two\n", 2, "usage: size"},
        {"expect field Transform.position.y == 1\n", 2, "name the object, as in OBJECT#Transform"},
        {"expect field needle#Transform.up == 1\n", 2,
         "Transform has no field 'up' (fields: position, rotation, scale"},
        {"expect field ghost#Transform.position.y == 1\n", 2, "object not found: ghost"},
        {"expect field needle#Gauge.laps == 1\n", 2, "object needle has no Gauge"},
        {"expect field Canvas.x == 1\n", 2, "Canvas has no field 'x' (fields: sortingOrder"},
    });
}

TEST(DriverFields, SetFieldWritesTheNamedPartAndKeepsTheRest) {
    // Needle's world y is 10 + 2 * 2 = 14 after the local write. Writing 20 in world space gives a
    // local (20 - 10) / 2 = 5, and with the rig's scale at 1 the world y becomes 10 + 5 = 15.
    // Three numbers for a rotation are angles in degrees, four are a quaternion: 90 about y gives
    // y and w of 0.70711, the sine and cosine of 45 degrees.
    const ScriptRun r = RunScript(R"(
set field Gauge.dial.needle.angle 42
expect field Gauge.dial.needle.angle == 42
expect field Gauge.dial.label == "rpm"
expect field Gauge.dial.needle.tint.r == 1
set field Gauge.dial.needle.tint 0 0.5 1
expect field Gauge.dial.needle.tint.g == 0.5
expect field Gauge.dial.needle.tint.a == 1
set field Gauge.dials.1.label "water pump"
expect field Gauge.dials.1.label == "water pump"
expect field Gauge.dials.1.mode == "Boost"
expect field Gauge.dials.0.label == "rpm"
set field Gauge.dials.0.mode Boost
expect field Gauge.dials.0.mode == 5
set field Gauge.mode 0
expect field Gauge.mode == "Idle"
set field Gauge.mode "Boost"
expect field Gauge.mode == Boost
set field Gauge.limits.red 9
expect field Gauge.limits.red == 9
expect field Gauge.limits.amber == 6
set field Gauge.where 4 5 6
expect field Gauge.where.z == 6
set field Gauge.where.x -1.25
expect field Gauge.where.x == -1.25
expect field Gauge.where.y == 5
set field Gauge.marks 3 4 5
expect size Gauge.marks 3
set field Gauge.marks.2 9
expect field Gauge.marks.2 == 9
set field Gauge.laps 1e3
expect field Gauge.laps == 1000
set field Gauge.title "fast lap"
expect field Gauge.title == "fast lap"
set field Gauge.pointsAt "rig/needle"
expect field Gauge.pointsAt == "rig/needle"
set field Gauge.pointsAt null
expect field Gauge.pointsAt == null
set field Gauge.next Other
expect field Gauge.next == "Other"
set field needle#Transform.position 0 2 0
expect field needle#Transform.worldPosition.y == 14
set field needle#Transform.worldPosition.y 20
expect field needle#Transform.position.y == 5
set field needle#Transform.rotation 0 90 0
expect field needle#Transform.rotation.y == 0.70711
expect field needle#Transform.rotation.w == 0.70711
set field needle#Transform.worldRotation 0 0 0 1
expect field needle#Transform.rotation.y == 0
set field rig#Transform.scale 1 1 1
expect field needle#Transform.worldPosition.y == 15
)");
    // One script covers the writes in sequence, so later lines depend on earlier ones:
    // limits.amber and where.y are read back after a neighbour changed, to show that a write to
    // one part keeps the others.
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(DriverFields, SetFieldRefusesWhatDataWouldRefuseAndChangesNothing) {
    // A write has to pass the checks that scene data passes: an enum number must name a value, an
    // integer must be whole and within 32 bits, a vector needs its 3 numbers, and an object path
    // must find exactly one object, which "twin" does not. Thus 1e30 is refused, although the test
    // above accepts 1e3 as 1000.
    const Case cases[] = {
        {"set field Gauge.mode 3\n", 2,
         "Gauge.mode: 3 is not a GaugeMode (Idle (0), Cruise (1), Boost (5))"},
        {"set field Gauge.mode Drft\n", 2, "Gauge.mode: expected a GaugeMode"},
        {"set field Gauge.dials.1.mode 7\n", 2, "Gauge.dials.1.mode: 7 is not a GaugeMode"},
        {"set field Gauge.dial.needle.angle fast\n", 2,
         "Gauge.dial.needle.angle: expected a number, found a string"},
        {"set field Gauge.lapsDone 3\n", 2, "Gauge.lapsDone is a read-only property"},
        {"set field Gauge.laps 1.5\n", 2, "Gauge.laps: expected an integer"},
        {"set field Gauge.laps 99999999999\n", 2, "expected an integer in -2147483648..2147483647"},
        {"set field Gauge.laps 1e30\n", 2, "1e30 is out of range for an integer"},
        {"set field Gauge.speed 1e300\n", 2, "1e300 is out of range for a float"},
        {"set field Gauge.where 1 2\n", 2, "expected a vector3 as a list of 3 numbers, found 2"},
        {"set field Gauge.where 1 x 3\n", 2, "'x' is not a number"},
        {"set field Gauge.title 3\n", 2, "Gauge.title: expected a string, found an integer"},
        {"set field Gauge.pointsAt \"ghost\"\n", 2, "no object at path 'ghost'"},
        {"set field Gauge.pointsAt \"twin\"\n", 2, "'twin' names 2 objects"},
        {"set field Gauge.next \"Nowhere\"\n", 2, "Gauge.next: "},
        {"set field Gauge.dials.5.label \"x\"\n", 2, "dials has 2 entries, no 5"},
        {"set field Gauge.dials.99999999999999999999999.label \"x\"\n", 2,
         "dials has 2 entries, no 99999999999999999999999"},
        {"set field Transform.position 0 1 0\n", 2, "name the object"},
        {"set field Gauge.title\n", 2, "usage: set field"},
        {"set Gauge.title \"x\"\n", 2, "usage: set field"},
    };
    // Both scripts run in one driver, so the second reads the same Gauge that the first tried to
    // change. The speed check of 12.5 holds because neither script lets a frame pass.
    for (const Case& c : cases) {
        // The refused write leaves every part of the Gauge as it was.
        const std::vector<ScriptRun> runs = RunScripts({c.script, R"(
expect field Gauge.mode == "Cruise"
expect field Gauge.dials.1.mode == "Boost"
expect field Gauge.dials.1.label == "oil"
expect field Gauge.dial.needle.angle == 10
expect field Gauge.laps == 0
expect field Gauge.speed == 12.5
expect field Gauge.where.y == 2
expect field Gauge.title == "none"
expect field Gauge.pointsAt == "Canvas/Title"
expect field Gauge.next == ""
)"});
        EXPECT_EQ(runs[0].status, c.status) << c.script << runs[0].err;
        EXPECT_NE(runs[0].err.find(c.inErr), std::string::npos)
            << c.script << " -> " << runs[0].err;
        // The second script has to succeed as a whole; its error text then names the first field
        // that the refused write altered.
        EXPECT_EQ(runs[1].status, 0) << c.script << " changed the Gauge: " << runs[1].err;
    }
}

}  // namespace
}  // namespace kx
