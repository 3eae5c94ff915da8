#pragma once
// The player's persistent key-value store: one profile, and the one typed layer over every kind
// of store (in memory, SQLite).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/Status.h"
#include "core/prefs/PrefKey.h"
#include "core/prefs/PrefsValue.h"

namespace kx {

/// The profile: a key holds one value of one type, and a write of another type replaces it.
/// A store implements only the private untyped operations (ReadValue, WriteValue, ContainsKey,
/// EraseKey, EraseAll, ListEntries); the typed reads and writes are this class's, the same for
/// every store.
///
/// A typed read of a key that holds another type gives the default and is reported through the
/// error handler, once per key and pair of types: the same mismatch read again is not reported
/// again until the key is written or deleted. Every write is durable when it returns ok; a write
/// or delete that did not happen returns its failure and reports it through the error handler.
/// Not thread-safe: one thread uses a store at a time.
class PrefsStore {
public:
    /// Receives every problem of the store: a typed read of another type, every write or delete
    /// that did not happen (also returned to its caller), and for the SQLite store every failed
    /// read. Without one, stderr.
    using ErrorHandler = std::function<void(const std::string& message)>;

    /// Every key in the store, sorted, with its type name and value as text (for `dump prefs`).
    struct Entry {
        std::string key;
        std::string type;   // "int", "float", "string", "bool", "color", "intarray"
        std::string value;  // human-readable
    };

    virtual ~PrefsStore() = default;

    // --- typed: declared keys ---

    template <PrefsValueType T>
    T Get(const PrefKey<T>& key) const {
        return Get<T>(key.name, T(key.defaultValue));
    }
    /// The value when the key holds a T; nothing when it is missing or holds another type (which
    /// is reported as for Get).
    template <PrefsValueType T>
    std::optional<T> Find(const PrefKey<T>& key) const {
        return Find<T>(key.name);
    }
    template <PrefsValueType T>
    Status Set(const PrefKey<T>& key, const std::type_identity_t<T>& value) {
        return Set<T>(key.name, value);
    }
    template <PrefsValueType T>
    bool HasKey(const PrefKey<T>& key) const {
        return HasKey(key.name);
    }
    template <PrefsValueType T>
    Status DeleteKey(const PrefKey<T>& key) {
        return DeleteKey(key.name);
    }

    // --- typed: keys made at run time ("Car3_FrontCamber"); the type is always spelled out ---

    template <PrefsValueType T>
    T Get(std::string_view key, const std::type_identity_t<T>& def = DefaultPrefsValue<T>()) const;
    template <PrefsValueType T>
    std::optional<T> Find(std::string_view key) const;
    template <PrefsValueType T>
    Status Set(std::string_view key, const std::type_identity_t<T>& value) {
        return Write(key, PrefsValue(std::in_place_type<T>, value));
    }

    // --- untyped ---

    /// The stored value whatever its type; nothing when missing (or undecodable, reported).
    std::optional<PrefsValue> Read(std::string_view key) const { return ReadValue(key); }
    Status Write(std::string_view key, const PrefsValue& value);
    /// True whatever type the key holds.
    bool HasKey(std::string_view key) const { return ContainsKey(key); }
    /// Deleting a missing key does nothing (and succeeds).
    Status DeleteKey(std::string_view key);
    Status DeleteAll();
    std::vector<Entry> Dump() const { return ListEntries(); }

    /// The owner's reporter (the Game installs its ReportError).
    void SetErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }
    /// When on, a write or delete that fails is tried once more before it is returned and
    /// reported (the SQLite store then waits its busy timeout a second time): another process
    /// that holds the profile for a moment must not cost the player a save. The Game turns it on.
    void SetRetryFailedWrites(bool retry) { retryFailedWrites_ = retry; }

protected:
    void Report(const std::string& message) const;

private:
    // What a store implements.
    virtual std::optional<PrefsValue> ReadValue(std::string_view key) const = 0;
    // A failure says what, where and why; the caller of the public call reports it.
    virtual Status WriteValue(std::string_view key, const PrefsValue& value) = 0;
    virtual bool ContainsKey(std::string_view key) const = 0;
    virtual Status EraseKey(std::string_view key) = 0;
    virtual Status EraseAll() = 0;
    virtual std::vector<Entry> ListEntries() const = 0;

    /// Reports a typed read of another type unless that mismatch of that key was reported since
    /// the key was last written; `outcome` says what the read gave instead.
    void ReportMismatch(std::string_view key, PrefsType stored, PrefsType asked,
                        const std::function<std::string()>& outcome) const;
    /// Runs a write or delete, once more when it fails and retries are on; reports a failure.
    Status Change(const std::function<Status()>& change);

    ErrorHandler onError_;
    bool retryFailedWrites_ = false;
    // Mismatches reported so far, per key: (stored, asked). Reads are const, yet report once.
    mutable std::map<std::string, std::vector<std::pair<PrefsType, PrefsType>>, std::less<>>
        reported_;
};

/// The default as a report shows it: strings quoted, the rest as FormatPrefsValue writes them.
std::string DescribeDefault(const PrefsValue& value);

template <PrefsValueType T>
T PrefsStore::Get(std::string_view key, const std::type_identity_t<T>& def) const {
    std::optional<PrefsValue> stored = ReadValue(key);
    if (!stored) return def;
    if (T* value = std::get_if<T>(&*stored)) return std::move(*value);
    ReportMismatch(key, TypeOf(*stored), PrefsTypeOf<T>(), [&] {
        return "using the default " + DescribeDefault(PrefsValue(std::in_place_type<T>, def));
    });
    return def;
}

template <PrefsValueType T>
std::optional<T> PrefsStore::Find(std::string_view key) const {
    std::optional<PrefsValue> stored = ReadValue(key);
    if (!stored) return std::nullopt;
    if (T* value = std::get_if<T>(&*stored)) return std::move(*value);
    ReportMismatch(key, TypeOf(*stored), PrefsTypeOf<T>(),
                   [] { return std::string("treated as missing"); });
    return std::nullopt;
}

}  // namespace kx
