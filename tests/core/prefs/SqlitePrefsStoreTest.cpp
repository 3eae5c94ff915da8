// What only the file-backed store has to get right: crashes, damaged files, locks and paths.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "TestDir.h"
#include "core/prefs/PrefKey.h"
#include "core/prefs/SqlitePrefsStore.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using test::Numbered;
using test::ReadBytes;
using test::TestDir;
using test::WriteBytes;

/// A plain SQLite connection, for preparing files and for holding locks the way another
/// process would.
class RawDb {
public:
    // A constructor cannot return a failure, so a failed open is recorded as a test failure
    // instead. sqlite3_open creates a missing file, which the damage cases rely on when they build
    // a foreign database from nothing.
    explicit RawDb(const fs::path& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db_);
    }
    // Closing rolls back an open transaction. The last connection to leave a write-ahead-log
    // database normally also copies the log into the main file and deletes it, unless
    // SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE was set through Get().
    ~RawDb() { sqlite3_close(db_); }
    // The object owns its handle, and a copy would close it a second time.
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Runs one or several statements separated by semicolons and discards their rows. SQLite
    // allocates the error text, so it has to go back through sqlite3_free, which accepts null
    // after a success.
    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "?");
        }
        sqlite3_free(error);
    }
    // Returns the first column of the first row. A query that yields no row counts as a failure,
    // just like one that does not compile, while an SQL NULL comes back as the word NULL.
    std::string Text(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            // The text belongs to the statement and dies with sqlite3_finalize, so it is copied
            // into out first.
            const auto* text = sqlite3_column_text(stmt, 0);
            out = text ? reinterpret_cast<const char*>(text) : "NULL";
        } else {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
        }
        sqlite3_finalize(stmt);
        return out;
    }
    // Reads the column as a double without going through text, so a comparison can be exact to the
    // last bit. After a failure it returns -1.
    double Real(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        double out = -1;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            out = sqlite3_column_double(stmt, 0);
        } else {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
        }
        sqlite3_finalize(stmt);
        return out;
    }
    sqlite3* Get() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Opens a store that is expected to need no repair. Problems are recorded without stopping the
// test, and the returned pointer may be null, so callers assert on it before use. Warnings about
// single entries are not checked here.
std::unique_ptr<SqlitePrefsStore> OpenClean(const fs::path& path,
                                            const SqlitePrefsStore::Options& options = {}) {
    auto result = SqlitePrefsStore::Open(path, options);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.movedAsidePath, "");
    return std::move(result.store);
}

// An empty part is found in every text, so a caller passing a computed part has to check
// separately that it is not empty.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// --- durability -----------------------------------------------------------------------------

TEST(SqlitePrefsStore, EveryReturnedWriteSurvivesAKillWhileTheStoreIsOpen) {
    TestDir dir;
    const fs::path path = dir / "profile.db";
    constexpr int kValues = 300;
    // The store is opened after the fork, in the child alone, because an SQLite connection must
    // not be carried across a fork.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // No gtest macros here: the child reports trouble only through its exit status.
        auto result = SqlitePrefsStore::Open(path);
        // _exit runs no destructors, so the child does not tear down the TestDir object that the
        // parent still uses.
        if (!result.store || !result.error.empty()) _exit(3);
        bool failed = false;
        result.store->SetErrorHandler([&](const std::string&) { failed = true; });
        for (int i = 0; i < kValues; ++i) {
            // The ints run from -5000 at i = 0 to 6063 at i = 299, covering both signs. Most
            // sevenths have no exact binary form, so the float comparison below would notice any
            // rounding on the way to the file and back.
            result.store->Set<int>(Numbered("int", i), i * 37 - 5000);
            result.store->Set<std::string>(Numbered("str", i), Numbered("value ", i));
            result.store->Set<float>(Numbered("float", i), static_cast<float>(i) / 7.0f);
        }
        result.store->Set<Color>("paint", {0.1f, 0.2f, 0.3f, 0.4f});
        result.store->Set<std::vector<int>>("owned", {1, 0, 1, 1});
        // A deletion is a write too: if it were lost, int0 would come back after recovery.
        result.store->DeleteKey("int0");
        if (failed) _exit(4);
        // SIGKILL cannot be caught, so the store gets no chance to close, flush or fold its log
        // into the main file. The _exit(5) after it is reached only if the signal was not
        // delivered.
        kill(getpid(), SIGKILL);
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Ending by a signal is the success path here; a normal exit means that the child gave up
    // early with one of its status codes.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with status " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
    // The writes must still sit in the log: the point is that recovery brings them back.
    ASSERT_GT(fs::file_size(path.string() + "-wal"), 0u);

    // Opening is what triggers SQLite's recovery, so the size of the log had to be checked before
    // this call.
    auto store = OpenClean(path);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->HasKey("int0"));
    // Starts at 1 because int0 was deleted. The fallback -1 cannot be mistaken for a stored value:
    // i * 37 - 5000 = -1 would need 4999 to be a multiple of 37.
    for (int i = 1; i < kValues; ++i) {
        ASSERT_EQ(store->Get<int>(Numbered("int", i), -1), i * 37 - 5000) << i;
    }
    for (int i = 0; i < kValues; ++i) {
        ASSERT_EQ(store->Get<std::string>(Numbered("str", i)), Numbered("value ", i)) << i;
        ASSERT_EQ(store->Get<float>(Numbered("float", i)), static_cast<float>(i) / 7.0f);
    }
    EXPECT_EQ(store->Get<Color>("paint"), (Color{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(store->Get<std::vector<int>>("owned"), (std::vector<int>{1, 0, 1, 1}));
}

TEST(SqlitePrefsStore, StoresOnTheSameFileSeeEachOthersWrites) {
    TestDir dir;
    auto a = OpenClean(dir / "shared.db");
    // A second, independent connection to the same file within one process. Each store has to look
    // at the file for every read below, since nothing tells it that the other one wrote.
    auto b = OpenClean(dir / "shared.db");
    ASSERT_TRUE(a && b);
    a->Set<int>("Currency", 120);
    EXPECT_EQ(b->Get<int>("Currency"), 120);
    // Setting a key replaces its type along with its value, so an int read of Currency no longer
    // matches.
    b->Set<std::string>("Currency", "now text");
    std::vector<std::string> reports;
    a->SetErrorHandler([&](const std::string& m) { reports.push_back(m); });
    // A type mismatch does not convert: it returns the caller's fallback and sends one report. The
    // string read that follows matches and adds none, which leaves exactly one.
    EXPECT_EQ(a->Get<int>("Currency", -1), -1);
    EXPECT_EQ(a->Get<std::string>("Currency"), "now text");
    // The other store's write is seen, so is its type: the stale int read is reported by a.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(Contains(reports[0], "holds a string, read as int")) << reports[0];
}

TEST(SqlitePrefsStore, StoresFloatsAsRealAndIntArraysAsFourBytesPerElement) {
    TestDir dir;
    // The inner block closes the store before the raw connection looks at the file.
    const fs::path path = dir / "p.db";
    {
        auto store = OpenClean(path);
        ASSERT_TRUE(store);
        store->Set<float>("f", 0.1f);
        store->Set<std::vector<int>>("a", {1, 2, 3});
    }
    RawDb raw(path);
    EXPECT_EQ(raw.Text("SELECT typeof(value) FROM prefs WHERE key = 'f'"), "real");
    // The REAL is the float widened, not the decimal 0.1.
    EXPECT_EQ(raw.Real("SELECT value FROM prefs WHERE key = 'f'"), static_cast<double>(0.1f));
    // The two results are joined into one string: the storage class blob followed by the length
    // 12, which is three ints of 4 bytes.
    EXPECT_EQ(raw.Text("SELECT typeof(value) || length(value) FROM prefs WHERE key = 'a'"),
              "blob12");
}

// --- busy and failing writes ----------------------------------------------------------------

TEST(SqlitePrefsStore, AWriteBlockedByAnotherConnectionFailsToItsCallerAndIsReported) {
    // Both statements take the write lock at once instead of at the first write. With a
    // write-ahead log even EXCLUSIVE leaves readers alone, which the read further down depends on.
    for (const char* lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(lock);
        TestDir dir;
        const fs::path path = dir / "p.db";
        // The short timeout keeps the test quick, since each of the three blocked writes below
        // waits for the lock before it fails.
        auto store = OpenClean(path, {.busyTimeoutMs = 30});
        ASSERT_TRUE(store);
        std::vector<std::string> errors;
        store->SetErrorHandler([&](const std::string& m) { errors.push_back(m); });
        // Stored before the lock is taken, so the read during the lock has a known value to find.
        ASSERT_TRUE(store->Set<int>("Currency", 1));
        ASSERT_TRUE(errors.empty());

        RawDb other(path);
        other.Exec(lock);
        // All three kinds of write are tried under the same lock and their results kept, so that
        // the handler's messages can be compared with them in order.
        const Status set = store->Set<int>("Currency", 2);
        const Status deleted = store->DeleteKey("Currency");
        const Status cleared = store->DeleteAll();
        EXPECT_FALSE(set);
        EXPECT_FALSE(deleted);
        EXPECT_FALSE(cleared);
        // What the caller is told is what the handler hears: once, with path, key and cause.
        ASSERT_EQ(errors, (std::vector<std::string>{set.error, deleted.error, cleared.error}));
        EXPECT_TRUE(Contains(set.error, path.string())) << set.error;
        EXPECT_TRUE(Contains(set.error, "store 'Currency'")) << set.error;
        EXPECT_TRUE(Contains(set.error, "locked")) << set.error;
        EXPECT_TRUE(Contains(deleted.error, "delete 'Currency'")) << deleted.error;
        EXPECT_TRUE(Contains(cleared.error, "delete every key")) << cleared.error;
        // Reads go on while another connection writes, and still see the last stored value.
        EXPECT_EQ(store->Get<int>("Currency"), 1);
        // Frees the lock. The store must then work again without being reopened, and the earlier
        // failures must not be reported a second time.
        other.Exec("ROLLBACK");

        EXPECT_TRUE(store->Set<int>("Currency", 3));
        EXPECT_EQ(errors.size(), 3u);
        // A new store reads the value, which shows that it reached the file and not just the store
        // that wrote it.
        EXPECT_EQ(OpenClean(path)->Get<int>("Currency"), 3);
    }
}

TEST(SqlitePrefsStore, ARetriedWriteWaitsTheBusyTimeoutAgainAndSaysSo) {
    TestDir dir;
    const fs::path path = dir / "p.db";
    auto store = OpenClean(path, {.busyTimeoutMs = 30});
    ASSERT_TRUE(store);
    // With retrying on, a failed write is attempted once more before the caller hears of it. Each
    // attempt has its own 30 ms wait, so this Set can take about 60 ms.
    store->SetRetryFailedWrites(true);
    std::vector<std::string> errors;
    store->SetErrorHandler([&](const std::string& m) { errors.push_back(m); });
    RawDb other(path);
    other.Exec("BEGIN EXCLUSIVE");
    const Status set = store->Set<int>("Currency", 2);
    EXPECT_FALSE(set);
    EXPECT_TRUE(Contains(set.error, "locked (tried twice)")) << set.error;
    EXPECT_EQ(errors, std::vector<std::string>{set.error}) << "reported once, after the retry";
    other.Exec("ROLLBACK");
    // The failed write must leave nothing behind, neither in the file nor as a pending value that
    // shows up once the lock is gone.
    EXPECT_FALSE(store->HasKey("Currency"));
}

TEST(SqlitePrefsStore, ProcessesCreatingTheSameNewProfileAtOnceAllSucceed) {
    TestDir dir;
    const fs::path path = dir / "new.db";
    constexpr int kProcesses = 12;
    // Each child waits at the pipe until all are forked, so the opens really overlap.
    int gate[2];
    // The pipe serves as a starting gate. No byte is ever written: a read blocks while any process
    // holds the write end open and returns 0 once the last copy is closed.
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The child inherited its own copy of the write end. Left open, it would keep the
            // child's read waiting forever.
            close(gate[1]);
            char byte;
            // Only 0, the end of the pipe, means that the gate opened; a byte or an error means
            // that the gate did not work.
            if (read(gate[0], &byte, 1) != 0) _exit(9);
            auto result = SqlitePrefsStore::Open(path);
            if (!result.store) _exit(3);
            if (!result.error.empty() || !result.movedAsidePath.empty()) _exit(4);
            bool failed = false;
            result.store->SetErrorHandler([&](const std::string&) { failed = true; });
            // Each child writes a key of its own, so a write lost to another process shows up as a
            // missing key in the final check.
            if (!result.store->Set<int>(Numbered("child", i), i) || failed) _exit(5);
            _exit(0);
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);  // every child's read returns now
    // Waits for the children in the order they were forked, whatever order they finish in, so all
    // of them are done before the file is read.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no store, 4: reported trouble, 5: write failed";
    }
    auto store = OpenClean(path);
    ASSERT_TRUE(store);
    for (int i = 0; i < kProcesses; ++i) EXPECT_EQ(store->Get<int>(Numbered("child", i), -1), i);
    // The exact count also rules out leftover or duplicate entries from the competing creations.
    EXPECT_EQ(store->Dump().size(), static_cast<std::size_t>(kProcesses));
}

// --- damaged files --------------------------------------------------------------------------

std::string Garbage(std::size_t size) {
    // The fixed seed makes the same bytes on every run, so a failing damage case can be repeated.
    std::mt19937 rng(1234);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
    return bytes;
}

// Leaves a closed profile behind, because the store goes out of scope at the end. The damage cases
// can then edit the main file directly. A failed assertion here returns from this helper only, not
// from its caller.
void MakeProfile(const fs::path& path, int keys) {
    auto result = SqlitePrefsStore::Open(path);
    ASSERT_TRUE(result.store);
    for (int i = 0; i < keys; ++i) {
        // The long values spread the data over many pages: 400 keys hold 80,000 bytes of text, so
        // a cut or an overwrite in the middle of the file hits real content.
        result.store->Set<std::string>(Numbered("key", i), std::string(200, 'a' + i % 26));
    }
}

// One way to damage a profile. make receives a path whose folder exists but whose file does not,
// and has to leave a main file there.
struct DamageCase {
    // Also used as the suffix of the generated test name, so it has to be unique and made of
    // letters, digits or underscores.
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;  // part of the reported cause
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, IsReportedMovedAsideWithItsBytesAndReplacedByAFreshProfile) {
    TestDir dir;
    const fs::path path = dir / "sub" / "player.db";
    // The folder has to exist before make runs, since the cases write their files directly instead
    // of letting the store create the path.
    fs::create_directories(path.parent_path());
    GetParam().make(path);
    // Maps each file suffix to its bytes, taken before the store opens anything, because SQLite
    // may change or delete log files as soon as it sees them.
    std::map<std::string, std::string> before;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (fs::exists(path.string() + suffix)) before[suffix] = ReadBytes(path.string() + suffix);
    }
    ASSERT_TRUE(before.contains(""));

    auto result = SqlitePrefsStore::Open(path);
    ASSERT_TRUE(result.store) << result.error;
    EXPECT_TRUE(Contains(result.error, path.string())) << result.error;
    EXPECT_TRUE(Contains(result.error, "damaged")) << result.error;
    EXPECT_TRUE(Contains(result.error, GetParam().reason)) << result.error;
    // This would pass trivially if movedAsidePath were empty; the prefix check that follows rules
    // that out.
    EXPECT_TRUE(Contains(result.error, result.movedAsidePath)) << result.error;
    ASSERT_TRUE(result.movedAsidePath.starts_with(path.string() + ".damaged-"))
        << result.movedAsidePath;
    // Companion files must keep their suffixes under the new name, so that the moved log still
    // sits beside its own database: the -wal file becomes the moved path plus -wal.
    for (const auto& [suffix, bytes] : before) {
        if (suffix == "-shm") continue;  // a rebuildable index, not part of the data
        ASSERT_TRUE(fs::exists(result.movedAsidePath + suffix)) << suffix;
        EXPECT_EQ(ReadBytes(result.movedAsidePath + suffix), bytes) << "bytes of" << suffix;
    }

    // The fresh profile starts empty, keeps what is written, and opens cleanly afterwards.
    EXPECT_TRUE(result.store->Dump().empty());
    result.store->Set<int>("Currency", 10000);
    // Closes the fresh profile, so that the next open reads what was stored on disk.
    result.store.reset();
    auto again = OpenClean(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Get<int>("Currency"), 10000);
}

const DamageCase kDamageCases[] = {
    {"GarbageBytes", [](const fs::path& p) { WriteBytes(p, Garbage(4096)); }, "not a database"},
    {"TruncatedDatabase",
     [](const fs::path& p) {
         MakeProfile(p, 400);
         // The header at the front survives, so the file still passes for a database, but the
         // pages it counts on in the second half are gone.
         fs::resize_file(p, fs::file_size(p) / 2);
     },
     "malformed"},
    {"TruncatedMidPage",
     [](const fs::path& p) {
         MakeProfile(p, 400);
         // The extra 517 bytes place the cut inside a page instead of on a page boundary.
         fs::resize_file(p, fs::file_size(p) / 3 + 517);
     },
     "malformed"},
    {"CorruptedHeader",
     [](const fs::path& p) {
         MakeProfile(p, 10);
         std::string bytes = ReadBytes(p);
         // Bytes 16 and 17 hold the page size, high byte first. With 4096-byte pages they are 10
         // 00, and the change turns them into 03 00, which is 768.
         bytes[16] = '\x03';  // page size 0x03?? is not a power of two
         WriteBytes(p, bytes);
     },
     "not a database"},
    {"CorruptedPage",
     [](const fs::path& p) {
         MakeProfile(p, 400);
         std::string bytes = ReadBytes(p);
         const std::string noise = Garbage(3000);
         // The noise replaces exactly as many bytes as it brings, so the file size and header stay
         // right and the damage lies only in the contents of the pages.
         bytes.replace(bytes.size() / 2, noise.size(), noise);
         WriteBytes(p, bytes);
     },
     "integrity check failed"},
    {"WrongSchema",
     [](const fs::path& p) { RawDb(p).Exec("CREATE TABLE prefs(name TEXT, data BLOB)"); },
     "columns"},
    {"ForeignDatabase",
     [](const fs::path& p) {
         // A healthy database with someone else's table. It must not be taken for an empty profile
         // and have a prefs table added to it.
         RawDb(p).Exec(
             "CREATE TABLE scores(who TEXT, points INT); INSERT INTO scores "
             "VALUES('x', 1)");
     },
     "no profile table"},
    {"OtherProgramsEmptyDatabase",
     [](const fs::path& p) { RawDb(p).Exec("PRAGMA application_id = 42; VACUUM"); },
     "another program"},
    {"GarbageWithLogFiles",
     [](const fs::path& p) {
         WriteBytes(p, Garbage(8192));
         // Neither text is a valid log. They are here to prove that companion files travel with
         // the damaged file instead of being deleted or applied to the fresh profile.
         WriteBytes(p.string() + "-wal", "a log that belongs to the damaged file");
         WriteBytes(p.string() + "-journal", "and a journal");
     },
     "not a database"},
    {"DamagedHeaderWithRealLog",
     [](const fs::path& p) {
         // A real log whose last changes were never checkpointed into the main file.
         MakeProfile(p, 20);
         {
             RawDb raw(p);
             // Keeps the log in place when raw closes at the end of the block. Otherwise SQLite
             // would fold the insert into the main file and delete the log.
             sqlite3_db_config(raw.Get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
             raw.Exec("INSERT INTO prefs VALUES('Currency', 'int', 5)");
         }
         // Makes sure that the setup worked, as without a log this case would only repeat the
         // plain header damage.
         ASSERT_GT(fs::file_size(p.string() + "-wal"), 0u);
         std::string bytes = ReadBytes(p);
         // The first 16 bytes are SQLite's signature. The replacement is also 16 characters long,
         // so nothing behind it moves.
         bytes.replace(0, 16, "not sqlite here!");
         WriteBytes(p, bytes);
     },
     "not a database"},
    {"TruncatedWithRealLog",
     [](const fs::path& p) {
         MakeProfile(p, 400);
         {
             RawDb raw(p);
             sqlite3_db_config(raw.Get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
             // Keys compare as text, so key1, key15 and key150 are changed while key3 is not. That
             // puts several changed pages into the log.
             raw.Exec("UPDATE prefs SET value = 'changed' WHERE key < 'key2'");
         }
         ASSERT_GT(fs::file_size(p.string() + "-wal"), 0u);
         // The cut comes after the log was written. The log can supply only the pages it holds, so
         // the rest of the missing half stays missing.
         fs::resize_file(p, fs::file_size(p) / 2);
     },
     "malformed"},
};

// The last argument names each instance after its case instead of its index, so a single kind of
// damage can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(SqlitePrefsStore, DamagedFile, ::testing::ValuesIn(kDamageCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SqlitePrefsStore, ASecondDamagedFileNeverOverwritesTheFirstCopy) {
    TestDir dir;
    const fs::path path = dir / "p.db";
    WriteBytes(path, "first damage");
    auto first = SqlitePrefsStore::Open(path);
    ASSERT_TRUE(first.store);
    // The first store has to be closed before its file is overwritten, or the second damage would
    // land under an open connection.
    first.store.reset();
    WriteBytes(path, "second damage");  // within the same second: the same time stamp
    auto second = SqlitePrefsStore::Open(path);
    ASSERT_TRUE(second.store);
    // Checked first, because if both paths were equal the two reads below would look at the same
    // file.
    ASSERT_NE(first.movedAsidePath, second.movedAsidePath);
    EXPECT_EQ(ReadBytes(first.movedAsidePath), "first damage");
    EXPECT_EQ(ReadBytes(second.movedAsidePath), "second damage");
}

/// A profile whose last change is committed in its write-ahead log only.
void MakeProfileWithLoggedChange(const fs::path& path) {
    // The three keys land in the main file, and Currency stays in the log because the checkpoint
    // on close is switched off. Removing or emptying the main file afterwards therefore leaves a
    // log with a committed change and no database to apply it to.
    MakeProfile(path, 3);
    RawDb raw(path);
    sqlite3_db_config(raw.Get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    raw.Exec("INSERT INTO prefs VALUES('Currency', 'int', 5)");
}

TEST(SqlitePrefsStore, ALogLeftWithoutItsFileIsMovedAsideAndReportedUnlessItHoldsNothing) {
    const struct {
        const char* name;
        // Runs on a profile with a logged change and takes away the main file, its contents, or
        // the log's ability to be replayed.
        std::function<void(const fs::path&)> make;
        const char* state;  // how the report describes the file; null: nothing to move
    } cases[] = {
        {"file missing", [](const fs::path& p) { fs::remove(p); }, "missing"},
        {"file empty", [](const fs::path& p) { fs::resize_file(p, 0); }, "empty"},
        {"log never committed",
         [](const fs::path& p) {
             fs::remove(p);
             // A frame whose checksum fails ends the log before its commit: SQLite replays
             // nothing from it, so there is nothing to keep.
             std::string log = ReadBytes(p.string() + "-wal");
             // The offset is 156: a 32-byte log header, a 24-byte frame header, then byte 100 of
             // the first frame's page. An exclusive or with a nonzero value always changes the
             // byte, so the checksum over the page no longer fits.
             log[32 + 24 + 100] = static_cast<char>(log[32 + 24 + 100] ^ 0x55);
             WriteBytes(p.string() + "-wal", log);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const fs::path path = dir / "player.db";
        const std::string wal = path.string() + "-wal";
        MakeProfileWithLoggedChange(path);
        // A log of 32 bytes would be a bare header without any frame.
        ASSERT_GT(fs::file_size(wal), 32u);
        c.make(path);
        // Taken after make, which rewrites the log in the last case, and before the store can
        // touch it.
        const std::string logBytes = ReadBytes(wal);

        auto result = SqlitePrefsStore::Open(path);
        ASSERT_TRUE(result.store) << result.error;
        // The logged Currency must not leak into the fresh profile; it is kept in the moved log
        // instead.
        EXPECT_TRUE(result.store->Dump().empty());
        // A null state expects a silent open. Leaving the loop round here also matters because the
        // checks below build strings from c.state.
        if (!c.state) {
            EXPECT_EQ(result.error, "");
            EXPECT_EQ(result.movedAsidePath, "");
            continue;
        }
        EXPECT_TRUE(Contains(result.error, wal + " holds committed changes")) << result.error;
        EXPECT_TRUE(Contains(result.error, std::string("the file is ") + c.state)) << result.error;
        ASSERT_TRUE(result.movedAsidePath.starts_with(path.string() + ".damaged-"))
            << result.movedAsidePath;
        const std::string movedLog = result.movedAsidePath + "-wal";
        EXPECT_TRUE(Contains(result.error, "moved to ")) << result.error;
        EXPECT_TRUE(Contains(result.error, movedLog)) << result.error;
        EXPECT_EQ(ReadBytes(movedLog), logBytes);
        // The moved path is a base name for the set of files. An empty main file is moved there as
        // well, but a missing one leaves only the log with its suffix.
        EXPECT_EQ(fs::exists(result.movedAsidePath), std::string(c.state) == "empty");

        // The fresh profile keeps what is written and opens cleanly afterwards.
        ASSERT_TRUE(result.store->Set<int>("Currency", 7));
        result.store.reset();
        auto again = OpenClean(path);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->Get<int>("Currency"), 7);
    }
}

TEST(SqlitePrefsStore, MalformedEntriesAreReportedKeptAndReadAsMissing) {
    TestDir dir;
    const fs::path path = dir / "p.db";
    {
        // The healthy entry is written through the store, to show that the malformed rows added
        // next do not affect it.
        auto store = OpenClean(path);
        ASSERT_TRUE(store);
        store->Set<int>("Currency", 700);
    }
    // Raw SQL gets past the typed layer. The colour has 2 bytes, too few for four floats; double
    // is not a known type name; 7 is neither 0 nor 1; 1099511627776 is 2 to the 40th, beyond an
    // int; 3 bytes are not whole ints; and the string holds a number.
    RawDb(path).Exec(
        "INSERT INTO prefs VALUES('paint', 'color', x'0102'), ('mood', 'double', 1.5), "
        "('sound', 'bool', 7), ('huge', 'int', 1099511627776), ('odd', 'intarray', x'010203'), "
        "('text', 'string', 12)");
    auto result = SqlitePrefsStore::Open(path);
    ASSERT_TRUE(result.store);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.movedAsidePath, "") << "one bad entry must not cost the whole profile";
    // One warning for each malformed row, and none for the healthy Currency.
    ASSERT_EQ(result.warnings.size(), 6u);
    for (const char* key : {"'huge'", "'mood'", "'odd'", "'paint'", "'sound'", "'text'"}) {
        bool found = false;
        // Looks through all the warnings for each key, so the test does not depend on the order in
        // which they are given.
        for (const auto& w : result.warnings) found = found || Contains(w, key);
        EXPECT_TRUE(found) << key;
    }
    EXPECT_TRUE(Contains(result.warnings[0], path.string()));

    SqlitePrefsStore& store = *result.store;
    std::vector<std::string> errors;
    store.SetErrorHandler([&](const std::string& m) { errors.push_back(m); });
    EXPECT_EQ(store.Get<int>("Currency"), 700);
    // Each malformed key is read with an explicit fallback, and getting that value back shows that
    // no part of the bad data was used.
    EXPECT_EQ(store.Get<Color>("paint", Color::Black()), Color::Black());
    EXPECT_EQ(store.Get<bool>("sound", true), true);
    EXPECT_EQ(store.Get<int>("huge", -1), -1);
    EXPECT_EQ(store.Get<float>("mood", 2.0f), 2.0f);
    // Four and not six, because odd and text are never read here. The reports follow the order of
    // the reads: paint is first and mood is last.
    ASSERT_EQ(errors.size(), 4u) << "each fallback on a malformed value is reported";
    EXPECT_TRUE(Contains(errors[0], "'paint'")) << errors[0];
    EXPECT_TRUE(Contains(errors[0], path.string())) << errors[0];
    EXPECT_TRUE(Contains(errors[0], "reads as missing")) << errors[0];
    EXPECT_TRUE(Contains(errors[3], "unknown type 'double'")) << errors[3];
    // The entry reads as missing but still exists, so code that asks only whether the key is there
    // gets a different answer from code that reads it.
    EXPECT_TRUE(store.HasKey("mood"));
    bool dumped = false;
    for (const auto& e : store.Dump()) {
        // Dump keeps the stored type name and puts a marker in place of the value, so a malformed
        // entry stays visible.
        if (e.key == "odd") dumped = e.type == "intarray" && e.value.starts_with("<malformed");
    }
    EXPECT_TRUE(dumped);

    store.Set<Color>("paint", {0, 1, 0, 1});  // setting the key again repairs it
    EXPECT_EQ(store.Get<Color>("paint"), (Color{0, 1, 0, 1}));
}

// --- the file format ----------------------------------------------------------------------

// A profile as the earlier builds wrote it: one row (key, type name, value) per key, floats as
// the REAL of the float (NaN as its 4 bytes), colours and int arrays as little-endian blobs.
struct OldRow {
    // The first three fields are pasted into an INSERT statement, so sqlValue is an SQL literal
    // with its own quoting. The last field is what the typed layer must return for that row.
    const char* key;
    const char* type;
    const char* sqlValue;
    PrefsValue value;
};

// The blobs are little-endian: 0000803F is 0x3F800000, the float 1, and 0000003F is 0.5, while
// FFFFFFFF in the array is -1. Volume spells out 0.1f widened to a double. Doubled quotes in Nick
// stand for single ones.
const OldRow kOldRows[] = {
    {"Currency", "int", "10000", PrefsValue(std::in_place_type<int>, 10000)},
    {"Lowest", "int", "-2147483648", PrefsValue(std::in_place_type<int>, INT_MIN)},
    {"Volume", "float", "0.100000001490116119384765625",
     PrefsValue(std::in_place_type<float>, 0.1f)},
    {"Car3_FrontCamber", "float", "-2.5", PrefsValue(std::in_place_type<float>, -2.5f)},
    {"Nick", "string", "'Ay\u015fe ''the fast'''",
     PrefsValue(std::in_place_type<std::string>, "Ay\u015fe 'the fast'")},
    {"Empty", "string", "''", PrefsValue(std::in_place_type<std::string>, "")},
    {"Night", "bool", "1", PrefsValue(std::in_place_type<bool>, true)},
    {"Sound", "bool", "0", PrefsValue(std::in_place_type<bool>, false)},
    {"Paint", "color", "x'0000803F0000003F000000000000803F'",
     PrefsValue(std::in_place_type<Color>, Color{1, 0.5f, 0, 1})},
    {"Owned", "intarray", "x'01000000FFFFFFFF02000000'",
     PrefsValue(std::in_place_type<std::vector<int>>, std::vector<int>{1, -1, 2})},
    {"None", "intarray", "x''", PrefsValue(std::in_place_type<std::vector<int>>)},
};

TEST(SqlitePrefsStore, AProfileOfTheEarlierFormatReadsTheSameAndIsWrittenTheSame) {
    TestDir dir;
    const fs::path path = dir / "old.db";
    std::string rows;
    for (const OldRow& r : kOldRows) {
        rows += std::string(rows.empty() ? "" : ", ") + "('" + r.key + "', '" + r.type + "', " +
                r.sqlValue + ")";
    }
    // The schema and application id ("kxdr") exactly as the earlier builds made them.
    RawDb(path).Exec(
        "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value) "
        "WITHOUT ROWID; PRAGMA application_id = 1803052146; INSERT INTO prefs VALUES " +
        rows);
    // Opens its own raw connection on every call, so it shows the file and not a store's view of
    // it. typeof tells an integer 1 from a real 1.0, and quote renders blobs and text without
    // loss.
    const auto rawRows = [&] {
        std::vector<std::string> out;
        RawDb raw(path);
        for (const OldRow& r : kOldRows) {
            out.push_back(
                raw.Text("SELECT type || ' ' || typeof(value) || ' ' || quote(value) "
                         "FROM prefs WHERE key = '" +
                         std::string(r.key) + "'"));
        }
        return out;
    };
    const std::vector<std::string> before = rawRows();
    // Checks the probe itself, since two equally broken snapshots would compare as equal at the
    // end.
    ASSERT_EQ(before[0], "int integer 10000");

    {
        auto opened = SqlitePrefsStore::Open(path);
        ASSERT_TRUE(opened.store) << opened.error;
        EXPECT_EQ(opened.error, "");
        EXPECT_EQ(opened.warnings, std::vector<std::string>{});
        SqlitePrefsStore& store = *opened.store;
        std::vector<std::string> errors;
        store.SetErrorHandler([&](const std::string& m) { errors.push_back(m); });
        for (const OldRow& r : kOldRows) {
            // The variant alternative held by the row selects the type to read, so the table needs
            // no switch over type names.
            std::visit(
                [&](const auto& want) {
                    using T = std::decay_t<decltype(want)>;
                    EXPECT_EQ(store.Get<T>(r.key), want) << r.key;
                    EXPECT_EQ(store.Find<T>(r.key), want) << r.key;
                },
                r.value);
        }
        // A typed key carries its name and default together, and must reach the same row as the
        // plain string.
        constexpr PrefKey<int> kCurrency{"Currency", 0};
        EXPECT_EQ(store.Get(kCurrency), 10000);
        EXPECT_EQ(store.Dump().size(), std::size(kOldRows));
        EXPECT_EQ(errors, std::vector<std::string>{});

        // Writing every value again through the typed layer leaves the very same rows.
        for (const OldRow& r : kOldRows) {
            // The lambda parameter is a const reference, and std::decay_t strips that to name the
            // plain type that Set is called with.
            std::visit([&](const auto& v) { store.Set<std::decay_t<decltype(v)>>(r.key, v); },
                       r.value);
        }
        EXPECT_EQ(errors, std::vector<std::string>{});
    }
    // The block above has closed the store. Type name, storage class and literal must all match,
    // so a bool rewritten as text or a float as a blob would be caught.
    EXPECT_EQ(rawRows(), before);

    // A NaN is kept as its bits, which a REAL cannot hold.
    RawDb(path).Exec("INSERT INTO prefs VALUES('Odd', 'float', x'0100C07F')");
    auto again = OpenClean(path);
    ASSERT_TRUE(again);
    // The bytes 01 00 C0 7F are 0x7FC00001 in little-endian order, a NaN with its lowest bit set.
    // A NaN never equals itself, so the bits are compared instead of the floats.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(again->Get<float>("Odd")), 0x7fc00001u);
}

// --- opening ----------------------------------------------------------------------------------

TEST(SqlitePrefsStore, OpenCreatesMissingFolders) {
    TestDir dir;
    // Three levels are missing at once, so creating only the direct parent would not be enough.
    const fs::path path = dir / "a" / "b" / "c" / "player.db";
    auto store = OpenClean(path);
    ASSERT_TRUE(store);
    store->Set<bool>("made", true);
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(store->Path(), path);
}

TEST(SqlitePrefsStore, UnusablePathsAreReportedAndLeftAlone) {
    TestDir dir;
    const fs::path folder = dir / "is_a_folder.db";
    // The folder is not empty, so the check below notices if it was moved, replaced or cleared to
    // make room for a profile.
    fs::create_directories(folder / "inside");
    auto onFolder = SqlitePrefsStore::Open(folder);
    EXPECT_FALSE(onFolder.store);
    EXPECT_TRUE(Contains(onFolder.error, folder.string())) << onFolder.error;
    EXPECT_EQ(onFolder.movedAsidePath, "");
    EXPECT_TRUE(fs::is_directory(folder / "inside"));

    const fs::path file = dir / "plain_file";
    WriteBytes(file, "not a folder");
    // The parent of this path is a regular file, so no folder can be created there, and the file
    // must not be moved aside to make one possible.
    auto underFile = SqlitePrefsStore::Open(file / "player.db");
    EXPECT_FALSE(underFile.store);
    EXPECT_TRUE(Contains(underFile.error, file.string())) << underFile.error;
    EXPECT_EQ(ReadBytes(file), "not a folder");

    // SQLite itself accepts an empty name and opens a temporary database that vanishes on close.
    // The store has to refuse it, or preferences would seem to be saved and then be lost.
    auto empty = SqlitePrefsStore::Open("");
    EXPECT_FALSE(empty.store);
    EXPECT_NE(empty.error, "");
}

TEST(SqlitePrefsStore, AReadOnlyFileIsReportedAndLeftAlone) {
    TestDir dir;
    const fs::path path = dir / "p.db";
    MakeProfile(path, 3);
    // Done after MakeProfile has closed its store, which needed to write to the file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string bytes = ReadBytes(path);
    // The attempt runs in a child because giving up root cannot be undone, and the parent goes on
    // to check the file.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // The group is changed before the user, as a process that is no longer root may not change its
    // group.
    if (child == 0) {
        // Permissions do not bind root, so root tries as the unprivileged user "nobody".
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        auto result = SqlitePrefsStore::Open(path);
        if (result.store) _exit(11);
        if (!Contains(result.error, "read-only") || !Contains(result.error, path.string())) {
            _exit(12);
        }
        // A file that can only be read is not damaged, so moving it aside would cost the user a
        // healthy profile.
        _exit(result.movedAsidePath.empty() ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Some sandboxes run root without the right to become another user: nothing to check there.
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "root cannot drop to an unprivileged user here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop root, 11: opened, 12: wrong message, "
                                         "13: moved aside";
    EXPECT_EQ(ReadBytes(path), bytes);
}

TEST(SqlitePrefsStore, DefaultProfilePathFollowsTheDataHomeConvention) {
    using Env = std::map<std::string, std::string>;
    // An absolute XDG_DATA_HOME wins. If it is unset, empty or relative, HOME with .local/share is
    // used, and HOME must be absolute too. The name has to be a single file name, so an empty
    // name, dots alone and slashes are errors, while letters beyond ASCII are fine.
    const struct {
        Env env;
        const char* name;
        const char* path;  // empty when an error is expected
    } cases[] = {
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/p"}}, "main", "/data/kxdrive/main.db"},
        {{{"HOME", "/home/p"}}, "main", "/home/p/.local/share/kxdrive/main.db"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/p"}}, "g2", "/home/p/.local/share/kxdrive/g2.db"},
        {{{"XDG_DATA_HOME", "rel/dir"}, {"HOME", "/home/p"}},
         "a",
         "/home/p/.local/share/kxdrive/a.db"},
        {{{"XDG_DATA_HOME", "/x"}}, "\u00f6yuncu", "/x/kxdrive/\u00f6yuncu.db"},
        {{}, "main", ""},
        {{{"HOME", "relative"}}, "main", ""},
        {{{"HOME", "/h"}}, "", ""},
        {{{"HOME", "/h"}}, ".", ""},
        {{{"HOME", "/h"}}, "..", ""},
        {{{"HOME", "/h"}}, "../escape", ""},
        {{{"HOME", "/h"}}, "a/b", ""},
    };
    for (const auto& c : cases) {
        // Stands in for the process environment, so the test neither reads nor changes the real
        // one. An unset variable gives nullopt, which keeps it distinct from one set to an empty
        // string.
        const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        const auto got = SqlitePrefsStore::DefaultProfilePath(c.name, lookup);
        EXPECT_EQ(got.path.string(), c.path) << c.name;
        // Exactly one of path and error may be filled: an expected path demands an empty error,
        // and an empty expected path demands a message.
        EXPECT_EQ(got.error.empty(), *c.path != '\0') << c.name << ": " << got.error;
    }
    // The length 3 is given explicitly, because a view made from the literal alone would end at
    // the NUL and be the valid name a.
    const auto nul = SqlitePrefsStore::DefaultProfilePath(
        std::string_view("a\0b", 3), [](const std::string&) { return std::string("/h"); });
    EXPECT_NE(nul.error, "") << "a NUL would cut the file name short";
}

}  // namespace
}  // namespace kx
