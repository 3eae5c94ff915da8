#pragma once
// A profile that lives only as long as the object: unit tests and headless runs without --profile.
#include <map>
#include <string>

#include "core/prefs/PrefsStore.h"
#include "core/prefs/PrefsValue.h"

namespace kx {

/// PrefsStore in memory with the same semantics as the SQLite store.
class MemoryPrefsStore final : public PrefsStore {
private:
    std::optional<PrefsValue> ReadValue(std::string_view key) const override;
    Status WriteValue(std::string_view key, const PrefsValue& value) override;
    bool ContainsKey(std::string_view key) const override;
    Status EraseKey(std::string_view key) override;
    Status EraseAll() override;
    std::vector<Entry> ListEntries() const override;

    std::map<std::string, PrefsValue, std::less<>> values_;
};

}  // namespace kx
