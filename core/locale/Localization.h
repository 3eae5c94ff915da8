#pragma once
// Phrase lookup in the player's language. The languages and the default one are data:
// data/locale/languages.json, {"languages": [NAME, ...], "default": NAME}. Each language is a
// table data/locale/NAME.json of phrase keys to values,
// {"Loading (Image)": "Loading_NAME", "Ready (Text)": "Ready"}: a text key gives the words to
// show, an image key gives a sprite name. The chosen language is kept in the profile under
// kLanguagePrefKey and restored when the service is made.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/prefs/PrefKey.h"
#include "core/runtime/Event.h"

namespace kx {

class Game;

/// One language's phrases: key to text (or sprite name), plus what was wrong with the table.
struct PhraseTable {
    std::map<std::string, std::string, std::less<>> phrases;
    /// One line per fault, each naming the source and, where known, its line.
    std::vector<std::string> errors;
};

/// Parse a phrase table. A broken entry (a value that is not a string, an empty or repeated key)
/// is reported and left out; the rest of the table is kept. Invalid JSON gives an empty table.
PhraseTable ParsePhraseTable(const std::string& text, const std::string& label);

/// The language list, as read from data/locale/languages.json.
struct LanguageList {
    /// Names of the phrase tables, in the file's order.
    std::vector<std::string> languages;
    /// Empty when the file gives none that can be used.
    std::string defaultLanguage;
    /// One line per fault: "FILE: /json/path: what was expected".
    std::vector<std::string> errors;
};

/// Parse a language list. A broken entry (not a plain file name, repeated) is reported and left
/// out; a default that is missing or not one of the languages is reported and left empty.
LanguageList ParseLanguageList(const std::string& text, const std::string& label);

/// The game's localisation (`game.Get<LocalizationService>()`).
class LocalizationService {
public:
    /// The chosen language; missing (or empty) until the player picks one.
    static constexpr PrefKey<std::string> kLanguagePrefKey{"kx_Language", ""};

    /// Reads the language list and every listed language's table from DataDir()/locale; faults
    /// are reported with their file. Without a usable list, the tables present in the folder are
    /// the languages (the first by name is the default), so the game still shows its words.
    explicit LocalizationService(Game& game);
    LocalizationService(const LocalizationService&) = delete;
    LocalizationService& operator=(const LocalizationService&) = delete;

    /// The text of a " (Text)" phrase in the current language; empty (and one log line per
    /// language and key) when the table has no such phrase.
    const std::string& GetText(std::string_view key);
    /// The sprite name of an " (Image)" phrase; missing keys as for GetText.
    const std::string& GetImage(std::string_view key);
    bool HasPhrase(std::string_view key) const;

    /// Empty only when there is no language at all.
    const std::string& CurrentLanguage() const { return current_; }
    /// Switch to one of Languages() and remember it in the profile. An unsupported name is
    /// refused with a log line and changes nothing. Returns whether `language` is now current.
    bool SetCurrentLanguage(std::string_view language);
    bool IsSupported(std::string_view language) const;
    const std::vector<std::string>& Languages() const { return languages_; }
    /// The language of a player who has not picked one.
    const std::string& DefaultLanguage() const { return defaultLanguage_; }

    /// Raised with the new language after each change (not when set to the current one).
    Event<LocalizationService, const std::string&>& OnLanguageChanged() { return languageChanged_; }

private:
    const std::string& Lookup(std::string_view key, const char* kind);
    const PhraseTable& Table(std::string_view language) const;

    Game& game_;
    std::vector<std::string> languages_;
    std::string defaultLanguage_;
    std::string current_;
    std::map<std::string, PhraseTable, std::less<>> tables_;
    // What a language without a table (or no language at all) looks phrases up in.
    const PhraseTable noTable_;
    // "language|key" of every missing phrase already logged, so a per-frame lookup logs once.
    std::set<std::string, std::less<>> reportedMissing_;
    Event<LocalizationService, const std::string&> languageChanged_;
    std::string empty_;
};

}  // namespace kx
