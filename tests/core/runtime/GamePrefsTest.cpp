// The game's profile: a write that fails is tried once more, then reported in the game's log.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/prefs/SqlitePrefsStore.h"
#include "core/runtime/Game.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

/// A profile in memory whose next `failures` writes or deletes fail, counting every attempt.
class FlakyStore final : public PrefsStore {
public:
    int failures = 0;
    // Counts failed and successful tries alike, which is how the tests see a retry.
    int attempts = 0;

private:
    // Each failure uses up one of the planned ones: with failures at 1, the first call fails and
    // the second succeeds.
    Status Attempt() {
        ++attempts;
        if (failures == 0) return Status::Success();
        --failures;
        return Status::Failure("profile flaky: cannot store: disk busy");
    }
    std::optional<PrefsValue> ReadValue(std::string_view key) const override {
        const auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional<PrefsValue>(it->second);
    }
    Status WriteValue(std::string_view key, const PrefsValue& value) override {
        Status s = Attempt();
        // The map changes only on success, so HasKey tells whether the write really landed.
        if (s) values_[std::string(key)] = value;
        return s;
    }
    bool ContainsKey(std::string_view key) const override { return values_.contains(key); }
    Status EraseKey(std::string_view key) override {
        Status s = Attempt();
        // Erasing an absent key still succeeds; only a failed attempt is an error.
        if (const auto it = values_.find(key); s && it != values_.end()) values_.erase(it);
        return s;
    }
    Status EraseAll() override {
        Status s = Attempt();
        if (s) values_.clear();
        return s;
    }
    std::vector<Entry> ListEntries() const override { return {}; }

    // The transparent comparator lets find and contains take a string_view without building a
    // string.
    std::map<std::string, PrefsValue, std::less<>> values_;
};

GameOptions Options(std::unique_ptr<PrefsStore> prefs) {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.prefs = std::move(prefs);
    return o;
}

// Counts matching lines, not occurrences: a line holding the text twice adds one.
size_t LinesWith(Game& game, const std::string& part) {
    size_t n = 0;
    for (const auto& line : game.Logs().Lines()) n += line.find(part) != std::string::npos;
    return n;
}

TEST(GamePrefs, AFailedWriteIsTriedOnceMoreThenReturnedAndLogged) {
    const struct {
        const char* name;
        int failures;
        bool done;
    } cases[] = {
        {"succeeds at once", 0, true},
        {"succeeds on the second try", 1, true},
        {"fails twice", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = std::make_unique<FlakyStore>();
        // Taken before the move; the game then owns the store, so this reference is good only
        // while the game lives.
        FlakyStore& store = *owned;
        Game game(Options(std::move(owned)));
        // Set after start-up, so the planned failures are left for the calls below.
        store.failures = c.failures;
        const Status set = game.Prefs().Set<int>("Currency", 50);
        EXPECT_EQ(set.Ok(), c.done) << set.error;
        // With two failures planned the count is still 2: there is no third try.
        EXPECT_EQ(store.attempts, c.failures == 0 ? 1 : 2);
        EXPECT_EQ(game.Prefs().HasKey("Currency"), c.done);
        EXPECT_EQ(LinesWith(game, "disk busy"), c.done ? 0u : 1u);
        if (!c.done) {
            EXPECT_EQ(LinesWith(game, set.error), 1u) << set.error;
        }

        // Deletes go the same way.
        store.attempts = 0;
        // The Set above used up its failures, so they are planned afresh for the delete.
        store.failures = c.failures;
        const Status deleted = game.Prefs().DeleteAll();
        EXPECT_EQ(deleted.Ok(), c.done) << deleted.error;
        EXPECT_EQ(store.attempts, c.failures == 0 ? 1 : 2);
        // The log still holds the line from the failed Set, so the failed delete brings the count
        // to 2.
        EXPECT_EQ(LinesWith(game, "disk busy"), c.done ? 0u : 2u);
    }
}

TEST(GamePrefs, AWriteToAProfileLockedByAnotherProcessIsLoggedWithItsPath) {
    const fs::path dir = fs::temp_directory_path() / ("kx_game_prefs_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const fs::path path = dir / "main.db";
    // A short wait keeps the test quick, as the write below meets the lock on both tries.
    auto opened = SqlitePrefsStore::Open(path, {.busyTimeoutMs = 30});
    ASSERT_TRUE(opened.store) << opened.error;
    Game game(Options(std::move(opened.store)));
    ASSERT_TRUE(game.Prefs().Set<int>("Currency", 1));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // SQLite locks apply between connections, so a second one in this process can stand in for
    // another process.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const Status set = game.Prefs().Set<int>("Currency", 2);
    // Releases the lock before the final read, which must find the value stored before it was
    // taken.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_FALSE(set);
    EXPECT_EQ(LinesWith(game, path.string() + ": cannot store 'Currency': database is locked "
                                              "(tried twice)"),
              1u);
    EXPECT_EQ(game.Prefs().Get<int>("Currency"), 1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kx
