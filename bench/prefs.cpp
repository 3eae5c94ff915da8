// Cost of a durable profile write against the bare SQLite statement it is built on.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/prefs/SqlitePrefsStore.h"

namespace {

namespace fs = std::filesystem;

// Rewrites of existing keys, the common case: coins, options and garage picks change in place.
constexpr int kKeys = 64;

// A scratch directory that lasts as long as one benchmark call. Declare it before the database
// that lives in it: locals are destroyed in reverse, so the database closes before its files are
// deleted.
class BenchDir {
public:
    explicit BenchDir(const std::string& name)
        : path_(fs::temp_directory_path() /
                ("kx_bench_prefs_" + std::to_string(::getpid()) + "_" + name)) {
        // A process id can come round again, so a directory left by an earlier run is cleared
        // first. Otherwise the database would open with old rows in it.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~BenchDir() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the process.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Two copies would share one path, and the first to go would delete the directory under the
    // other.
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// The names Key0 to Key63 are built ahead of the timed loops, so string building is not part of
// the result.
std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i) {
        std::string key = "Key";
        key += std::to_string(i);
        keys.push_back(key);
    }
    return keys;
}

void BM_StoreSetInt(benchmark::State& state) {
    BenchDir dir("store");
    auto result = kx::SqlitePrefsStore::Open(dir.Path() / "profile.db");
    if (!result.store) {
        state.SkipWithError(result.error.c_str());
        return;
    }
    kx::SqlitePrefsStore& store = *result.store;
    bool failed = false;
    // The handler only records the failure, and the benchmark is marked as failed after the loop.
    store.SetErrorHandler([&](const std::string&) { failed = true; });
    const std::vector<std::string> keys = Keys();
    // Seeds all 64 rows, so each timed Set replaces an existing one.
    for (const auto& key : keys) store.Set<int>(key, 0);
    int i = 0;
    for (auto _ : state) {
        // The keys take turns and the value keeps rising: at i = 65, Key1 goes from 1 to 65.
        store.Set<int>(keys[i % kKeys], i);
        ++i;
    }
    if (failed) state.SkipWithError("a write failed");
}
// Wall-clock time is used because CPU time would leave out waiting for the disk.
BENCHMARK(BM_StoreSetInt)->UseRealTime();

void BM_StoreGetInt(benchmark::State& state) {
    BenchDir dir("get");
    auto result = kx::SqlitePrefsStore::Open(dir.Path() / "profile.db");
    if (!result.store) {
        state.SkipWithError(result.error.c_str());
        return;
    }
    const std::vector<std::string> keys = Keys();
    for (const auto& key : keys) result.store->Set<int>(key, 7);
    int i = 0;
    for (auto _ : state) {
        // Keeps the compiler from dropping a read whose result is not used.
        benchmark::DoNotOptimize(result.store->Get<int>(keys[i % kKeys]));
        ++i;
    }
}
BENCHMARK(BM_StoreGetInt)->UseRealTime();

/// A read of a key stored with another type, after its one report: what a stale key costs a
/// caller that reads it every frame.
void BM_StoreGetIntOfAString(benchmark::State& state) {
    BenchDir dir("mismatch");
    auto result = kx::SqlitePrefsStore::Open(dir.Path() / "profile.db");
    if (!result.store) {
        state.SkipWithError(result.error.c_str());
        return;
    }
    int reports = 0;
    result.store->SetErrorHandler([&](const std::string&) { ++reports; });
    const std::vector<std::string> keys = Keys();
    for (const auto& key : keys) result.store->Set<std::string>(key, "seven");
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(result.store->Get<int>(keys[i % kKeys], 7));
        ++i;
    }
    // One report per key gives at most 64. A run with fewer iterations has not reached all the
    // keys and gives fewer, so the test is for more than 64, not for an exact count.
    if (reports > kKeys) state.SkipWithError("a mismatch was reported more than once");
}
BENCHMARK(BM_StoreGetIntOfAString)->UseRealTime();

/// The baseline: one prepared INSERT OR REPLACE per write, same journal settings, no wrapper.
/// The first table is the plain textbook one; the second has the store's own layout, so the
/// difference to it is what the wrapper costs.
void BareInsertOrReplace(benchmark::State& state, const char* name, const char* schema,
                         const char* insert) {
    BenchDir dir(name);
    sqlite3* db = nullptr;
    const std::string path = (dir.Path() / "bare.db").string();
    sqlite3_stmt* stmt = nullptr;
    const std::string setup =
        std::string("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;") + schema;
    // The chain stops at the first failure, as each call needs the one before it. The error text
    // belongs to the connection, so it is passed on before the close, and a handle from a failed
    // open still has to be closed.
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, insert, -1, &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_timeout(db, 5000);
    // The parameter count tells the two layouts apart: three for key, type and value, two for key
    // and value.
    const bool typed = sqlite3_bind_parameter_count(stmt) == 3;
    const std::vector<std::string> keys = Keys();
    bool failed = false;
    const auto write = [&](const std::string& key, int value) {
        // SQLITE_STATIC means SQLite keeps the pointer without copying, so the strings in keys
        // must outlive the statement's use of them.
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (typed) sqlite3_bind_text(stmt, 2, "int", 3, SQLITE_STATIC);
        sqlite3_bind_int(stmt, typed ? 3 : 2, value);
        // After the first failure the short circuit skips sqlite3_step, so later writes do
        // nothing.
        failed = failed || sqlite3_step(stmt) != SQLITE_DONE;
        // The statement must be reset before its parameters can be bound again for the next write.
        sqlite3_reset(stmt);
    };
    for (const auto& key : keys) write(key, 0);
    int i = 0;
    for (auto _ : state) {
        write(keys[i % kKeys], i);
        ++i;
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (failed) state.SkipWithError("a write failed");
}

void BM_BareSqliteInsertOrReplace(benchmark::State& state) {
    // A TEXT primary key on an ordinary table has its own index beside the rows, so a replace
    // updates two B-trees. WITHOUT ROWID, below, keeps the row in the key's tree.
    BareInsertOrReplace(state, "bare", "CREATE TABLE kv(key TEXT PRIMARY KEY, value)",
                        "INSERT OR REPLACE INTO kv(key, value) VALUES(?1, ?2)");
}
BENCHMARK(BM_BareSqliteInsertOrReplace)->UseRealTime();

void BM_BareSqliteInsertOrReplaceStoreLayout(benchmark::State& state) {
    BareInsertOrReplace(state, "bare_layout",
                        "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, "
                        "value) WITHOUT ROWID",
                        "INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, ?2, ?3)");
}
BENCHMARK(BM_BareSqliteInsertOrReplaceStoreLayout)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
