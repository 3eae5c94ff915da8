#pragma once
// A profile that lives only as long as the object: unit tests and headless runs without --profile.
#include <map>
#include <string>

#include "core/prefs/PrefsStore.h"
#include "core/prefs/PrefsValue.h"

namespace kx {

/// PrefsStore in memory with the same semantics as the SQLite store: a key holds one value of one
/// type, a Set of another type replaces it, and a typed read of a key holding another type
/// returns the default.
class MemoryPrefsStore final : public PrefsStore {
public:
    int GetInt(std::string_view key, int def = 0) const override;
    float GetFloat(std::string_view key, float def = 0.0f) const override;
    std::string GetString(std::string_view key, std::string_view def = {}) const override;
    bool GetBool(std::string_view key, bool def = false) const override;
    Color GetColor(std::string_view key, Color def = Color::White()) const override;
    std::vector<int> GetIntArray(std::string_view key, std::vector<int> def = {}) const override;

    void SetInt(std::string_view key, int value) override;
    void SetFloat(std::string_view key, float value) override;
    void SetString(std::string_view key, std::string_view value) override;
    void SetBool(std::string_view key, bool value) override;
    void SetColor(std::string_view key, Color value) override;
    void SetIntArray(std::string_view key, const std::vector<int>& value) override;

    bool HasKey(std::string_view key) const override;
    void DeleteKey(std::string_view key) override;
    void DeleteAll() override;
    std::vector<Entry> Dump() const override;

private:
    template <typename T>
    const T* Find(std::string_view key) const;
    void Put(std::string_view key, PrefsValue value);

    std::map<std::string, PrefsValue, std::less<>> values_;
};

}  // namespace kx
