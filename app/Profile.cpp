/*
 * Resolves a profile folder to a database path, opens the store there and gathers its messages and
 * log path; callers test `store` for null before going on.
 */
#include "app/Profile.h"

#include <filesystem>
#include <iostream>

#include "core/prefs/SqlitePrefsStore.h"

namespace kx {

OpenedProfile OpenProfile(const std::string& profileDir) {
    OpenedProfile out;
    const auto profilePath =
        profileDir.empty()
            ? SqlitePrefsStore::DefaultProfilePath("default", SqlitePrefsStore::ProcessEnvironment)
            : SqlitePrefsStore::ProfilePath{std::filesystem::path(profileDir) / "main.db", {}};
    // With no path, nothing is opened: `out` goes back with a null store and empty strings.
    if (profilePath.path.empty()) {
        std::cerr << "kxdrive: " << profilePath.error << "\n";
        return out;
    }
    auto opened = SqlitePrefsStore::Open(profilePath.path);
    if (!opened.error.empty()) std::cerr << "kxdrive: " << opened.error << "\n";
    out.store = std::move(opened.store);
    out.openError = opened.error;
    out.warnings = opened.warnings;
    out.path = profilePath.path.string();
    // For folder `p` this gives p/kxdrive.log.
    out.logFile = profilePath.path.parent_path().string() + "/kxdrive.log";
    return out;
}

}  // namespace kx
