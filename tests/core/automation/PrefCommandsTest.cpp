// The driver's profile commands: values a key cannot hold are refused, a write the profile did not
// take ends the script, and what the profile reports reaches stderr and the instance's log.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/automation/AutomationDriver.h"
#include "core/prefs/SqlitePrefsStore.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// What one script run leaves behind. In the cases below, status 0 means every line held, 1 means
// an expectation did not match, and 2 means a line was refused or could not be carried out.
struct ScriptRun {
    int status;
    std::string out, err;
};

/// A folder of this test process under the temp folder (ctest runs cases side by side).
fs::path TempFolder(const std::string& name) {
    // The process id keeps parallel test processes apart. Within one process the same name gives
    // the same folder, so successive runs share it until TearDown. An empty name gives the root of
    // the whole tree.
    return fs::temp_directory_path() / ("kx_pref_commands_" + std::to_string(getpid())) / name;
}

/// Runs a script on a data folder whose only scene is empty.
ScriptRun RunScript(const std::string& script, const fs::path& profileDir = {},
                    int busyTimeoutMs = 5000) {
    const fs::path data = TempFolder("data");
    // Creates the missing parents as well and does not mind if an earlier run in the same test
    // already made them.
    fs::create_directories(data / "scenes");
    // The stream is a temporary, so it is flushed and closed at the end of the statement. The file
    // is therefore complete on disk before the driver looks at it.
    std::ofstream(data / "scenes" / "build.json") << R"(["Empty"])";
    std::ofstream(data / "scenes" / "Empty.json") << R"({"objects":[]})";
    DriverOptions o;
    o.dataDir = data.string();
    o.profileDir = profileDir.string();
    o.profileBusyTimeoutMs = busyTimeoutMs;
    std::ostringstream out, err;
    int status;
    {
        // The inner scope destroys the driver before the streams are read. Anything it still
        // writes while shutting down is then part of the result, and its hold on the profile has
        // ended before a later run opens the same folder.
        AutomationDriver d(std::move(o), out, err);
        status = d.RunText(script, "test.kxs");
    }
    return {status, out.str(), err.str()};
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class PrefCommands : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT, so a leftover main.db cannot feed its values to the next
    // test of this process. Removing a folder that was never made is not an error.
    void TearDown() override { fs::remove_all(TempFolder("")); }
};

TEST_F(PrefCommands, ValuesAKeyCannotHoldAreRefusedAndChecksCompareWhatIsStored) {
    // Status separates a bad value from a wrong one: 5.5 is no integer, so the expectation itself
    // is refused with 2, while comparing a stored 3 with 0 is a mismatch with 1. 5e0 is accepted
    // because it is the whole number 5. For floats, 3.4e38 lies just under the largest finite
    // float, about 3.403e38, while 1e39 lies over it, and 1e-50 lies under the smallest positive
    // one, about 1.4e-45, so it would turn into zero.
    const struct {
        const char* script;
        int status;
        const char* inErr;     // part of stderr; empty for a clean run
        const char* notInErr;  // must not appear; empty for no such line
    } cases[] = {
        {"pref set int k 5\nexpect pref int k 5.5\n", 2, "expected an integer, found '5.5'", ""},
        {"pref set int k 5\nexpect pref int k 5\nexpect pref int k 5e0\n", 0, "", ""},
        {"pref set int k -2147483648\nexpect pref int k -2147483648\n", 0, "", ""},
        {"pref set int k 2147483647\nexpect pref int k 2147483647\n", 0, "", ""},
        {"pref set int k 2147483648\n", 2,
         "expected an integer in -2147483648..2147483647, found '2147483648'", ""},
        {"pref set int k -2147483649\n", 2, "found '-2147483649'", ""},
        {"pref set float k 1e39\n", 2, "'1e39' is out of the float range", ""},
        {"pref set float k -1e39\n", 2, "'-1e39' is out of the float range", ""},
        {"pref set float k 1e-50\n", 2, "'1e-50' is out of the float range", ""},
        {"pref set float k inf\n", 2, "expected a finite number, found 'inf'", ""},
        {"pref set float k nan\n", 2, "expected a finite number, found 'nan'", ""},
        {"pref set float k 3.4e38\nexpect pref float k 3.4e38\n", 0, "", ""},
        {"pref set float k 0.25\nexpect pref float k 1e39\n", 2, "out of the float range", ""},
        // A key of another type is shown as stored, never as the default a typed read gives.
        {"pref set float k 0.25\nexpect pref int k 0\n", 1,
         "k is stored as float (0.25), not as int", "using the default"},
        {"pref set string k \"7\"\nexpect pref int k 7\n", 1,
         "k is stored as string (\"7\"), not as int", "using the default"},
        {"pref set int k 3\nexpect pref int k 0\n", 1, "k is 3", ""},
        {"pref set bool k true\npref del k\nexpect pref missing k\n", 0, "", ""},
    };
    for (const auto& c : cases) {
        // No profile folder is given here, and each script gets a driver of its own. A script sets
        // the key it needs before it checks it.
        const ScriptRun r = RunScript(c.script);
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
        // An empty string here is a demand, not a skipped check: stderr must then hold nothing at
        // all, so a warning beside a status of 0 fails the case too.
        if (*c.inErr) {
            EXPECT_TRUE(Contains(r.err, c.inErr)) << c.script << " -> " << r.err;
        } else {
            EXPECT_EQ(r.err, "") << c.script;
        }
        // Here an empty string does skip the check. The filled cases make sure a key of another
        // type is not explained as a default value.
        if (*c.notInErr) {
            EXPECT_FALSE(Contains(r.err, c.notInErr)) << c.script << " -> " << r.err;
        }
    }
}

TEST_F(PrefCommands, AWriteThatALockedProfileDidNotTakeEndsTheScriptWithItsMessage) {
    const fs::path dir = TempFolder("profiles");
    // Creates main.db with Coins at 1 and closes it again. Both the locked runs and the final
    // check build on this value, so the test stops if the write fails.
    ASSERT_EQ(RunScript("pref set int Coins 1\n", dir).status, 0);
    const fs::path path = dir / "main.db";

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // A second connection takes the write lock and keeps it for the whole loop, so no amount of
    // waiting lets a script's write through.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const struct {
        const char* script;
        const char* line;
        const char* cause;
    } cases[] = {
        {"expect pref int Coins 1\npref set int Coins 2\nexpect pref int Coins 2\n",
         "line 2: pref set int Coins 2", ": cannot store 'Coins': database is locked"},
        {"pref del Coins\n", "line 1: pref del Coins",
         ": cannot delete 'Coins': database is locked"},
    };
    for (const auto& c : cases) {
        // Waits 30 ms for the lock instead of the usual 5000, since the wait is bound to fail and
        // would only slow the test.
        const ScriptRun r = RunScript(c.script, dir, 30);
        EXPECT_EQ(r.status, 2) << c.script << r.err;
        EXPECT_TRUE(Contains(r.err, c.line)) << r.err;
        // The cause begins with its own colon, so the joined text checks in one piece that the
        // message names the profile's file, the key and SQLite's reason.
        EXPECT_TRUE(Contains(r.err, "error: profile " + path.string() + c.cause)) << r.err;
    }
    // The lock must go before the last run, which opens the same file with the usual timeout.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // A new driver reads the value back from disk. Finding 1 rules out both the refused 2 and the
    // refused delete.
    const ScriptRun after = RunScript("expect pref int Coins 1\n", dir);
    EXPECT_EQ(after.status, 0) << "neither write happened: " << after.err;
}

TEST_F(PrefCommands, WhatTheProfileReportsReachesStderrAndTheLog) {
    const fs::path dir = TempFolder("profiles");
    const fs::path path = dir / "main.db";
    {
        // Opening the store creates the file and its prefs table. The scope closes it again before
        // the raw connection below writes to the same file.
        auto opened = SqlitePrefsStore::Open(path);
        ASSERT_TRUE(opened.store) << opened.error;
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // Plain SQL goes around the store's own checks, which is how a bool can come to hold 7. The
    // row has to exist before the driver opens the profile.
    ASSERT_EQ(sqlite3_exec(raw, "INSERT INTO prefs VALUES('sound', 'bool', 7)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    // The name matters: the instance started by `game b` keeps its profile in b.db, and this text
    // is not an SQLite database.
    std::ofstream(dir / "b.db") << "not a profile at all";

    const std::string where = "profile " + path.string() +
                              ": key 'sound': integer 7 is neither 0 "
                              "nor 1; it reads as missing";
    // The first line passes because the report is already in the instance's log. The second then
    // fails with status 1, since 7 is neither true nor false, and the same report must also be on
    // stderr.
    const ScriptRun r = RunScript("expect log \"" + where +
                                      " until it is set again\"\n"
                                      "expect pref bool sound true\n",
                                  dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, where + " until it is set again\n")) << r.err;
    // The failed check tells a stored but undecodable value from a missing key, although a typed
    // read treats both alike.
    EXPECT_TRUE(Contains(r.err, "sound is stored but its value cannot be decoded")) << r.err;

    const ScriptRun other = RunScript("game b\nexpect pref missing sound\n", dir);
    // A damaged profile is reported but does not end the script: b starts without the key, so the
    // check for a missing one holds.
    EXPECT_EQ(other.status, 0) << other.err;
    // The prefix names the instance, so its report can be told from one of the main game.
    EXPECT_TRUE(Contains(other.err, "[b] profile " + (dir / "b.db").string() + " is damaged"))
        << other.err;
}

}  // namespace
}  // namespace kx
