#pragma once
// The player's persistent key-value store: one profile, typed values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Color.h"

namespace kx {

/// Typed key-value profile store. A key holds one value of one type; a typed read of a key
/// holding another type returns the default. Every Set* is durable when it returns.
class PrefsStore {
public:
    virtual ~PrefsStore() = default;

    virtual int GetInt(std::string_view key, int def = 0) const = 0;
    virtual float GetFloat(std::string_view key, float def = 0.0f) const = 0;
    virtual std::string GetString(std::string_view key, std::string_view def = {}) const = 0;
    virtual bool GetBool(std::string_view key, bool def = false) const = 0;
    /// A read without a default gives white (1,1,1,1).
    virtual Color GetColor(std::string_view key, Color def = Color::White()) const = 0;
    virtual std::vector<int> GetIntArray(std::string_view key, std::vector<int> def = {}) const = 0;

    virtual void SetInt(std::string_view key, int value) = 0;
    virtual void SetFloat(std::string_view key, float value) = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;
    virtual void SetBool(std::string_view key, bool value) = 0;
    virtual void SetColor(std::string_view key, Color value) = 0;
    virtual void SetIntArray(std::string_view key, const std::vector<int>& value) = 0;

    virtual bool HasKey(std::string_view key) const = 0;
    virtual void DeleteKey(std::string_view key) = 0;
    virtual void DeleteAll() = 0;

    /// Every key in the store, sorted, with its type name and value as text (for `dump prefs`).
    struct Entry {
        std::string key;
        std::string type;   // "int", "float", "string", "bool", "color", "intarray"
        std::string value;  // human-readable
    };
    virtual std::vector<Entry> Dump() const = 0;
};

}  // namespace kx
