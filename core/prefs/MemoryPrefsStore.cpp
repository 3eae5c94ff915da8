/*
 * Keeps preferences in a sorted map held by the object. Writes and erases report success in every
 * case, as no storage stands behind them that could refuse.
 */
#include "core/prefs/MemoryPrefsStore.h"

namespace kx {

std::optional<PrefsValue> MemoryPrefsStore::ReadValue(std::string_view key) const {
    // The map's transparent comparator finds a string_view without building a std::string.
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

Status MemoryPrefsStore::WriteValue(std::string_view key, const PrefsValue& value) {
    const auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), value);
    } else {
        it->second = value;
    }
    return Status::Success();
}

bool MemoryPrefsStore::ContainsKey(std::string_view key) const { return values_.contains(key); }

Status MemoryPrefsStore::EraseKey(std::string_view key) {
    const auto it = values_.find(key);
    // Erasing end() is undefined, so a missing key is skipped and still counts as success.
    if (it != values_.end()) values_.erase(it);
    return Status::Success();
}

Status MemoryPrefsStore::EraseAll() {
    values_.clear();
    return Status::Success();
}

std::vector<PrefsStore::Entry> MemoryPrefsStore::ListEntries() const {
    std::vector<Entry> entries;
    entries.reserve(values_.size());
    // Entries come out in key order, which the map provides.
    for (const auto& [key, value] : values_) {
        entries.push_back(
            {key, std::string(PrefsTypeName(TypeOf(value))), FormatPrefsValue(value)});
    }
    return entries;
}

}  // namespace kx
