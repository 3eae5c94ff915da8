/*
 * Keeps a profile in one SQLite file with write-ahead logging, and moves a file it judges damaged
 * aside instead of overwriting it. Open calls TryOpen through OpenWaiting, which repeats it while
 * another connection holds a lock; after damage, MoveAside renames the files and a second round
 * starts a new profile. TryOpen checks the raw files, then inspects the database, before it
 * switches the journal mode or creates the table. The opened store reuses its prepared statements,
 * and ResetOnExit makes each idle again after a call. BindValue and DecodeValue are the two halves
 * of the stored format.
 */
#include "core/prefs/SqlitePrefsStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>
#include <utility>

namespace kx {
namespace fs = std::filesystem;

namespace {

// Marks a file as ours, so a database of another program is never taken for an empty profile.
constexpr int kApplicationId = 0x6B786472;  // "kxdr"

// The value column has no declared type, so SQLite keeps each value exactly as bound.
std::string CreateSchemaSql() {
    // IMMEDIATE takes the write lock up front, and IF NOT EXISTS lets this succeed when another
    // process created the table after Inspect looked. The application id is set in the same
    // transaction, so the table and the mark appear together or not at all.
    return "BEGIN IMMEDIATE;"
           "CREATE TABLE IF NOT EXISTS prefs("
           "  key TEXT PRIMARY KEY NOT NULL,"
           "  type TEXT NOT NULL,"
           "  value"
           ") WITHOUT ROWID;"
           "PRAGMA application_id = " +
           std::to_string(kApplicationId) + ";COMMIT;";
}

// For messages only: quotes inside the text are not escaped, so the result must not go into SQL.
std::string Quoted(std::string_view text) {
    std::string out = "'";
    out += text;
    out += "'";
    return out;
}

std::string ShortestText(double d) {
    std::array<char, 32> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), d);
    return std::string(buffer.data(), ec == std::errc{} ? end : buffer.data());
}

bool IsDamage(int rc) {
    // An extended code keeps its primary code in the low byte: SQLITE_CORRUPT_INDEX is 779, and
    // 779 & 0xff is 11, SQLITE_CORRUPT. TryOpen turns extended codes on, so comparing rc itself
    // would miss such cases.
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

/// Another connection holds a lock this one needs: waiting may help.
bool IsBusy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

/// Resets a statement when the call that used it returns, so no read transaction stays open
/// (an open one would hold back every checkpoint and let the WAL grow).
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~ResetOnExit() {
        // Reset returns the error of the last step again; the caller has already handled that one,
        // so it is ignored here.
        sqlite3_reset(stmt_);
        // A reset keeps the bindings, and these point into the caller's memory because they are
        // bound as SQLITE_STATIC. They are dropped before that memory goes away.
        sqlite3_clear_bindings(stmt_);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* stmt_;
};

// SQLITE_STATIC means SQLite makes no copy: the text must stay alive until the statement is reset
// and its bindings are cleared.
int BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
    // A null pointer would bind SQL NULL; an empty view may carry one.
    return sqlite3_bind_text64(stmt, index, text.data() ? text.data() : "", text.size(),
                               SQLITE_STATIC, SQLITE_UTF8);
}

// The text is fetched before its byte count because fetching may convert the value and change its
// length. A NULL column gives an empty view. The view points into the statement and ends with its
// next step or reset, so callers copy what they keep.
std::string_view ColumnText(sqlite3_stmt* stmt, int col) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)))
                : std::string_view();
}

// Appends the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
// GetU32 is the inverse.
void PutU32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xff));
    }
}

std::uint32_t GetU32(const unsigned char* p) {
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// For the fields of a write-ahead log, which SQLite stores high byte first: 00 00 10 00 is 4096.
std::uint32_t GetBE32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

std::uint32_t FloatBits(float f) { return std::bit_cast<std::uint32_t>(f); }
float BitsFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }

/// Encodes a value into the value column. Floats go in as the REAL of the float (exact); NaN
/// cannot be a REAL in SQLite (it becomes NULL), so it is kept as its 4 bytes. Colours are 16
/// bytes and int arrays 4 bytes per element, little-endian.
int BindValue(sqlite3_stmt* stmt, int index, const PrefsValue& value, std::string& buffer) {
    // Cases that return bind the value directly; those that break have filled the buffer and share
    // the blob bind below. The buffer must be empty on entry, since PutU32 only appends, and must
    // outlive the step, since the blob is bound without a copy.
    switch (TypeOf(value)) {
        case PrefsType::Int:
            return sqlite3_bind_int(stmt, index, std::get<int>(value));
        case PrefsType::Float: {
            const float f = std::get<float>(value);
            if (!std::isnan(f)) return sqlite3_bind_double(stmt, index, static_cast<double>(f));
            PutU32(buffer, FloatBits(f));
            break;
        }
        case PrefsType::String:
            return BindText(stmt, index, std::get<std::string>(value));
        case PrefsType::Bool:
            return sqlite3_bind_int(stmt, index, std::get<bool>(value) ? 1 : 0);
        case PrefsType::Color: {
            const Color& c = std::get<Color>(value);
            // Channels go in as raw bits, so a NaN channel survives too. The order r, g, b, a is
            // the one DecodeValue expects; 1.0f is stored as 00 00 80 3f.
            for (float channel : {c.r, c.g, c.b, c.a}) PutU32(buffer, FloatBits(channel));
            break;
        }
        case PrefsType::IntArray:
            for (int v : std::get<std::vector<int>>(value))
                PutU32(buffer, static_cast<std::uint32_t>(v));
            break;
    }
    // Never a null pointer: that would store NULL instead of an empty array.
    return sqlite3_bind_blob64(stmt, index, buffer.data(), buffer.size(), SQLITE_STATIC);
}

/// Decodes the value column as the given type; on a value that does not fit the type, says why.
std::optional<PrefsValue> DecodeValue(sqlite3_stmt* stmt, int col, PrefsType type,
                                      std::string& problem) {
    // The storage class is checked before a value is fetched, because SQLite converts silently:
    // the text 'abc' fetched as an integer would give 0 instead of an error.
    const int storage = sqlite3_column_type(stmt, col);
    const auto blob = [&]() {
        return static_cast<const unsigned char*>(sqlite3_column_blob(stmt, col));
    };
    const auto size = [&]() { return static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)); };
    switch (type) {
        case PrefsType::Int:
            if (storage == SQLITE_INTEGER) {
                const sqlite3_int64 v = sqlite3_column_int64(stmt, col);
                // SQLite integers have 64 bits. A stored 3000000000 is refused here rather than
                // cut down to some other int.
                if (v >= INT32_MIN && v <= INT32_MAX) {
                    return PrefsValue(std::in_place_type<int>, static_cast<int>(v));
                }
                problem = "integer " + std::to_string(v) + " is out of the 32-bit range";
                return std::nullopt;
            }
            break;
        case PrefsType::Float:
            if (storage == SQLITE_FLOAT) {
                const double d = sqlite3_column_double(stmt, col);
                const float f = static_cast<float>(d);
                // Accepts only a real that survives the trip through float. The 0.1f that
                // BindValue widened passes, but a 0.1 written as a double by another tool does
                // not, because narrowing changes it.
                if (static_cast<double>(f) == d || std::isinf(d)) {
                    return PrefsValue(std::in_place_type<float>, f);
                }
                problem = "real " + ShortestText(d) + " is not a single-precision value";
                return std::nullopt;
            }
            // The 4-byte form BindValue uses for NaN; its exact bits come back.
            if (storage == SQLITE_BLOB && size() == 4) {
                return PrefsValue(std::in_place_type<float>, BitsFloat(GetU32(blob())));
            }
            break;
        case PrefsType::String:
            if (storage == SQLITE_TEXT) {
                return PrefsValue(std::in_place_type<std::string>, ColumnText(stmt, col));
            }
            break;
        case PrefsType::Bool:
            if (storage == SQLITE_INTEGER) {
                const sqlite3_int64 v = sqlite3_column_int64(stmt, col);
                // Other integers are refused rather than read as true, so a wrong row shows up as
                // a problem.
                if (v == 0 || v == 1) return PrefsValue(std::in_place_type<bool>, v == 1);
                problem = "integer " + std::to_string(v) + " is neither 0 nor 1";
                return std::nullopt;
            }
            break;
        case PrefsType::Color:
            if (storage == SQLITE_BLOB && size() == 16) {
                const unsigned char* p = blob();
                return PrefsValue(std::in_place_type<Color>,
                                  Color{BitsFloat(GetU32(p)), BitsFloat(GetU32(p + 4)),
                                        BitsFloat(GetU32(p + 8)), BitsFloat(GetU32(p + 12))});
            }
            break;
        case PrefsType::IntArray:
            // Zero bytes are a valid empty array. SQLite may give a null pointer for an empty
            // blob, but the loop then never touches it.
            if (storage == SQLITE_BLOB && size() % 4 == 0) {
                std::vector<int> values(size() / 4);
                const unsigned char* p = blob();
                for (std::size_t i = 0; i < values.size(); ++i) {
                    values[i] = static_cast<int>(GetU32(p + 4 * i));
                }
                return PrefsValue(std::in_place_type<std::vector<int>>, std::move(values));
            }
            break;
    }
    // Indexed by SQLite's storage codes, which run from 1 to 5 in this order; slot 0 is a filler.
    // A 12-byte blob under a color key gives "a blob of 12 bytes is not a valid color".
    static constexpr std::array<const char*, 6> kStorage = {"",     "an integer", "a real",
                                                            "text", "a blob",     "NULL"};
    problem = std::string(storage >= 1 && storage <= 5 ? kStorage[storage] : "an unknown value");
    if (storage == SQLITE_BLOB) problem += " of " + std::to_string(size()) + " bytes";
    problem += " is not a valid " + std::string(PrefsTypeName(type));
    return std::nullopt;
}

/// Runs one statement and collects the first column of every row; returns the final code.
int QueryColumn(sqlite3* db, const char* sql, std::vector<std::string>& rows) {
    // Success is SQLITE_DONE, not SQLITE_OK, so callers compare with that. Rows read before a
    // failure stay in the vector. Finalizing before the return also ends the read, so the next
    // statement does not run into this one.
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) rows.emplace_back(ColumnText(raw, 0));
    sqlite3_finalize(raw);
    return rc;
}

// Text past the limit is replaced by a mark: four parts a, b, c, d with limit 3 and "; " give "a;
// b; c; ...".
std::string Join(const std::vector<std::string>& parts, std::size_t limit,
                 std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size() && i < limit; ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    if (parts.size() > limit) (out += separator) += "...";
    return out;
}

/// SQLite replays or discards a journal before it reads the main file, so a file that is not a
/// database at all is caught here, before SQLite opens it and its journal would be lost.
std::optional<std::string> HeaderProblem(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;  // missing: a new profile
    std::ifstream in(path, std::ios::binary);
    // 100 bytes is the size of the header at the start of every SQLite database, so a file with 1
    // to 99 bytes cannot be one.
    std::array<char, 100> header{};
    in.read(header.data(), header.size());
    const auto got = in.gcount();
    // A file that cannot be opened for reading also ends up here with 0 bytes; the SQLite open
    // that follows then reports the real reason.
    if (got == 0) return std::nullopt;  // an empty file is an empty database
    if (got < static_cast<std::streamsize>(header.size())) {
        return "file is not a database (only " + std::to_string(got) + " bytes)";
    }
    // Comparing 16 bytes includes the literal's closing NUL, which is part of the signature.
    if (std::memcmp(header.data(), "SQLite format 3", 16) != 0) {
        return std::string("file is not a database (unknown header)");
    }
    return std::nullopt;
}

/// The running checksum of a write-ahead log over `size` bytes (a multiple of 8), as SQLite
/// computes it: pairs of 32-bit words in the byte order the log's magic number names.
void WalChecksum(bool bigEndian, const unsigned char* data, std::size_t size,
                 std::array<std::uint32_t, 2>& sum) {
    // Each half feeds the other, so the order of the two additions matters. The sum is passed in
    // and updated, which lets a caller continue it over several blocks.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint32_t x0 = bigEndian ? GetBE32(data + i) : GetU32(data + i);
        const std::uint32_t x1 = bigEndian ? GetBE32(data + i + 4) : GetU32(data + i + 4);
        sum[0] += x0 + sum[1];
        sum[1] += x1 + sum[0];
    }
}

/// Whether a write-ahead log holds a transaction SQLite would replay: a frame that ends a commit,
/// reached through frames whose salts match the header and whose checksums hold. A missing log,
/// a bare header or frames that never committed hold nothing.
bool WalHoldsCommits(const fs::path& wal) {
    std::ifstream in(wal, std::ios::binary);
    std::array<unsigned char, 32> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return false;
    const std::uint32_t magic = GetBE32(header.data());
    const std::uint32_t pageSize = GetBE32(header.data() + 8);
    // The magic number comes in two forms that differ in the lowest bit, which is masked off here
    // and read as the checksum's byte order below. A page size must be a power of two: 4096 & 4095
    // is 0, while 1000 & 999 is not. The range also limits the page buffer to 65536 bytes.
    if ((magic & ~1u) != 0x377f0682u || pageSize < 512 || pageSize > 65536 ||
        (pageSize & (pageSize - 1)) != 0) {
        return false;
    }
    const bool bigEndian = (magic & 1) != 0;
    std::array<std::uint32_t, 2> sum{};
    // The header's checksum covers its first 24 bytes and is stored in the last 8. The sum is not
    // cleared afterwards: the frames continue from it, so one bad frame invalidates all that
    // follow.
    WalChecksum(bigEndian, header.data(), 24, sum);
    if (sum[0] != GetBE32(header.data() + 24) || sum[1] != GetBE32(header.data() + 28)) {
        return false;
    }
    std::array<unsigned char, 24> frame{};
    std::vector<unsigned char> page(pageSize);
    while (in.read(reinterpret_cast<char*>(frame.data()), frame.size()) &&
           in.read(reinterpret_cast<char*>(page.data()), pageSize)) {
        // Salts sit at bytes 16 to 23 of the header and 8 to 15 of a frame. When SQLite restarts a
        // log it changes them, so a mismatch marks leftovers of an earlier round, and no commit
        // was found before them.
        if (std::memcmp(frame.data() + 8, header.data() + 16, 8) != 0) return false;
        if (GetBE32(frame.data()) == 0) return false;  // no page 0
        // Only the first 8 bytes of the frame header are summed, then the page; the salts and the
        // stored checksum are left out.
        WalChecksum(bigEndian, frame.data(), 8, sum);
        WalChecksum(bigEndian, page.data(), page.size(), sum);
        if (sum[0] != GetBE32(frame.data() + 16) || sum[1] != GetBE32(frame.data() + 20)) {
            return false;
        }
        if (GetBE32(frame.data() + 4) != 0) return true;  // the database size after a commit
    }
    // Reached at the end of the file or at a frame cut short, with no commit seen on the way.
    return false;
}

/// A write-ahead log with committed changes beside a missing or empty profile file, which SQLite
/// would delete unread. The log is looked at first: SQLite writes the file's header before the
/// log exists, so a file that another process is creating right now is never taken for one.
std::optional<std::string> OrphanedLogProblem(const fs::path& path) {
    const fs::path wal = path.string() + "-wal";
    if (!WalHoldsCommits(wal)) return std::nullopt;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    const bool missing = status.type() == fs::file_type::not_found;
    // A profile file with content is left to the later checks, since SQLite can replay the log
    // into it. The link itself is examined, not its target, so a symbolic link counts as neither
    // missing nor empty.
    if (!missing && (!fs::is_regular_file(status) || fs::file_size(path, ec) != 0 || ec)) {
        return std::nullopt;
    }
    return "its write-ahead log " + wal.string() + " holds committed changes but the file is " +
           (missing ? "missing" : "empty");
}

// The kind decides what TryOpen does next: Fresh gets a table, Usable is opened as it is, Damaged
// is moved aside by Open, and Failed leaves the file where it is because the error says nothing
// certain about its content.
struct Verdict {
    enum Kind { Fresh, Usable, Damaged, Failed } kind;
    std::string reason;
    int rc = SQLITE_OK;  // of a failure
};

/// Decides whether an opened file is an empty database, a usable profile, or something that must
/// be moved aside. Only reads, so a damaged file is left as it was found.
Verdict Inspect(sqlite3* db) {
    // The message belongs to the connection's latest call, so this must run before another
    // statement does.
    const auto failure = [&](int rc) {
        return Verdict{IsDamage(rc) ? Verdict::Damaged : Verdict::Failed, sqlite3_errmsg(db), rc};
    };
    std::vector<std::string> rows;
    if (int rc = QueryColumn(db, "PRAGMA quick_check", rows); rc != SQLITE_DONE) return failure(rc);
    // A sound database gives the single row "ok"; otherwise each row describes a problem, and the
    // first three go into the report.
    if (rows.empty() || rows.front() != "ok") {
        std::string found = Join(rows, 3, "; ");
        for (char& c : found) {
            if (c == '\n') c = ' ';  // one report line per problem
        }
        return {Verdict::Damaged, "integrity check failed: " + found};
    }
    rows.clear();
    if (int rc = QueryColumn(db, "PRAGMA application_id", rows); rc != SQLITE_DONE) {
        return failure(rc);
    }
    // Zero is what a database has when no program set an id. It is let through, and the table
    // checks below then decide.
    const long appId = rows.empty() ? 0 : std::strtol(rows.front().c_str(), nullptr, 10);
    if (appId != 0 && appId != kApplicationId) {
        return {Verdict::Damaged,
                "it belongs to another program (application id " + std::to_string(appId) + ")"};
    }
    std::vector<std::string> tables;
    // The underscore is escaped because LIKE would take it for any character. Without that, a user
    // table named "sqliteX" would be skipped as one of SQLite's own.
    if (int rc = QueryColumn(db,
                             "SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                             "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                             tables);
        rc != SQLITE_DONE) {
        return failure(rc);
    }
    bool hasPrefs = false;
    for (const auto& t : tables) hasPrefs = hasPrefs || t == "prefs";
    // No tables at all means an empty database that may become a profile. Tables without prefs
    // among them mean someone else's data, which must not be built upon.
    if (!hasPrefs) {
        if (tables.empty()) return {Verdict::Fresh, {}};
        return {Verdict::Damaged,
                "it holds no profile table (tables: " + Join(tables, 8, ", ") + ")"};
    }
    std::vector<std::string> columns;
    if (int rc = QueryColumn(db,
                             "SELECT name || CASE pk WHEN 0 THEN '' ELSE ' primary key' END "
                             "FROM pragma_table_info('prefs') ORDER BY cid",
                             columns);
        rc != SQLITE_DONE) {
        return failure(rc);
    }
    // Names, order and primary key must match exactly, since pk is 0 for a column outside the key:
    // "key" with pk 1 gives "key primary key", "type" with pk 0 stays "type". An added column
    // therefore makes the file count as damaged, so a schema change must update this list too.
    const std::vector<std::string> expected = {"key primary key", "type", "value"};
    if (columns != expected) {
        return {Verdict::Damaged, "table prefs has the columns (" + Join(columns, 8, ", ") +
                                      ") instead of (" + Join(expected, 8, ", ") + ")"};
    }
    return {Verdict::Usable, {}};
}

/// Renames without ever replacing an existing file; returns 0 or an errno value.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL means the file system does not support the flag and ENOSYS that the kernel lacks the
    // call. Other errors, EEXIST among them, are real answers and go to the caller.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot rename atomically without replacing: check, then rename.
    std::error_code ec;
    // std::rename would silently replace the target, hence the check. The link itself is looked
    // at, so even a dangling symbolic link counts as an existing file.
    if (fs::exists(fs::symlink_status(to, ec))) return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

constexpr std::array<const char*, 3> kCompanions = {"-wal", "-shm", "-journal"};

struct MoveResult {
    std::string movedTo;
    std::string error;
    /// Where the profile file and its journals went ("-shm" left out: it is only an index).
    std::vector<std::string> files;
};

/// Moves a damaged profile and its journal files to "<path>.damaged-<UTC time>[-n]"; the profile
/// file itself may be missing when only its journal is left.
MoveResult MoveAside(const fs::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = path.string() + ".damaged-" + stamp.data();
    std::error_code ec;
    const bool hasMain = fs::exists(fs::symlink_status(path, ec));
    for (int n = 0; n < 1000; ++n) {
        // The plain name is tried first, then "-1" up to "-999", so copies moved within the same
        // second get names of their own.
        const std::string target = n == 0 ? base : base + "-" + std::to_string(n);
        // A name is free only if its companion names are free as well; otherwise a journal left
        // from an earlier copy would sit beside this profile and be taken for its own.
        bool taken = fs::exists(fs::symlink_status(target, ec));
        for (const char* suffix : kCompanions) {
            taken = taken || fs::exists(fs::symlink_status(target + suffix, ec));
        }
        if (taken) continue;
        MoveResult result{target, {}, {}};
        if (hasMain) {
            const int err = RenameNoReplace(path, target);
            // Another process took the name after the check. Nothing has been moved yet, so the
            // next number can still be tried.
            if (err == EEXIST) continue;
            if (err != 0) {
                return {{}, "cannot move " + path.string() + " aside: " + std::strerror(err), {}};
            }
            result.files.push_back(target);
        }
        // The main file goes first. If the process stops before a log with commits follows, the
        // next open finds that log without its file through OrphanedLogProblem and moves it then.
        for (const char* suffix : kCompanions) {
            const fs::path companion = path.string() + suffix;
            if (!fs::exists(fs::symlink_status(companion, ec))) continue;
            // A journal left behind would be replayed into the fresh profile: stop here.
            if (int e = RenameNoReplace(companion, target + suffix); e != 0) {
                // No other number is tried here, because the main file may already carry this one
                // and its journals must keep the same name. The message tells which part of the
                // move was done.
                result.error =
                    (result.files.empty() ? std::string()
                                          : "moved " + path.string() + " to " + target + " but ") +
                    "cannot move " + companion.string() + ": " + std::strerror(e);
                return result;
            }
            if (std::string_view(suffix) != "-shm") result.files.push_back(target + suffix);
        }
        return result;
    }
    return {{}, "cannot move " + path.string() + " aside: too many damaged copies already", {}};
}

/// "A", "A and B", "A, B and C".
std::string JoinNames(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With three names, i = 1 gives ", " and i = 2, the last, gives " and ".
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace

// The outcome of one TryOpen: either a store with its warnings, or an error. With an error,
// damaged allows Open to move the file and busy makes OpenWaiting try again; with neither, the
// failure is final and the file stays in place.
struct SqlitePrefsStore::Attempt {
    std::unique_ptr<SqlitePrefsStore> store;
    std::string error;
    bool damaged = false;
    /// Failed on a lock another connection held: trying again later may succeed.
    bool busy = false;
    std::vector<std::string> warnings;
};

// The v2 close accepts statements that are still open and finishes once the last is finalized, so
// the order in which the members are destroyed does not matter.
void SqlitePrefsStore::DbCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void SqlitePrefsStore::StmtFinalizer::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

SqlitePrefsStore::SqlitePrefsStore(fs::path path, Db db)
    : path_(std::move(path)), db_(std::move(db)) {}

SqlitePrefsStore::~SqlitePrefsStore() = default;

// A result can hold both a store and an error: that is a new profile started after the old one was
// moved aside, and the error says so. Without a store the open failed. Callers must therefore test
// the store, not the error text.
SqlitePrefsStore::OpenResult SqlitePrefsStore::Open(const fs::path& path, const Options& options) {
    OpenResult result;
    if (path.empty()) {
        result.error = "cannot open a profile: the path is empty";
        return result;
    }
    // A bare file name has no parent and skips this. Folders that exist already are not an error.
    if (const fs::path parent = path.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) {
            result.error =
                "cannot create the profile folder " + parent.string() + ": " + ec.message();
            return result;
        }
    }
    Attempt first = OpenWaiting(path, options);
    if (first.store) {
        result.store = std::move(first.store);
        result.warnings = std::move(first.warnings);
        return result;
    }
    // A locked, read-only or unreachable file may be a perfectly good profile, so it is not moved.
    if (!first.damaged) {
        result.error = std::move(first.error);
        return result;
    }
    // TryOpen's connection is closed by now, so no handle of this open still points at the files
    // being renamed.
    MoveResult moved = MoveAside(path);
    // Set before the error check, so the caller learns the target name even when only part of the
    // files could be moved.
    result.movedAsidePath = moved.movedTo;
    if (!moved.error.empty()) {
        result.error = first.error + "; " + moved.error;
        return result;
    }
    const std::string movedTo = JoinNames(moved.files);
    // The path is free now, so this normally creates the file. It may also find a profile another
    // process has just made there, and opens that.
    Attempt fresh = OpenWaiting(path, options);
    if (!fresh.store) {
        result.error = first.error + "; it was moved to " + movedTo +
                       " but a new profile cannot be started: " + fresh.error;
        return result;
    }
    result.store = std::move(fresh.store);
    result.error = first.error + "; it was moved to " + movedTo + " and a new profile was started";
    return result;
}

SqlitePrefsStore::Attempt SqlitePrefsStore::OpenWaiting(const fs::path& path,
                                                        const Options& options) {
    // Some steps of an open fail at once on another connection's lock instead of waiting (the
    // switch to write-ahead logging while another process creates the same file): wait here.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.busyTimeoutMs);
    Attempt attempt = TryOpen(path, options);
    // The first try happens whatever the timeout; with 0 the deadline has already passed and there
    // is no second. A try can itself wait inside SQLite, so the total may exceed the timeout.
    for (int tries = 1; attempt.busy && std::chrono::steady_clock::now() < deadline; ++tries) {
        // Pauses grow by a millisecond each time, 1, 2, 3 and so on, and stay at 20: short locks
        // are passed quickly and long ones cost little work.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(tries, 20)));
        attempt = TryOpen(path, options);
    }
    return attempt;
}

SqlitePrefsStore::Attempt SqlitePrefsStore::TryOpen(const fs::path& path, const Options& options) {
    Attempt attempt;
    const std::string where = "profile " + path.string();
    // Both file checks come before sqlite3_open_v2, because SQLite may act on a log or journal as
    // soon as it reads the database.
    if (std::optional<std::string> problem = OrphanedLogProblem(path)) {
        attempt.damaged = true;
        attempt.error = where + ": " + *problem;
        return attempt;
    }
    if (std::optional<std::string> problem = HeaderProblem(path)) {
        attempt.damaged = true;
        attempt.error = where + " is damaged: " + *problem;
        return attempt;
    }
    sqlite3* raw = nullptr;
    // NOMUTEX leaves out the connection's own lock, which fits the rule that one thread uses a
    // store at a time. EXRESCODE gives extended codes, which IsDamage and IsBusy reduce again.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int openRc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when the open fails, and it must be closed. It is
    // owned before the check for that reason; it is null only when memory ran out, and then the
    // text comes from the code alone.
    Db db(raw);
    if (openRc != SQLITE_OK) {
        attempt.error =
            "cannot open " + where + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(openRc));
        return attempt;
    }
    // Before anything reads the file: another process may be creating it right now.
    sqlite3_busy_timeout(db.get(), options.busyTimeoutMs);
    // Until the file is known to be ours, closing must not checkpoint a WAL into it.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // SQLite falls back to read-only access without an error when the file is write-protected.
    // Caught here, this is one clear message instead of a failure at each later save.
    if (sqlite3_db_readonly(db.get(), "main") == 1) {
        attempt.error = "cannot open " + where + ": the file is read-only";
        return attempt;
    }
    const Verdict verdict = Inspect(db.get());
    if (verdict.kind == Verdict::Failed) {
        attempt.busy = IsBusy(verdict.rc);
        attempt.error = "cannot open " + where + ": " + verdict.reason;
        return attempt;
    }
    if (verdict.kind == Verdict::Damaged) {
        attempt.damaged = true;
        attempt.error = where + " is damaged: " + verdict.reason;
        return attempt;
    }
    std::vector<std::string> mode;
    // This writes to the file, so it has to follow Inspect. The mode is kept in the file, so later
    // opens find it already set.
    if (int rc = QueryColumn(db.get(), "PRAGMA journal_mode = WAL", mode); rc != SQLITE_DONE) {
        attempt.damaged = IsDamage(rc);
        attempt.busy = IsBusy(rc);
        attempt.error =
            (attempt.damaged ? where + " is damaged: " : "cannot open " + where + ": ") +
            sqlite3_errmsg(db.get());
        return attempt;
    }
    // SQLite does not fail when it cannot switch; it returns the mode still in force, so the
    // answer has to be compared.
    if (mode.empty() || mode.front() != "wal") {
        attempt.error = "cannot open " + where + ": write-ahead logging is not available here";
        return attempt;
    }
    char* message = nullptr;
    const auto exec = [&](const char* sql) {
        // On failure SQLite allocates the message, which is copied into the error text and then
        // freed.
        const int rc = sqlite3_exec(db.get(), sql, nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            attempt.busy = IsBusy(rc);
            attempt.error =
                "cannot open " + where + ": " + (message ? message : sqlite3_errstr(rc));
            sqlite3_free(message);
            // The schema script stops at its first failing statement, which may be after BEGIN.
            // Autocommit is 0 only then, and the open transaction is rolled back. The error text
            // is already built, so the rollback cannot replace it.
            if (sqlite3_get_autocommit(db.get()) == 0) {
                sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        return rc == SQLITE_OK;
    };
    // Unlike the journal mode, this setting belongs to the connection and has to be made at each
    // open.
    if (!exec("PRAGMA synchronous = NORMAL")) return attempt;
    if (verdict.kind == Verdict::Fresh && !exec(CreateSchemaSql().c_str())) return attempt;

    // The connection now belongs to the store and db is empty, so exec, which uses db, must not be
    // called below this line.
    std::unique_ptr<SqlitePrefsStore> store(new SqlitePrefsStore(path, std::move(db)));
    if (!store->Prepare(attempt.error)) {
        // Prepare returns only text, so the code is taken from the connection, before another call
        // changes it.
        attempt.busy = IsBusy(sqlite3_extended_errcode(store->db_.get()));
        attempt.error = "cannot open " + where + ": " + attempt.error;
        return attempt;
    }
    // Entries that do not decode stay in the file untouched; the player hears about them once.
    sqlite3_stmt* s = store->dump_.get();
    // Declared after the store, so on an early return the statement is reset before the store that
    // owns it is destroyed.
    ResetOnExit reset(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::string_view typeName = ColumnText(s, 1);
        const std::optional<PrefsType> type = PrefsTypeFromName(typeName);
        std::string problem = "unknown type " + Quoted(typeName);
        // The decoded value is dropped; only whether it decodes matters. DecodeValue replaces the
        // prepared text with its own reason, so "unknown type" remains only when the name was not
        // recognized.
        if (type && DecodeValue(s, 2, *type, problem)) continue;
        attempt.warnings.push_back(where + ": key " + Quoted(ColumnText(s, 0)) + ": " + problem +
                                   "; it reads as missing until it is set again");
    }
    // Walking all rows also reads pages that fail only now. Such damage still leads to the move,
    // because nothing but the journal mode and an empty table has been written.
    if (rc != SQLITE_DONE) {
        attempt.damaged = IsDamage(rc);
        attempt.busy = IsBusy(rc);
        attempt.error =
            (attempt.damaged ? where + " is damaged: " : "cannot open " + where + ": ") +
            sqlite3_errmsg(store->db_.get());
        return attempt;
    }
    // The file has passed every check, so closing may again merge the log into it. The returns
    // above leave this off, which keeps the log in place for MoveAside.
    sqlite3_db_config(store->db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    attempt.store = std::move(store);
    return attempt;
}

// Needs the prefs table, so it runs after the schema step. It stops at the first statement that
// does not compile, and the caller then discards the whole store. The parameter numbers here must
// match the indexes used in the binding calls.
bool SqlitePrefsStore::Prepare(std::string& error) {
    const std::pair<Stmt*, const char*> statements[] = {
        {&select_, "SELECT type, value FROM prefs WHERE key = ?1"},
        {&upsert_,
         "INSERT INTO prefs(key, type, value) VALUES(?1, ?2, ?3) "
         "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value"},
        {&exists_, "SELECT 1 FROM prefs WHERE key = ?1"},
        {&delete_, "DELETE FROM prefs WHERE key = ?1"},
        {&deleteAll_, "DELETE FROM prefs"},
        {&dump_, "SELECT key, type, value FROM prefs ORDER BY key"},
    };
    for (const auto& [stmt, sql] : statements) {
        sqlite3_stmt* raw = nullptr;
        // PERSISTENT tells SQLite that the statement will be kept for long and reused, so it takes
        // its memory from the general heap and not from the small fast pool.
        if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
            SQLITE_OK) {
            error = sqlite3_errmsg(db_.get());
            return false;
        }
        stmt->reset(raw);
    }
    return true;
}

SqlitePrefsStore::ProfilePath SqlitePrefsStore::DefaultProfilePath(std::string_view profileName,
                                                                   const EnvLookup& env) {
    // The length is given explicitly because a view made from the literal alone would end at the
    // NUL and search for '/' only. The check keeps the profile inside its folder: "../x" is
    // refused for its slash.
    if (profileName.empty() || profileName == "." || profileName == ".." ||
        profileName.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return {{},
                "profile name " + Quoted(profileName) +
                    " must be a plain file name (not empty, '.' or '..', no '/' or NUL)"};
    }
    // Unset, empty and relative values count the same, so a relative XDG_DATA_HOME falls through
    // to HOME.
    const auto absolute = [&](const char* name) -> std::optional<fs::path> {
        std::optional<std::string> value = env(name);
        if (!value || value->empty() || !fs::path(*value).is_absolute()) return std::nullopt;
        return fs::path(*value);
    };
    fs::path base;
    if (auto xdg = absolute("XDG_DATA_HOME")) {
        base = *xdg;
    } else if (auto home = absolute("HOME")) {
        // With only HOME=/srv/u set, the profile "main" becomes
        // /srv/u/.local/share/kxdrive/main.db.
        base = *home / ".local" / "share";
    } else {
        return {{},
                "cannot place profile " + Quoted(profileName) +
                    ": neither XDG_DATA_HOME nor HOME names an absolute folder"};
    }
    return {base / "kxdrive" / (std::string(profileName) + ".db"), {}};
}

// The value is copied at once, because a later change of the environment may invalidate the
// pointer getenv returns.
std::optional<std::string> SqlitePrefsStore::ProcessEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void SqlitePrefsStore::ReportProblem(const std::string& problem) const {
    Report("profile " + path_.string() + ": " + problem);
}

// Takes the reason from the connection's latest error, so it has to be built before any other call
// on db_. In the callers the return value is made first and ResetOnExit runs after it.
std::string SqlitePrefsStore::Failure(std::string_view what) const {
    return "profile " + path_.string() + ": cannot " + std::string(what) + ": " +
           sqlite3_errmsg(db_.get());
}

void SqlitePrefsStore::ReportFailure(std::string_view what) const { Report(Failure(what)); }

// Nothing is returned for a missing key, a failed read and a value that does not decode, but only
// the last two are reported, each time they happen. The key is the primary key, so one step is
// enough.
std::optional<PrefsValue> SqlitePrefsStore::ReadValue(std::string_view key) const {
    sqlite3_stmt* s = select_.get();
    ResetOnExit reset(s);
    int rc = BindText(s, 1, key);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) {
        ReportFailure("read " + Quoted(key));
        return std::nullopt;
    }
    // This view points into the row and is used only while the statement stays on it.
    const std::string_view typeName = ColumnText(s, 0);
    const std::optional<PrefsType> type = PrefsTypeFromName(typeName);
    std::string problem = "unknown type " + Quoted(typeName);
    std::optional<PrefsValue> value;
    if (type) value = DecodeValue(s, 1, *type, problem);
    if (!value) ReportProblem("key " + Quoted(key) + ": " + problem + "; it reads as missing");
    return value;
}

Status SqlitePrefsStore::WriteValue(std::string_view key, const PrefsValue& value) {
    // It must stay declared before the reset guard: locals are destroyed in reverse, so the
    // bindings are cleared while the buffer still exists.
    std::string buffer;  // outlives the statement's use of it
    sqlite3_stmt* s = upsert_.get();
    ResetOnExit reset(s);
    int rc = BindText(s, 1, key);
    // Each step runs only if the one before succeeded, so rc holds the first failure. Outside a
    // transaction, SQLITE_DONE comes after the commit, so success means that the row is in the
    // database.
    if (rc == SQLITE_OK) rc = BindText(s, 2, PrefsTypeName(TypeOf(value)));
    if (rc == SQLITE_OK) rc = BindValue(s, 3, value, buffer);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return Status::Failure(Failure("store " + Quoted(key)));
    return Status::Success();
}

// Serves both deletes: without a key nothing is bound, which suits the statement that has no
// parameter. Deleting a key that does not exist also ends in SQLITE_DONE and so succeeds.
Status SqlitePrefsStore::Execute(sqlite3_stmt* stmt, std::optional<std::string_view> key) {
    ResetOnExit reset(stmt);
    int rc = key ? BindText(stmt, 1, *key) : SQLITE_OK;
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
        return Status::Failure(Failure(key ? "delete " + Quoted(*key) : "delete every key"));
    }
    return Status::Success();
}

// The value is not decoded, so a malformed entry exists here although ReadValue gives nothing for
// it. A failed lookup is reported and answers false.
bool SqlitePrefsStore::ContainsKey(std::string_view key) const {
    sqlite3_stmt* s = exists_.get();
    ResetOnExit reset(s);
    int rc = BindText(s, 1, key);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) ReportFailure("look up " + Quoted(key));
    return false;
}

Status SqlitePrefsStore::EraseKey(std::string_view key) { return Execute(delete_.get(), key); }

// Removes the rows only; the table and the application id stay, so the file is still recognized as
// a profile.
Status SqlitePrefsStore::EraseAll() { return Execute(deleteAll_.get(), std::nullopt); }

// Malformed entries are listed with their reason instead of being left out or reported. If a step
// fails midway, the failure is reported and the entries read so far are returned.
std::vector<PrefsStore::Entry> SqlitePrefsStore::ListEntries() const {
    std::vector<Entry> entries;
    sqlite3_stmt* s = dump_.get();
    ResetOnExit reset(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        Entry entry{std::string(ColumnText(s, 0)), std::string(ColumnText(s, 1)), {}};
        const std::optional<PrefsType> type = PrefsTypeFromName(entry.type);
        // The name is not repeated here because the entry's type field already shows it as stored.
        std::string problem = "unknown type";
        std::optional<PrefsValue> value;
        if (type) value = DecodeValue(s, 2, *type, problem);
        entry.value = value ? FormatPrefsValue(*value) : "<malformed: " + problem + ">";
        entries.push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE) ReportFailure("list the keys");
    return entries;
}

}  // namespace kx
