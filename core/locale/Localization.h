#pragma once
// Phrase lookup in the player's language. Each language is a table data/locale/LANGUAGE.json of
// phrase keys to values, {"Loading (Image)": "Loading_English", "Ready (Text)": "Ready"}: a text
// key gives the words to show, an image key gives a sprite name. The chosen language is kept in
// the profile under kLanguagePrefKey and restored when the service is made.
#include <array>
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

/// The game's localisation (`game.Get<LocalizationService>()`).
class LocalizationService {
public:
    static constexpr std::string_view kDefaultLanguage = "English";
    /// The chosen language.
    static constexpr PrefKey<std::string> kLanguagePrefKey{"kx_Language", kDefaultLanguage};
    static constexpr std::array<std::string_view, 2> kLanguages = {"English", "Turkish"};

    /// Loads every language's table from DataDir()/locale; faults are reported with their file.
    explicit LocalizationService(Game& game);
    LocalizationService(const LocalizationService&) = delete;
    LocalizationService& operator=(const LocalizationService&) = delete;

    /// The text of a " (Text)" phrase in the current language; empty (and one log line per
    /// language and key) when the table has no such phrase.
    const std::string& GetText(std::string_view key);
    /// The sprite name of an " (Image)" phrase; missing keys as for GetText.
    const std::string& GetImage(std::string_view key);
    bool HasPhrase(std::string_view key) const;

    const std::string& CurrentLanguage() const { return current_; }
    /// Switch to one of kLanguages and remember it in the profile. An unsupported name is
    /// refused with a log line and changes nothing. Returns whether `language` is now current.
    bool SetCurrentLanguage(std::string_view language);
    static bool IsSupported(std::string_view language);

    /// Raised with the new language after each change (not when set to the current one).
    Event<const std::string&>& OnLanguageChanged() { return languageChanged_; }

private:
    const std::string& Lookup(std::string_view key, const char* kind);
    const PhraseTable& Table(std::string_view language) const;

    Game& game_;
    std::string current_;
    std::map<std::string, PhraseTable, std::less<>> tables_;
    // "language|key" of every missing phrase already logged, so a per-frame lookup logs once.
    std::set<std::string, std::less<>> reportedMissing_;
    Event<const std::string&> languageChanged_;
    std::string empty_;
};

}  // namespace kx
