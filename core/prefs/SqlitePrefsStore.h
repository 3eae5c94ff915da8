#pragma once
// The player's profile on disk: one SQLite file per profile, every write durable on return.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/prefs/PrefsStore.h"
#include "core/prefs/PrefsValue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kx {

/// PrefsStore on one SQLite file in WAL mode with synchronous=NORMAL: each write or delete is one
/// autocommit statement, so it survives a crash of the process once it returns ok (not a power
/// cut).
/// A row is (key, type name, value); see BindValue in the .cpp for how each type is encoded. A row
/// that does not decode is kept, reads as missing and is reported on each read.
/// Not thread-safe: one thread uses a store at a time. Several stores may share one file.
class SqlitePrefsStore final : public PrefsStore {
public:
    struct Options {
        /// How long a statement waits for another connection's lock before it fails, in ms;
        /// opening the file waits as long for another process creating or opening it.
        int busyTimeoutMs = 5000;
    };

    struct OpenResult {
        /// The store; null only when no profile could be opened at that path at all.
        std::unique_ptr<SqlitePrefsStore> store;
        /// What went wrong and where; empty when the file opened cleanly.
        std::string error;
        /// Where a damaged file, or a journal left without its profile, was moved: that name
        /// with the moved journal files ("-wal", "-shm", "-journal") beside it. A fresh profile is
        /// then in its place. Empty if nothing was moved.
        std::string movedAsidePath;
        /// Entries that are kept in the file but cannot be decoded (they read as missing).
        std::vector<std::string> warnings;
    };

    /// Opens the profile at path, creating it and its folders when missing. A file that is not a
    /// usable profile (not a database, corrupted, foreign schema) is moved to
    /// "<path>.damaged-<UTC time>" together with its -wal/-shm/-journal files, never overwritten,
    /// and a fresh profile is started; error and movedAsidePath then say so. A write-ahead log
    /// that holds committed changes while the file itself is missing or empty is moved aside the
    /// same way (SQLite would discard it). Another process opening or creating the same file at
    /// the same time is waited for, up to the busy timeout.
    static OpenResult Open(const std::filesystem::path& path, const Options& options);
    static OpenResult Open(const std::filesystem::path& path) { return Open(path, Options{}); }

    /// Looks up an environment variable; nothing when it is unset.
    using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
    struct ProfilePath {
        std::filesystem::path path;  // empty on error
        std::string error;
    };
    /// "$XDG_DATA_HOME/kxdrive/<name>.db", else "$HOME/.local/share/kxdrive/<name>.db".
    /// Relative or empty variables are ignored; the name must be a plain file name.
    static ProfilePath DefaultProfilePath(std::string_view profileName, const EnvLookup& env);
    /// The EnvLookup of this process (getenv).
    static std::optional<std::string> ProcessEnvironment(const std::string& name);

    const std::filesystem::path& Path() const { return path_; }

    ~SqlitePrefsStore() override;
    SqlitePrefsStore(const SqlitePrefsStore&) = delete;
    SqlitePrefsStore& operator=(const SqlitePrefsStore&) = delete;

private:
    struct DbCloser {
        void operator()(sqlite3* db) const;
    };
    struct StmtFinalizer {
        void operator()(sqlite3_stmt* stmt) const;
    };
    using Db = std::unique_ptr<sqlite3, DbCloser>;
    using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;
    struct Attempt;

    SqlitePrefsStore(std::filesystem::path path, Db db);
    static Attempt TryOpen(const std::filesystem::path& path, const Options& options);
    /// TryOpen again while another connection holds the lock it needs, up to the busy timeout.
    static Attempt OpenWaiting(const std::filesystem::path& path, const Options& options);
    bool Prepare(std::string& error);

    // A failed read goes to the error handler with path, key and cause; a failed write or
    // delete returns them (and the typed layer reports it).
    std::optional<PrefsValue> ReadValue(std::string_view key) const override;
    Status WriteValue(std::string_view key, const PrefsValue& value) override;
    bool ContainsKey(std::string_view key) const override;
    Status EraseKey(std::string_view key) override;
    Status EraseAll() override;
    std::vector<Entry> ListEntries() const override;

    /// Runs a delete; with a key, for that key only.
    Status Execute(sqlite3_stmt* stmt, std::optional<std::string_view> key);
    /// Reports a problem of this profile, naming its path.
    void ReportProblem(const std::string& problem) const;
    /// The connection's last error as the cause of failing to do what, naming the path.
    std::string Failure(std::string_view what) const;
    /// Reports that failure.
    void ReportFailure(std::string_view what) const;

    std::filesystem::path path_;
    // Statements go before the connection closes: declared after it.
    Db db_;
    Stmt select_, upsert_, exists_, delete_, deleteAll_, dump_;
};

}  // namespace kx
