/*
 * Holds the behaviour every kind of store shares: writes, deletes and the reporting of problems.
 * Write, DeleteKey and DeleteAll first forget the mismatches reported for the keys they touch,
 * then pass the store's own operation to Change, which runs it, may repeat it and reports a
 * failure. The typed reads in the header call ReportMismatch, which checks the same reported_ map
 * before Report sends the text on.
 */
#include "core/prefs/PrefsStore.h"

#include <algorithm>
#include <cstdio>

namespace kx {
namespace {

std::string_view WithArticle(PrefsType type) {
    switch (type) {
        case PrefsType::Int:
            return "an int";
        case PrefsType::Float:
            return "a float";
        case PrefsType::String:
            return "a string";
        case PrefsType::Bool:
            return "a bool";
        case PrefsType::Color:
            return "a color";
        case PrefsType::IntArray:
            return "an intarray";
    }
    return "a value";
}

}  // namespace

std::string DescribeDefault(const PrefsValue& value) {
    std::string text = FormatPrefsValue(value);
    return TypeOf(value) == PrefsType::String ? "\"" + text + "\"" : text;
}

Status PrefsStore::Write(std::string_view key, const PrefsValue& value) {
    // A new value is a new chance to be read wrongly: report that again.
    if (const auto it = reported_.find(key); it != reported_.end()) reported_.erase(it);
    return Change([&] { return WriteValue(key, value); });
}

Status PrefsStore::DeleteKey(std::string_view key) {
    if (const auto it = reported_.find(key); it != reported_.end()) reported_.erase(it);
    return Change([&] { return EraseKey(key); });
}

Status PrefsStore::DeleteAll() {
    reported_.clear();
    return Change([&] { return EraseAll(); });
}

// The callable can run twice, so it must be repeatable. A first failure that the second try
// repairs is not reported.
Status PrefsStore::Change(const std::function<Status()>& change) {
    Status status = change();
    if (status.Ok()) return status;
    if (retryFailedWrites_) {
        status = change();
        if (status.Ok()) return status;
        status.error += " (tried twice)";
    }
    Report(status.error);
    return status;
}

void PrefsStore::Report(const std::string& message) const {
    if (onError_) {
        onError_(message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

void PrefsStore::ReportMismatch(std::string_view key, PrefsType stored, PrefsType asked,
                                const std::function<std::string()>& outcome) const {
    // An Int read as Float and the same Int read as Bool are two pairs and give two reports; a
    // second Int read as Float returns early. outcome() runs only when a report goes out, so
    // repeats build no text.
    auto it = reported_.find(key);
    if (it == reported_.end()) it = reported_.try_emplace(std::string(key)).first;
    const std::pair<PrefsType, PrefsType> mismatch(stored, asked);
    if (std::ranges::find(it->second, mismatch) != it->second.end()) return;
    it->second.push_back(mismatch);
    Report("Profile key \"" + std::string(key) + "\" holds " + std::string(WithArticle(stored)) +
           ", read as " + std::string(PrefsTypeName(asked)) + ": " + outcome());
}

}  // namespace kx
