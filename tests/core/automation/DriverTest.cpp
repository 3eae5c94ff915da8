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

class Gauge : public Component {
    KX_COMPONENT_INLINE(Gauge, Component) {
        KX_FIELDS(type, laps, speed, title, where, marks);
        KX_OPERATIONS(type, AddLap);
    }
    int laps = 0;
    float speed = 12.5f;
    std::string title = "none";
    Vec3 where{1, 2, 3};
    std::vector<int> marks{1, 2};
    void AddLap(int n) { laps += n; }
    void Update() override { speed += 1; }
};

void RegisterGauge(TypeRegistry& r) { r.Register<Gauge>(); }

struct ScriptRun {
    int status;
    std::string out, err;
};

/// Run a script against a data folder whose scene 0 holds one Gauge.
ScriptRun RunScript(const std::string& script, const std::string& profileDir = "") {
    namespace fs = std::filesystem;
    // ctest runs each case as its own process, side by side: one folder per process.
    const fs::path data =
        fs::temp_directory_path() / ("kx_driver_data_" + std::to_string(getpid()));
    fs::create_directories(data / "scenes");
    std::ofstream(data / "scenes" / "build.json") << R"(["Main Menu", "Other"])";
    std::ofstream(data / "scenes" / "Main Menu.json") << R"({"objects":[
        {"name":"gauge","components":[{"type":"Gauge"}]},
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
    o.modules = {RegisterUiTypes, RegisterGauge};
    std::ostringstream out, err;
    int status;
    {
        AutomationDriver d(std::move(o), out, err);
        status = d.RunText(script, "test.kxs");
    }
    return {status, out.str(), err.str()};
}

TEST(ScriptLexer, QuotesEscapesAndComments) {
    std::vector<ScriptLine> lines;
    std::string err;
    ASSERT_TRUE(
        LexScript("# note\n\nexpect text a \"say \\\"hi\\\" \\\\ there\" # tail\n", lines, err));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].number, 3);
    ASSERT_EQ(lines[0].words.size(), 4u);
    EXPECT_EQ(lines[0].words[3].text, "say \"hi\" \\ there");
    EXPECT_TRUE(lines[0].words[3].quoted);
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
    EXPECT_EQ(r.out, "2\n");
}

TEST(Driver, ControlsActAsAPlayerWouldAndRefuseWhatAPlayerCannotReach) {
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
    EXPECT_EQ(ok.out, "<color=#ff0000>Ready</color>\n");
    struct Case {
        const char* script;
        int status;
        const char* inErr;
    };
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
    fs::remove_all(dir);
    ASSERT_EQ(
        RunScript("pref set int Coins 500\ngame b\npref set int Coins 7\n", dir.string()).status,
        0);
    EXPECT_TRUE(fs::exists(dir / "main.db"));
    EXPECT_TRUE(fs::exists(dir / "b.db"));
    const ScriptRun again =
        RunScript("expect pref int Coins 500\ngame b\nexpect pref int Coins 7\n", dir.string());
    EXPECT_EQ(again.status, 0) << again.err;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kx
