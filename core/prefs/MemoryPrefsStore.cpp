#include "core/prefs/MemoryPrefsStore.h"

#include <utility>

namespace kx {

template <typename T>
const T* MemoryPrefsStore::Find(std::string_view key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
}

void MemoryPrefsStore::Put(std::string_view key, PrefsValue value) {
    const auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), std::move(value));
    } else {
        it->second = std::move(value);
    }
}

int MemoryPrefsStore::GetInt(std::string_view key, int def) const {
    const int* v = Find<int>(key);
    return v ? *v : def;
}

float MemoryPrefsStore::GetFloat(std::string_view key, float def) const {
    const float* v = Find<float>(key);
    return v ? *v : def;
}

std::string MemoryPrefsStore::GetString(std::string_view key, std::string_view def) const {
    const std::string* v = Find<std::string>(key);
    return v ? *v : std::string(def);
}

bool MemoryPrefsStore::GetBool(std::string_view key, bool def) const {
    const bool* v = Find<bool>(key);
    return v ? *v : def;
}

Color MemoryPrefsStore::GetColor(std::string_view key, Color def) const {
    const Color* v = Find<Color>(key);
    return v ? *v : def;
}

std::vector<int> MemoryPrefsStore::GetIntArray(std::string_view key, std::vector<int> def) const {
    const std::vector<int>* v = Find<std::vector<int>>(key);
    return v ? *v : def;
}

void MemoryPrefsStore::SetInt(std::string_view key, int value) {
    Put(key, PrefsValue(std::in_place_type<int>, value));
}

void MemoryPrefsStore::SetFloat(std::string_view key, float value) {
    Put(key, PrefsValue(std::in_place_type<float>, value));
}

void MemoryPrefsStore::SetString(std::string_view key, std::string_view value) {
    Put(key, PrefsValue(std::in_place_type<std::string>, value));
}

void MemoryPrefsStore::SetBool(std::string_view key, bool value) {
    Put(key, PrefsValue(std::in_place_type<bool>, value));
}

void MemoryPrefsStore::SetColor(std::string_view key, Color value) {
    Put(key, PrefsValue(std::in_place_type<Color>, value));
}

void MemoryPrefsStore::SetIntArray(std::string_view key, const std::vector<int>& value) {
    Put(key, PrefsValue(std::in_place_type<std::vector<int>>, value));
}

bool MemoryPrefsStore::HasKey(std::string_view key) const { return values_.contains(key); }

void MemoryPrefsStore::DeleteKey(std::string_view key) {
    const auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
}

void MemoryPrefsStore::DeleteAll() { values_.clear(); }

std::vector<PrefsStore::Entry> MemoryPrefsStore::Dump() const {
    std::vector<Entry> entries;
    entries.reserve(values_.size());
    for (const auto& [key, value] : values_) {
        entries.push_back(
            {key, std::string(PrefsTypeName(TypeOf(value))), FormatPrefsValue(value)});
    }
    return entries;
}

}  // namespace kx
