#include "core/locale/Localization.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "core/base/JsonFile.h"
#include "core/runtime/Game.h"

namespace kx {

namespace {

/// Line (1-based) of the `nth` occurrence (0-based) of `key` written as a JSON object key, or 0.
size_t LineOfKey(const std::string& text, const std::string& key, size_t nth) {
    const std::string quoted = Json(key).dump();
    size_t pos = 0, seen = 0;
    while ((pos = text.find(quoted, pos)) != std::string::npos) {
        size_t after = pos + quoted.size();
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
            ++after;
        if (after < text.size() && text[after] == ':') {
            if (seen == nth) return 1 + size_t(std::count(text.begin(), text.begin() + pos, '\n'));
            ++seen;
        }
        pos += quoted.size();
    }
    return 0;
}

std::string Where(const std::string& label, size_t line) {
    return line ? label + ":" + std::to_string(line) : label;
}

}  // namespace

PhraseTable ParsePhraseTable(const std::string& text, const std::string& label) {
    PhraseTable table;
    Json root;
    std::string error;
    if (!ParseJson(text, label, root, error)) {
        table.errors.push_back(error + "; no phrases loaded from it");
        return table;
    }
    if (!root.is_object()) {
        table.errors.push_back(label + ": expected an object of phrase keys, found " +
                               JsonKind(root) + "; no phrases loaded from it");
        return table;
    }
    // Parse again, keeping the first of repeated keys (plain parsing keeps the last, silently).
    std::map<std::string, size_t, std::less<>> seen;
    root = Json::parse(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth != 1 || event != Json::parse_event_t::key) return true;
        const std::string key = parsed.get<std::string>();
        const size_t n = seen[key]++;
        if (n == 0) return true;
        table.errors.push_back(Where(label, LineOfKey(text, key, n)) + ": phrase '" + key +
                               "' appears again; the first one is kept");
        return false;
    });
    for (const auto& [key, value] : root.items()) {
        const std::string where = Where(label, LineOfKey(text, key, 0));
        if (key.empty()) {
            table.errors.push_back(where + ": a phrase with an empty key; skipped");
        } else if (!value.is_string()) {
            table.errors.push_back(where + ": phrase '" + key + "' must be a string, found " +
                                   JsonKind(value) + "; skipped");
        } else {
            table.phrases.emplace(key, value.get<std::string>());
        }
    }
    return table;
}

LocalizationService::LocalizationService(Game& game) : game_(game) {
    for (std::string_view language : kLanguages) {
        const std::string path = game_.DataDir() + "/locale/" + std::string(language) + ".json";
        PhraseTable table;
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            table = ParsePhraseTable(text.str(), path);
        } else {
            table.errors.push_back(path + ": the phrase table cannot be read");
        }
        for (const std::string& e : table.errors) game_.ReportError("LocalizationService: " + e);
        tables_.emplace(std::string(language), std::move(table));
    }

    current_ = std::string(kDefaultLanguage);
    const std::string stored = game_.Prefs().Get(kLanguagePrefKey);
    if (IsSupported(stored)) {
        current_ = stored;
    } else {
        // Left in the profile as it is: a newer build may know the language.
        game_.ReportError("LocalizationService: the profile's language '" + stored +
                          "' is not supported; using " + current_);
    }
}

bool LocalizationService::IsSupported(std::string_view language) {
    return std::find(kLanguages.begin(), kLanguages.end(), language) != kLanguages.end();
}

bool LocalizationService::SetCurrentLanguage(std::string_view language) {
    if (!IsSupported(language)) {
        game_.Log("LocalizationService: language '" + std::string(language) +
                  "' is not supported; staying with " + current_);
        return false;
    }
    if (language == current_) return true;
    current_ = std::string(language);
    game_.Prefs().Set(kLanguagePrefKey, current_);
    languageChanged_.Raise(current_);
    return true;
}

const PhraseTable& LocalizationService::Table(std::string_view language) const {
    return tables_.find(language)->second;
}

bool LocalizationService::HasPhrase(std::string_view key) const {
    return Table(current_).phrases.contains(key);
}

const std::string& LocalizationService::GetText(std::string_view key) {
    return Lookup(key, "text");
}

const std::string& LocalizationService::GetImage(std::string_view key) {
    return Lookup(key, "image");
}

const std::string& LocalizationService::Lookup(std::string_view key, const char* kind) {
    const PhraseTable& table = Table(current_);
    if (auto it = table.phrases.find(key); it != table.phrases.end()) return it->second;
    std::string mark = current_ + "|" + std::string(key);
    if (!reportedMissing_.contains(mark)) {
        game_.ReportError("LocalizationService: no " + std::string(kind) + " phrase '" +
                          std::string(key) + "' in " + current_);
        reportedMissing_.insert(std::move(mark));
    }
    return empty_;
}

}  // namespace kx
