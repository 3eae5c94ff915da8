// The driver's exit contract under hostile scripts: values that cannot be run, frame lengths that
// would stop game time, odd paths and huge lines each end in a short, located error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <streambuf>

#include "core/automation/AutomationDriver.h"
#include "core/ui/UiTypes.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

/// A data folder whose scene 0 holds a slider "Volume" and a dropdown "Pick" of two options.
fs::path DataFolder() {
    // ctest runs each case as its own process, side by side: one folder per process.
    const fs::path data = fs::temp_directory_path() / ("kx_exit_data_" + std::to_string(getpid()));
    // Succeeds when the folder is already there, so several drivers in one case can each call
    // this; the files are then truncated and written again with the same content.
    fs::create_directories(data / "scenes");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a driver opens the file.
    std::ofstream(data / "scenes" / "build.json") << R"(["Main Menu", "Other"])";
    // The cases below lean on these values: with two options, `choose Pick 1` names the last valid
    // index, and a slider of 0..10 turns a huge in-range float into 10.
    std::ofstream(data / "scenes" / "Main Menu.json") << R"({"objects":[
        {"name":"Canvas","components":[{"type":"Canvas"}],"children":[
          {"name":"Volume","components":[{"type":"Slider","fields":{"minValue":0,"maxValue":10}}]},
          {"name":"Pick","components":[{"type":"Dropdown","fields":{"options":["a","b"]}}]}]}]})";
    std::ofstream(data / "scenes" / "Other.json") << R"({"objects":[]})";
    return data;
}

// Writes the scene files as a side effect, so the data folder is complete before the driver built
// from these options looks for it.
DriverOptions Options(float frameDt = 1.0f / 60.0f) {
    DriverOptions o;
    o.dataDir = DataFolder().string();
    o.frameDt = frameDt;
    o.modules = {RegisterUiTypes};
    return o;
}

// Plain copies of what a run left behind, since the driver and its game are gone once RunScript
// returns. The clock fields stay at zero when no main instance exists.
struct ScriptRun {
    int status;
    std::string err;
    double time = 0;          ///< the main instance's game time afterwards
    double unscaledTime = 0;  ///< and its frame time as fed to it
    uint64_t frameCount = 0;
};

ScriptRun RunScript(const std::string& script, float frameDt = 1.0f / 60.0f) {
    std::ostringstream out, err;
    AutomationDriver d(Options(frameDt), out, err);
    // Braced initializers are evaluated left to right, so the script has finished before the error
    // text is read. With the order turned round, `err` would still be empty.
    ScriptRun r{d.RunText(script, "test.kxs"), err.str()};
    if (Game* g = d.Instance("main")) {
        r.time = g->Time().time;
        r.unscaledTime = g->Time().unscaledTime;
        r.frameCount = g->Time().frameCount;
    }
    return r;
}

TEST(ExitContract, ValuesThatCannotBeRunAreScriptErrorsGivingTheRange) {
    struct Case {
        const char* script;
        const char* inErr;
    };
    // Each range is tried just outside its bounds (86400.5, 10000001, -0.5) and far beyond them,
    // where converting first would go wrong: 1e19 is more than a 64-bit integer holds, and 1e39 is
    // more than the largest float, about 3.4e38.
    const Case cases[] = {
        {"wait 1e30", "wait takes 0..86400 seconds"},
        {"wait 2e17", "wait takes 0..86400 seconds"},
        {"wait 86400.5", "wait takes 0..86400 seconds"},
        {"wait -1", "wait takes 0..86400 seconds"},
        {"frames 1e19", "frames takes a whole number 0..10000000"},
        {"frames 10000001", "frames takes a whole number 0..10000000"},
        {"frames -1", "frames takes a whole number 0..10000000"},
        {"frames 2.5", "frames takes a whole number 0..10000000"},
        {"until scene Other within 1e30", "within takes 0..86400 seconds"},
        {"until scene Other within 86401", "within takes 0..86400 seconds"},
        {"until scene Other within -0.5", "within takes 0..86400 seconds"},
        {"choose Pick 1e30", "Pick has 2 options"},
        {"choose Pick 1e19", "Pick has 2 options"},
        {"slide Volume 1e300", "a number that fits a float"},
        {"drag Volume 1e300 0", "numbers that fit a float"},
        {"drag Volume 0 -1e39", "numbers that fit a float"},
        {"expect count Canvas -1", "a whole number 0 or more"},
        {"expect count Canvas 1.5", "a whole number 0 or more"},
    };
    for (const Case& c : cases) {
        const ScriptRun r = RunScript(std::string("frames 1\n") + c.script + "\n");
        EXPECT_EQ(r.status, AutomationDriver::kScriptError) << c.script << ": " << r.err;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.script << " -> " << r.err;
        // The line that failed, by number and as written.
        EXPECT_NE(r.err.find(std::string("line 2: ") + c.script), std::string::npos) << r.err;
        // Refused before running: the first line's frame is the only one.
        EXPECT_EQ(r.frameCount, 1u) << c.script;
    }
}

TEST(ExitContract, ValuesAtTheEdgesOfTheRangesRun) {
    // The upper bound of `within` is accepted and costs nothing here, because the scene is already
    // Main Menu. 3.4e38 still fits a float, so the slider takes it and ends at its maximum of 10.
    // None of the seven commands steps a frame, hence the count of 0.
    const ScriptRun r = RunScript(
        "wait 0\nframes 0\nuntil scene \"Main Menu\" within 86400\nchoose Pick 1\n"
        "slide Volume 3.4e38\nexpect field Volume#Slider.value == 10\nexpect count Canvas 1\n");
    EXPECT_EQ(r.status, AutomationDriver::kOk) << r.err;
    EXPECT_EQ(r.frameCount, 0u);
}

TEST(ExitContract, WaitAdvancesExactlyItsGameTimeWhateverTheFrameLength) {
    struct Case {
        float frameDt;
        const char* script;
        double time;  ///< game time afterwards
    };
    // For example, 0.3 s at 0.25 s a frame needs one full frame and a last one of 0.05 s; rounding
    // up to whole frames would give 0.5.
    const Case cases[] = {
        // Longer than the longest frame a game simulates (1/3 s): stepped as shorter frames.
        {1.0f, "wait 3\n", 3},
        {0.5f, "wait 1.25\n", 1.25},
        // Not a whole number of frames: the last one is shortened.
        {0.25f, "wait 0.3\n", 0.3},
        {1.0f / 60.0f, "wait 0.01\n", 0.01},
        // An until that never holds gives up after exactly its time.
        {0.5f, "until scene Other within 1\n", 1},
        {1.0f, "until scene Other within 0.7\n", 0.7},
    };
    for (const Case& c : cases) {
        // The status is not compared, since the `until` rows give up while the `wait` rows finish;
        // what both kinds share is the exact time spent.
        const ScriptRun r = RunScript(c.script, c.frameDt);
        EXPECT_NEAR(r.time, c.time, 1e-5) << c.script << " at " << c.frameDt << " s a frame";
        // The time fed to the game has to agree as well. Feeding 1 s frames that the game then
        // cuts to 1/3 s would leave this clock ahead of the game time.
        EXPECT_NEAR(r.unscaledTime, c.time, 1e-5) << c.script << " at " << c.frameDt;
    }
}

TEST(ExitContract, FramesOfOneSixtiethAddUpWithoutAStrayPartialFrame) {
    const ScriptRun r = RunScript("wait 0.5\nwait 2\n");
    EXPECT_EQ(r.status, AutomationDriver::kOk) << r.err;
    // 0.5 s is 30 frames and 2 s is 120. 1/60 has no exact float value, so a tiny remainder left
    // by rounding must not be stepped as frame 151.
    EXPECT_EQ(r.frameCount, 150u);
    EXPECT_NEAR(r.time, 2.5, 1e-5);
}

TEST(ExitContract, FramesStepNoLongerThanTheLongestGameFrame) {
    // A frame of the script is a frame of the game: a 1 s --frame-dt simulates 1/3 s each.
    const ScriptRun r = RunScript("frames 3\n", 1.0f);
    EXPECT_EQ(r.frameCount, 3u);
    // Three frames of at most 1/3 s make 1 s, not the 3 s that the requested frame length would
    // suggest.
    EXPECT_NEAR(r.time, 1.0, 1e-5);
    EXPECT_NEAR(r.unscaledTime, 1.0, 1e-5);
}

TEST(ExitContract, AFrameLengthThatWouldStopOrSkipGameTimeIsRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    // NaN is in the list because every ordered comparison with it is false, so a test for "too
    // small or too large" alone lets it through. 1e-45f rounds to the smallest positive float,
    // which is above zero yet far too short to move a game clock.
    for (const float dt : {std::nanf(""), inf, -inf, -1.0f, 0.0f, 1e-45f, 5e-5f, 1.5f}) {
        const ScriptRun r = RunScript("frames 1\n", dt);
        EXPECT_EQ(r.status, AutomationDriver::kScriptError) << dt;
        EXPECT_NE(r.err.find("0.0001..1 seconds"), std::string::npos) << dt << ": " << r.err;
        EXPECT_EQ(r.frameCount, 0u) << dt;
    }
    // Both bounds belong to the range, so a frame of exactly the shortest or longest length runs.
    for (const float dt : {kMinFrameDt, kMaxFrameDt}) {
        const ScriptRun r = RunScript("frames 1\n", dt);
        EXPECT_EQ(r.status, AutomationDriver::kOk) << dt << ": " << r.err;
    }
}

TEST(ExitContract, AScriptPathThatIsNoFileIsAScriptError) {
    const fs::path folder =
        fs::temp_directory_path() / ("kx_exit_folder_" + std::to_string(getpid()));
    fs::create_directories(folder);
    struct Case {
        std::string path;
        const char* inErr;
    };
    const Case cases[] = {
        {folder.string(), "is a folder, not a script"},
        {"", "the script path is empty"},
        {(folder / "missing.kxs").string(), "cannot read the script"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        AutomationDriver d(Options(), out, err);
        EXPECT_EQ(d.RunFile(c.path), AutomationDriver::kScriptError) << c.path;
        EXPECT_NE(err.str().find(c.inErr), std::string::npos) << c.path << " -> " << err.str();
        // Nothing ran: not even the main instance booted.
        EXPECT_EQ(d.Instance("main"), nullptr) << c.path;
    }
    // Reached even when a check above fails, because the EXPECT macros carry on where ASSERT would
    // return early.
    fs::remove_all(folder);
}

/// Serves `count` copies of `line` a small piece at a time, counting what it has handed out.
class RepeatingScript : public std::streambuf {
public:
    // `line` must not be empty: underflow returns its first character as the next one to read.
    RepeatingScript(std::string line, size_t count) : line_(std::move(line)), left_(count) {}
    size_t Served() const { return served_; }

protected:
    // The stream calls this only when the current piece is used up, so `served_` grows by a whole
    // line at a time and shows how far the reader has got, to within one piece.
    int_type underflow() override {
        if (left_ == 0) return traits_type::eof();
        --left_;
        chunk_ = line_;
        served_ += chunk_.size();
        // The get area points into `chunk_`, which therefore stays untouched until the next call
        // replaces it.
        setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
        return traits_type::to_int_type(chunk_[0]);
    }

private:
    std::string line_, chunk_;
    size_t left_;
    size_t served_ = 0;
};

TEST(ExitContract, AScriptIsReadAsItRunsNotWholeFirst) {
    constexpr size_t kLines = 100000;
    RepeatingScript script("mark\n", kLines);
    std::istream in(&script);
    std::ostringstream out, err;
    AutomationDriver d(Options(), out, err);
    std::vector<size_t> servedAt;
    // The command notes how much input had been handed out at the moment its own line ran; the
    // captured locals all outlive the RunStream call.
    d.AddCommand("mark", [&](const AutomationDriver::Words&) {
        servedAt.push_back(script.Served());
        return AutomationDriver::Result::Ok();
    });
    ASSERT_EQ(d.RunStream(in, "stream.kxs"), AutomationDriver::kOk) << err.str();
    // Has to be an ASSERT, as the lines below index `servedAt` and would read out of bounds if
    // commands had been missed.
    ASSERT_EQ(servedAt.size(), kLines);
    // Each line runs once it has been read, before the rest of the script is.
    EXPECT_LE(servedAt.front(), 64u);
    EXPECT_LE(servedAt[kLines / 2], (kLines / 2 + 1) * 5 + 64);
}

/// Whether `s` is well-formed UTF-8 (a cut never splits a character).
bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        // Unsigned, because a plain char may be signed and 0xC5 would then be negative and pass
        // for ASCII.
        const unsigned char c = s[i];
        // The top bits of the lead byte give the length: 0xC5 shifted right by 5 is 6, so two
        // bytes. A continuation byte such as 0x9F matches no row and gives 0, which is how a
        // character cut at its front is noticed.
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        // Checked before the loop so that a character cut off at the end of the string is never
        // read past.
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(ExitContract, ErrorsQuoteLongLinesAndWordsInPart) {
    const std::string huge(200000, 'x');
    const std::string blanks(200000, ' ');
    struct Case {
        std::string script;
        std::string inErr;
    };
    const Case cases[] = {
        {"fly" + huge, "line 1: flyxxx"},
        {"click " + huge, "object not found: xxx"},
        {"type Pick \"" + huge + "\"", "Pick has no InputField"},
        {"type " + huge + " \"" + blanks + "\"", "line 1: type xxx"},
        {"expect text " + huge + " \"a\"", "object not found: xxx"},
        {"wait " + huge, "usage: wait SECONDS"},
        {"frames 1" + std::string(100000, '0'), "usage: frames N"},
        {"pointer down " + huge, "object not found: xxx"},
        {blanks + "wait 1e30", "line 1: wait 1e30"},
        {"expect text Pick \"" + huge, "unterminated quoted string"},
        {"click " +
             [] {
                 std::string cedillas;
                 // Two bytes each, so a cut at an arbitrary byte could land inside a character;
                 // IsUtf8 below would catch that.
                 for (int i = 0; i < 50000; ++i) cedillas += "\xC5\x9F";  // ş
                 return cedillas;
             }(),
         "object not found: \xC5\x9F"},
    };
    for (const Case& c : cases) {
        const ScriptRun r = RunScript(c.script + "\n");
        EXPECT_EQ(r.status, AutomationDriver::kScriptError)
            << c.inErr << ": " << r.err.substr(0, 300);
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err.substr(0, 300);
        // The scripts run to 100000 bytes and more, so this bound holds only if both the quoted
        // line and the quoted word are shortened.
        EXPECT_LT(r.err.size(), 400u) << r.err.substr(0, 300);
        EXPECT_TRUE(IsUtf8(r.err)) << r.err.substr(0, 300);
    }
}

TEST(ExitContract, AMalformedLineNamesItsNumberAndCommandAfterTheLinesBeforeIt) {
    const ScriptRun r = RunScript("frames 2\nexpect text Pick \"open\nframes 5\n");
    EXPECT_EQ(r.status, AutomationDriver::kScriptError);
    EXPECT_NE(r.err.find("line 2: expect text Pick \"open"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unterminated quoted string"), std::string::npos) << r.err;
    EXPECT_EQ(r.frameCount, 2u);
}

}  // namespace
}  // namespace kx
