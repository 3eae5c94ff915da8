// Objects named by their network view, "view:ID", in every command that takes an object and in
// field paths, through the one resolver they share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/automation/AutomationDriver.h"
#include "core/network/NetworkTypes.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/UiTypes.h"

namespace kx {
namespace {

/// What the controls' bindings reported, in order.
class Tally : public Component {
    KX_COMPONENT_INLINE(Tally, Component) {
        KX_FIELDS(type, heard);
        KX_OPERATIONS(type, Note);
    }
    std::vector<std::string> heard;
    void Note(std::string what) { heard.push_back(what); }
};

/// Two objects named Car, as a player's own car and another player's are: view 8 first, with a
/// text and nothing else, then view 7 with every kind of control (its input field reading
/// "theirs") and a child Label.
std::string ViewData() {
    namespace fs = std::filesystem;
    // ctest runs each case as its own process, side by side: one folder per process.
    const fs::path data = fs::temp_directory_path() / ("kx_view_data_" + std::to_string(getpid()));
    fs::create_directories(data / "scenes");
    std::ofstream(data / "scenes" / "build.json") << R"(["Street"])";
    std::ofstream(data / "scenes" / "Street.json") << R"({"objects":[
        {"name":"tally","components":[{"type":"Tally"}]},
        {"name":"Car","components":[{"type":"NetworkView","fields":{"viewId":8}},
          {"type":"Text","fields":{"text":"mine"}}]},
        {"name":"Car","components":[{"type":"NetworkView","fields":{"viewId":7}},
          {"type":"Button","fields":{"onClickActions":[
            {"action":"Tally.Note","args":["click"],"target":"tally"}]}},
          {"type":"Toggle"},
          {"type":"Slider","fields":{"minValue":0,"maxValue":10}},
          {"type":"InputField","fields":{"text":"theirs","onEndEditActions":[
            {"action":"Tally.Note","args":["submit"],"target":"tally"}]}},
          {"type":"Dropdown","fields":{"options":["a","b","c"]}}],
         "children":[{"name":"Label","components":[{"type":"Text","fields":{"text":"guest"}}]}]}]})";
    return data.string();
}

struct ObjectPaths : ::testing::Test {
    std::ostringstream out, err;
    std::unique_ptr<AutomationDriver> driver;
    void SetUp() override {
        DriverOptions o;
        o.dataDir = ViewData();
        o.modules = {RegisterUiTypes, RegisterNetworkTypes,
                     [](TypeRegistry& r) { r.Register<Tally>(); }};
        driver = std::make_unique<AutomationDriver>(std::move(o), out, err);
    }
    int Run(const std::string& text) {
        out.str("");
        err.str("");
        return driver->RunText(text, "view.kxs");
    }
};

TEST_F(ObjectPaths, EveryObjectCommandReachesTheObjectOfAView) {
    struct Case {
        const char* command;
        const char* then;  ///< a check of what the command did
    };
    const Case cases[] = {
        {"click view:7", "expect field Tally.heard.0 == \"click\""},
        {"toggle view:7 on", "expect field view:7#Toggle.isOn == true"},
        {"slide view:7 4", "expect field view:7#Slider.value == 4"},
        {"type view:7 \"abc\"", "expect field view:7#InputField.text == \"abc\""},
        {"submit view:7", "expect field Tally.heard.0 == \"submit\""},
        {"choose view:7 2", "expect field view:7#Dropdown.value == 2"},
        {"drag view:7 5 0", "expect active view:7 true"},
        {"pointer down view:7", "pointer up view:7"},
        // By name, the first Car is the other one: that is why a view is named by its id.
        {"expect text view:7 \"theirs\"", "expect text Car \"mine\""},
        {"expect text view:7/Label \"guest\"", "expect field view:7/Label#Text.text == \"guest\""},
        {"expect active view:8 true", "expect interactable view:7 true"},
        {"until interactable view:7 true within 1", "expect size view:7#Dropdown.options 3"},
        {"set field view:7#InputField.text \"changed\"", "expect text view:7 \"changed\""},
    };
    for (const Case& c : cases) {
        SetUp();  // a fresh instance: each case sees the scene as loaded
        EXPECT_EQ(Run(std::string(c.command) + "\n" + c.then + "\n"), 0) << c.command << "\n"
                                                                         << err.str();
    }
    SetUp();
    ASSERT_EQ(Run("print text view:7\nprint text view:8\nprint field view:7#Dropdown.value\n"), 0)
        << err.str();
    EXPECT_EQ(out.str(), "theirs\nmine\n0\n");
}

TEST_F(ObjectPaths, ABadOrUnknownViewIsTheSameScriptErrorInEveryCommand) {
    const char* commands[] = {
        "click @",
        "toggle @ on",
        "slide @ 1",
        "type @ \"a\"",
        "submit @",
        "choose @ 0",
        "drag @ 1 1",
        "pointer down @",
        "pointer up @",
        "expect text @ \"a\"",
        "expect active @ true",
        "expect interactable @ true",
        "until active @ true within 1",
        "print text @",
        "expect field @#Text.text == \"a\"",
        "expect size @#Dropdown.options 3",
        "print field @#Text.text",
        "set field @#Text.text \"a\"",
    };
    const std::string badId = "a view id is a whole number 1..2147483647";
    const struct {
        const char* path;
        std::string says;
    } views[] = {
        {"view:", "'view:': " + badId},
        {"view:x", "'view:x': " + badId},
        {"view:99999999999", "'view:99999999999': " + badId},
        {"view:2147483648", "'view:2147483648': " + badId},
        {"view:0", "'view:0': " + badId},
        {"view:-7", "'view:-7': " + badId},
        {"view:+7", "'view:+7': " + badId},
        {"view:7x", "'view:7x': " + badId},
        {"view:7.5", "'view:7.5': " + badId},
        {"view:9", "no network view 9 in this instance"},
        {"view:9/Label", "no network view 9 in this instance"},
        {"view:7/Nope", "view:7 (Car) has no child Nope"},
    };
    for (const char* command : commands) {
        for (const auto& v : views) {
            std::string line = command;
            line.replace(line.find('@'), 1, v.path);
            // The line before runs; the report names the bad one by number, as written.
            EXPECT_EQ(Run("frames 1\n" + line + "\n"), AutomationDriver::kScriptError) << line;
            EXPECT_NE(err.str().find("line 2: " + line + "\n"), std::string::npos) << err.str();
            EXPECT_NE(err.str().find("error: " + v.says + "\n"), std::string::npos) << line << "\n"
                                                                                    << err.str();
        }
    }
}

TEST_F(ObjectPaths, AViewWhoseObjectIsBeingDestroyedIsNoLongerThere) {
    ASSERT_EQ(Run("expect active view:7 true\n"), 0) << err.str();
    std::string error;
    GameObject* theirs = driver->FindObject("view:7", error);
    ASSERT_NE(theirs, nullptr) << error;
    driver->Current()->Destroy(theirs);
    // Queued until the end of the frame, yet no command may act on it any more.
    EXPECT_EQ(Run("click view:7\n"), AutomationDriver::kScriptError);
    EXPECT_NE(err.str().find("no network view 7 in this instance"), std::string::npos) << err.str();
    ASSERT_EQ(Run("frames 1\nexpect text Car \"mine\"\n"), 0) << err.str();
    EXPECT_EQ(Run("expect text view:7 \"theirs\"\n"), AutomationDriver::kScriptError);
    EXPECT_NE(err.str().find("no network view 7 in this instance"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace kx
