/*
 * Checks the localization service and its two JSON parsers, first on tables written for the test
 * and then on the data the game ships. Most tests write a small locale folder, build a game on it,
 * and read the outcome from lookups, the stored preference and the log, where the count of
 * matching lines proves that a fault is reported once. The last tests parse the shipped files
 * directly, compare the tables with each other, and scan the source tree for phrase keys that no
 * table or only some tables hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/base/JsonFile.h"
#include "core/locale/Localization.h"
#include "core/prefs/MemoryPrefsStore.h"
#include "core/prefs/SqlitePrefsStore.h"
#include "tests/core/prefs/TestDir.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Counts lines that contain the part, not occurrences: a line holding it twice adds 1. Expecting
// exactly 1 proves both that a fault is reported and that it is not repeated.
size_t CountLines(Game& g, const std::string& part) {
    size_t n = 0;
    for (const std::string& l : g.Logs().Lines()) n += l.find(part) != std::string::npos;
    return n;
}

/// A data folder with a language list and these phrase tables (name, JSON text).
void WriteLocale(const fs::path& dataDir, const std::string& list,
                 const std::vector<std::pair<std::string, std::string>>& tables) {
    // Both the list and the tables go in this folder, and an ofstream does not create missing
    // folders.
    fs::create_directories(dataDir / "locale");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete on disk before a game reads them.
    std::ofstream(dataDir / "locale" / "languages.json") << list;
    for (const auto& [language, text] : tables)
        std::ofstream(dataDir / "locale" / (language + ".json")) << text;
}

constexpr const char* kBothLanguages =
    R"j({"languages": ["English", "Turkish"], "default": "English"})j";

// Takes over the store and hands it on to the game. With null the game still has working
// preferences, as the tests that pass nullptr and then choose a language show.
std::unique_ptr<Game> MakeGameWith(std::unique_ptr<PrefsStore> prefs,
                                   std::string dataDir = std::string(KX_SOURCE_DIR) + "/data") {
    GameOptions o;
    o.dataDir = std::move(dataDir);
    o.prefs = std::move(prefs);
    return std::make_unique<Game>(std::move(o));
}

TEST(Localization, LooksUpTextAndImagesInTheCurrentLanguage) {
    auto g = MakeGame();
    auto& loc = g->Get<LocalizationService>();
    EXPECT_EQ(loc.CurrentLanguage(), "English") << "English until the player picks another";
    EXPECT_EQ(loc.GetText("Ready (Text)"), "Ready");
    EXPECT_EQ(loc.GetImage("Loading (Image)"), "Loading_English");

    std::vector<std::string> heard;
    // The connection must stay in a named variable, or listening would end with this statement. It
    // is declared after the vector its lambda refers to, so it is destroyed first.
    const ScopedConnection listening =
        loc.OnLanguageChanged().Connect([&](const std::string& l) { heard.push_back(l); });
    ASSERT_TRUE(loc.SetCurrentLanguage("Turkish"));
    EXPECT_EQ(loc.CurrentLanguage(), "Turkish");
    EXPECT_EQ(loc.GetText("Ready (Text)"), "Hazır");
    EXPECT_EQ(loc.GetText("Player (Text)"), "Oyuncu");
    EXPECT_EQ(loc.GetImage("Loading (Image)"), "Loading_Turkish");
    // The choice is in the preferences as soon as the call returns; no separate save is needed.
    EXPECT_EQ(g->Prefs().Get(LocalizationService::kLanguagePrefKey), "Turkish");

    // Choosing the current language again is no change and raises nothing.
    EXPECT_TRUE(loc.SetCurrentLanguage("Turkish"));
    EXPECT_EQ(heard, std::vector<std::string>{"Turkish"});
}

TEST(Localization, RefusesUnsupportedLanguages) {
    auto g = MakeGame();
    auto& loc = g->Get<LocalizationService>();
    int raised = 0;
    const ScopedConnection listening =
        loc.OnLanguageChanged().Connect([&](const std::string&) { ++raised; });
    // Names must match exactly: an unlisted language, a different case, an empty name and a
    // trailing space are all refused.
    for (const char* bad : {"German", "english", "", "Turkish "}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(loc.SetCurrentLanguage(bad));
        EXPECT_EQ(loc.CurrentLanguage(), "English");
        EXPECT_TRUE(g->Logs().Contains("LocalizationService: language '" + std::string(bad) +
                                       "' is not supported; staying with English"));
    }
    // A refused name neither raises the event nor reaches the profile, so the next start is not
    // affected by it.
    EXPECT_EQ(raised, 0);
    EXPECT_FALSE(g->Prefs().HasKey(LocalizationService::kLanguagePrefKey));
}

TEST(Localization, TheChosenLanguageIsRememberedByTheProfile) {
    TestDir dir;
    const fs::path profile = dir / "player.db";
    {
        // The inner block ends the first game, and with it the store it owns, before the same file
        // is opened again. The second game can therefore know the language only from what was
        // written to disk.
        auto opened = SqlitePrefsStore::Open(profile);
        ASSERT_TRUE(opened.store) << opened.error;
        auto g = MakeGameWith(std::move(opened.store));
        ASSERT_TRUE(g->Get<LocalizationService>().SetCurrentLanguage("Turkish"));
    }
    auto opened = SqlitePrefsStore::Open(profile);
    ASSERT_TRUE(opened.store) << opened.error;
    auto g = MakeGameWith(std::move(opened.store));
    auto& loc = g->Get<LocalizationService>();
    EXPECT_EQ(loc.CurrentLanguage(), "Turkish");
    EXPECT_EQ(loc.GetText("Race (Text)"), "Yarış");
}

TEST(Localization, AnUnsupportedStoredLanguageFallsBackToEnglishAndIsKept) {
    auto prefs = std::make_unique<MemoryPrefsStore>();
    // Stored before the game is built, so the service meets it as a choice left by an earlier run.
    prefs->Set(LocalizationService::kLanguagePrefKey, "Klingon");
    auto g = MakeGameWith(std::move(prefs));
    EXPECT_EQ(g->Get<LocalizationService>().CurrentLanguage(), "English");
    EXPECT_EQ(CountLines(*g, "the profile's language 'Klingon' is not supported"), 1u);
    // Falling back changes only the language in use. The stored name is left alone, so it would
    // apply again if the data came to support it.
    EXPECT_EQ(g->Prefs().Get(LocalizationService::kLanguagePrefKey), "Klingon");
}

TEST(Localization, AMissingPhraseIsEmptyAndLoggedOncePerLanguage) {
    auto g = MakeGame();
    auto& loc = g->Get<LocalizationService>();
    // Three lookups of the same missing key must leave one log line, since a label may ask for its
    // text again and again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(loc.GetText("Nowhere (Text)"), "");
    // Text and image lookups report separately, each with its own wording.
    EXPECT_EQ(loc.GetImage("Nowhere (Image)"), "");
    EXPECT_FALSE(loc.HasPhrase("Nowhere (Text)"));
    EXPECT_EQ(CountLines(*g, "no text phrase 'Nowhere (Text)' in English"), 1u);
    EXPECT_EQ(CountLines(*g, "no image phrase 'Nowhere (Image)' in English"), 1u);
    // A different table is a different fault.
    loc.SetCurrentLanguage("Turkish");
    loc.GetText("Nowhere (Text)");
    loc.GetText("Nowhere (Text)");
    // The language is part of what counts as already reported: the line for English does not
    // silence the one for Turkish, but the second Turkish lookup adds nothing.
    EXPECT_EQ(CountLines(*g, "'Nowhere (Text)' in Turkish"), 1u);
}

TEST(Localization, ParsesPhraseTablesAndReportsBrokenEntries) {
    // A fault in one entry costs only that entry, while a syntax error or a root that is not an
    // object leaves no phrases at all.
    struct Case {
        const char* name;
        const char* text;
        std::map<std::string, std::string> phrases;
        std::vector<std::string> errors;  // parts each error must contain, in order
    };
    const Case cases[] = {
        {"plain",
         R"j({"A (Text)": "a", "B (Image)": "b_sprite"})j",
         {{"A (Text)", "a"}, {"B (Image)", "b_sprite"}},
         {}},
        {"not a string",
         "{\n\"A (Text)\": \"a\",\n\"B (Text)\": 5\n}",
         {{"A (Text)", "a"}},
         {"t.json:3: phrase 'B (Text)' must be a string, found an integer"}},
        {"repeated key keeps the first",
         "{\n\"A (Text)\": \"first\",\n\"A (Text)\": \"second\"\n}",
         {{"A (Text)", "first"}},
         {"t.json:3: phrase 'A (Text)' appears again"}},
        {"empty key", R"j({"": "x", "A (Text)": "a"})j", {{"A (Text)", "a"}}, {"an empty key"}},
        {"syntax error", "{\n\"A (Text)\": \"a\",\n\"B (Text)\" \"b\"\n}", {}, {"t.json:3:"}},
        {"not an object", R"j(["A (Text)"])j", {}, {"expected an object of phrase keys"}},
        {"a value that is an object",
         R"j({"A (Text)": {"x": 1}, "B (Text)": "b"})j",
         {{"B (Text)", "b"}},
         {"phrase 'A (Text)' must be a string, found an object"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parser gets the text itself; "t.json" is just the name it puts in front of its
        // messages, and no such file exists.
        const PhraseTable t = ParsePhraseTable(c.text, "t.json");
        // Copied into a std::map so the comparison does not depend on the container or the order
        // the table uses.
        const std::map<std::string, std::string> got(t.phrases.begin(), t.phrases.end());
        EXPECT_EQ(got, c.phrases);
        // Must stop the test on a mismatch, because the loop below indexes t.errors by the
        // expected count.
        ASSERT_EQ(t.errors.size(), c.errors.size());
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_NE(t.errors[i].find(c.errors[i]), std::string::npos) << t.errors[i];
    }
}

TEST(Localization, ABrokenTableIsReportedWithItsPathAndTheRestKeepsWorking) {
    TestDir dir;
    WriteLocale(dir.Path(), kBothLanguages,
                {{"English", "{\n  \"Ready (Text)\": \"Ready\",\n  \"Race (Text)\": 7\n}\n"},
                 {"Turkish", "{\n  \"Ready (Text)\": \"Hazır\"\n  ,,\n}\n"}});
    auto g = MakeGameWith(nullptr, dir.Path().string());
    auto& loc = g->Get<LocalizationService>();

    const std::string english = (dir / "locale" / "English.json").string();
    const std::string turkish = (dir / "locale" / "Turkish.json").string();
    EXPECT_EQ(CountLines(*g, english + ":3: phrase 'Race (Text)' must be a string"), 1u);
    // Logged although nothing has chosen Turkish yet: the tables of all listed languages are
    // checked, not just the current one's.
    EXPECT_EQ(CountLines(*g, turkish + ":3:"), 1u);
    EXPECT_EQ(loc.GetText("Ready (Text)"), "Ready");
    // A phrase dropped for its type behaves like one that was never there.
    EXPECT_EQ(loc.GetText("Race (Text)"), "");
    // The broken language can still be chosen; it simply has no phrases.
    EXPECT_TRUE(loc.SetCurrentLanguage("Turkish"));
    EXPECT_EQ(loc.GetText("Ready (Text)"), "");
}

TEST(Localization, AMissingTableIsReported) {
    TestDir dir;
    // The list names Turkish but no Turkish.json is written, and the lookups in English must not
    // suffer from that.
    WriteLocale(dir.Path(), kBothLanguages, {{"English", R"j({"Ready (Text)": "Ready"})j"}});
    auto g = MakeGameWith(nullptr, dir.Path().string());
    EXPECT_EQ(g->Get<LocalizationService>().GetText("Ready (Text)"), "Ready");
    EXPECT_EQ(CountLines(*g, (dir / "locale" / "Turkish.json").string() + ": the phrase table "
                                                                          "cannot be read"),
              1u);
}

// --- the language list ---------------------------------------------------------------------

TEST(Localization, TheLanguagesAndTheDefaultComeFromTheDataFolder) {
    TestDir dir;
    // The default is the last of the three, so a service that simply took the first language, or
    // English, would fail here.
    WriteLocale(dir.Path(),
                R"j({"languages": ["Deutsch", "English", "Turkish"], "default": "Turkish"})j",
                {{"English", R"j({"Ready (Text)": "Ready"})j"},
                 {"Turkish", R"j({"Ready (Text)": "Hazır"})j"},
                 {"Deutsch", R"j({"Ready (Text)": "Bereit"})j"}});
    auto g = MakeGameWith(nullptr, dir.Path().string());
    auto& loc = g->Get<LocalizationService>();
    EXPECT_EQ(CountLines(*g, "LocalizationService"), 0u) << "a good list reports nothing";
    // Languages keep the order of the list.
    EXPECT_EQ(loc.Languages(), (std::vector<std::string>{"Deutsch", "English", "Turkish"}));
    EXPECT_EQ(loc.DefaultLanguage(), "Turkish");
    EXPECT_EQ(loc.CurrentLanguage(), "Turkish");
    EXPECT_EQ(loc.GetText("Ready (Text)"), "Hazır");
    ASSERT_TRUE(loc.SetCurrentLanguage("Deutsch"));
    EXPECT_EQ(loc.GetText("Ready (Text)"), "Bereit");
    EXPECT_EQ(g->Prefs().Get(LocalizationService::kLanguagePrefKey), "Deutsch");
    EXPECT_FALSE(loc.SetCurrentLanguage("Klingon"));

    // The next game on the same data starts in the chosen one.
    auto prefs = std::make_unique<MemoryPrefsStore>();
    // A fresh store holding only the stored choice stands for the next start; it must win over the
    // list's default, Turkish.
    prefs->Set(LocalizationService::kLanguagePrefKey, "Deutsch");
    auto next = MakeGameWith(std::move(prefs), dir.Path().string());
    EXPECT_EQ(next->Get<LocalizationService>().GetText("Ready (Text)"), "Bereit");
}

TEST(Localization, ABrokenLanguageListIsReportedWithFileAndPathAndTheServiceCarriesOn) {
    // Each case pairs a faulty list with the reports it must cause and the languages and default
    // that remain. The folder always has an English and a Turkish table, which is what the service
    // falls back on when the list gives it no languages.
    struct Case {
        const char* name;
        const char* list;                 // null: no file at all
        std::vector<std::string> errors;  // each must be in a log line naming the file
        std::vector<std::string> languages;
        std::string defaultLanguage;
    };
    // Messages name the place by JSON pointer: list entries count from 0, so 5 is /languages/1,
    // and a slash inside a key is written ~1, so "extra/key" becomes /extra~1key. A syntax error
    // gives line and column instead: 3:1 is the closing brace after the trailing comma. A valid
    // default survives a broken list: Turkish is kept even where "languages" is only a string.
    const Case cases[] = {
        {"missing file",
         nullptr,
         {": the language list cannot be read", ": no languages listed; using the phrase tables"},
         {"English", "Turkish"},
         "English"},
        {"syntax error",
         "{\n\"languages\": [\"Turkish\",\n}",
         {":3:1: not valid JSON", ": no languages listed"},
         {"English", "Turkish"},
         "English"},
        {"not an object",
         R"j(["English"])j",
         {": /: expected an object"},
         {"English", "Turkish"},
         "English"},
        {"languages not a list",
         R"j({"languages": "Turkish", "default": "Turkish"})j",
         {": /languages: expected a list of language names, found a string"},
         {"English", "Turkish"},
         "Turkish"},
        {"broken entries are skipped",
         R"j({"languages": ["Turkish", 5, "", "../English", "Turkish", "English"],
              "default": "English"})j",
         {": /languages/1: expected a language name", "found an integer",
          ": /languages/2: expected a language name", ": /languages/3: expected a language name",
          ": /languages/4: \"Turkish\" is listed again"},
         {"Turkish", "English"},
         "English"},
        {"default not listed",
         R"j({"languages": ["Turkish", "English"], "default": "Klingon"})j",
         {": /default: \"Klingon\" is not one of the languages",
          ": no default language; using Turkish, the first of the languages"},
         {"Turkish", "English"},
         "Turkish"},
        {"default missing",
         R"j({"languages": ["English", "Turkish"]})j",
         {": /: missing \"default\""},
         {"English", "Turkish"},
         "English"},
        {"default not a string",
         R"j({"languages": ["English", "Turkish"], "default": 1})j",
         {": /default: expected one of the languages, found an integer"},
         {"English", "Turkish"},
         "English"},
        {"unknown key",
         R"j({"languages": ["English"], "default": "English", "extra/key": true})j",
         {": /extra~1key: unexpected key"},
         {"English"},
         "English"},
        {"listed language without a table",
         R"j({"languages": ["English", "Deutsch"], "default": "English"})j",
         {"Deutsch.json: the phrase table cannot be read"},
         {"English", "Deutsch"},
         "English"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so every case gets its own folder and no file of an earlier
        // case is left in it.
        TestDir dir;
        // A null pointer cannot become a std::string, so the missing-file case writes an empty
        // list here and removes it again below.
        WriteLocale(dir.Path(), c.list ? c.list : "",
                    {{"English", R"j({"Ready (Text)": "Ready"})j"},
                     {"Turkish", R"j({"Ready (Text)": "Hazır"})j"}});
        const fs::path list = dir / "locale" / "languages.json";
        if (!c.list) fs::remove(list);
        auto g = MakeGameWith(nullptr, dir.Path().string());
        auto& loc = g->Get<LocalizationService>();
        for (const std::string& e : c.errors) {
            // Parts that start with a colon continue the list's own path and are searched together
            // with it; the others, such as "found an integer" or "Deutsch.json: ...", are searched
            // as they stand.
            const std::string file = e.starts_with(":") ? list.string() : "";
            EXPECT_EQ(CountLines(*g, file + e), 1u) << e;
        }
        EXPECT_EQ(loc.Languages(), c.languages);
        EXPECT_EQ(loc.DefaultLanguage(), c.defaultLanguage);
        // Whatever the list, the game still has words to show.
        EXPECT_EQ(loc.GetText("Ready (Text)"), c.defaultLanguage == "Turkish" ? "Hazır" : "Ready");
        // The last language must be selectable in every case, including Deutsch, which is listed
        // but has no table.
        EXPECT_TRUE(loc.SetCurrentLanguage(c.languages.back()));
    }
}

TEST(Localization, WithNoLanguageAtAllLookupsAreEmptyAndReported) {
    TestDir dir;
    // Only the folder exists, with neither a list nor a table, so the fallback to the tables finds
    // nothing either.
    fs::create_directories(dir / "locale");
    auto g = MakeGameWith(nullptr, dir.Path().string());
    auto& loc = g->Get<LocalizationService>();
    EXPECT_EQ(CountLines(*g, "using the phrase tables in " + (dir / "locale").string() + ": none"),
              1u);
    EXPECT_TRUE(loc.Languages().empty());
    EXPECT_EQ(loc.CurrentLanguage(), "");
    EXPECT_EQ(loc.GetText("Ready (Text)"), "");
    // Asked twice on purpose: the count below shows that the report is made once even when there
    // is no current language.
    EXPECT_EQ(loc.GetText("Ready (Text)"), "");
    EXPECT_EQ(CountLines(*g, "no text phrase 'Ready (Text)' in no language"), 1u);
    // English is not built in; without a list or a table it is refused like any other name.
    EXPECT_FALSE(loc.SetCurrentLanguage("English"));
}

TEST(Localization, AStoredLanguageOfAnotherTypeIsReportedByTheProfileAndTheDefaultIsUsed) {
    auto prefs = std::make_unique<MemoryPrefsStore>();
    // Uses just the key's name with an explicit int, going round the string type that
    // kLanguagePrefKey carries, to plant a value of the wrong type.
    prefs->Set<int>(LocalizationService::kLanguagePrefKey.name, 2);
    auto g = MakeGameWith(std::move(prefs));
    auto& loc = g->Get<LocalizationService>();
    // Unlike an unsupported name, a value of the wrong type counts as no choice at all, so the
    // default applies.
    EXPECT_EQ(loc.CurrentLanguage(), loc.DefaultLanguage());
    EXPECT_EQ(CountLines(*g, R"(Profile key "kx_Language" holds an int, read as string: )"
                             R"(treated as missing)"),
              1u);
    // Picking a language writes it as a string again, so the next game reads it cleanly.
    ASSERT_TRUE(loc.SetCurrentLanguage("Turkish"));
    EXPECT_EQ(g->Prefs().Get(LocalizationService::kLanguagePrefKey), "Turkish");
}

// --- the shipped tables --------------------------------------------------------------------

/// Every phrase the game's components look up.
const std::vector<std::string> kGamePhrases = {
    "All (Text)",
    "Buy (Text)",
    "Buy For (Text)",
    "Free (Text)",
    "Front Bumper Lip Warning (Text)",
    "Highway (Text)",
    "Input Placeholder (Text)",
    "Level (Text)",
    "Loading (Image)",
    "Night (Text)",
    "Not Enough Coins (Text)",
    // One colour purchase screen asks for the phrase with a trailing space.
    "Not Enough Coins (Text) ",
    "Not Ready (Text)",
    "Parkour (Text)",
    "Player (Text)",
    "Race (Text)",
    "Ready (Text)",
    "Room (Text)",
    "Slow Down (Text)",
    "Quest (Text) (1)",
    "Quest (Text) (2)",
    "Quest (Text) (3)",
    "Quest (Text) (4)",
    "Quest (Text) (5)",
    "Quest (Text) (6)",
    "Quest (Text) (7)",
    "Quest (Text) (8)",
    "Quest (Text) (9)",
    "Quest (Text) (10)",
    "Quest (Text) (11)",
    "Quest (Text) (12)",
};

// Reads the file without a game, so the parser's errors can be checked directly. A file that
// cannot be opened is not caught here: the text is then empty and goes to the parser as it is.
// Binary mode keeps the bytes as they are on disk.
PhraseTable LoadShipped(const std::string& language) {
    const std::string path = std::string(KX_SOURCE_DIR) + "/data/locale/" + language + ".json";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return ParsePhraseTable(text.str(), path);
}

// Reads the list the same way as LoadShipped reads a table, but returns the parsed names, the
// default and the errors.
LanguageList ShippedLanguages() {
    const std::string path = std::string(KX_SOURCE_DIR) + "/data/locale/languages.json";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return ParseLanguageList(text.str(), path);
}

TEST(LocalizationData, TheShippedLanguageListIsCleanAndTheGameStartsInItsDefault) {
    const LanguageList list = ShippedLanguages();
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(list.errors.empty()) << list.errors.front();
    EXPECT_GE(list.languages.size(), 2u);
    auto g = MakeGame();
    auto& loc = g->Get<LocalizationService>();
    // The service must come to the same list as the parser alone, so no fallback has quietly
    // replaced the shipped one.
    EXPECT_EQ(loc.Languages(), list.languages);
    EXPECT_EQ(loc.CurrentLanguage(), list.defaultLanguage);
    EXPECT_EQ(CountLines(*g, "LocalizationService"), 0u);
}

TEST(LocalizationData, EveryListedTableHoldsEveryPhraseOfTheGame) {
    const LanguageList list = ShippedLanguages();
    // Needed before the comparison below, which takes the first table as its reference and has
    // none if the list is empty.
    ASSERT_FALSE(list.languages.empty());
    std::map<std::string, PhraseTable> tables;
    for (const std::string& language : list.languages) {
        SCOPED_TRACE(language);
        // The reference points into the map; std::map keeps elements in place, so adding later
        // tables does not disturb it.
        const PhraseTable& t = tables[language] = LoadShipped(language);
        EXPECT_TRUE(t.errors.empty()) << t.errors.front();
        for (const std::string& key : kGamePhrases) {
            SCOPED_TRACE(key);
            auto it = t.phrases.find(key);
            // An assertion, because the next line reads through the iterator. The first missing
            // phrase therefore ends the whole test.
            ASSERT_NE(it, t.phrases.end());
            EXPECT_FALSE(it->second.empty());
        }
    }
    // Reduces a table to its keys, since the texts are meant to differ between languages.
    const auto keysOf = [](const PhraseTable& t) {
        std::set<std::string> keys;
        for (const auto& [k, v] : t.phrases) keys.insert(k);
        return keys;
    };
    std::set<std::string> images;
    for (const auto& [language, t] : tables) {
        // The loop above proves only that the phrases in kGamePhrases are present; this also finds
        // a key that one table has beyond them and another lacks.
        EXPECT_EQ(keysOf(t), keysOf(tables.begin()->second))
            << language << ": a phrase in one language only shows as blank in the other";
        // Image phrases name sprites, which differ per language.
        images.insert(t.phrases.at("Loading (Image)"));
    }
    // A set drops duplicates, so equal sizes mean that no two languages share a loading image.
    // With two tables both naming the same sprite it would be 1 against 2.
    EXPECT_EQ(images.size(), tables.size());
}

TEST(LocalizationData, EveryPhraseWrittenInTheSourcesIsInTheTables) {
    std::vector<PhraseTable> tables;
    for (const std::string& language : ShippedLanguages().languages)
        tables.push_back(LoadShipped(language));
    ASSERT_FALSE(tables.empty());
    const fs::path root = KX_SOURCE_DIR;
    // Compared with the folder's own name, so such a folder is skipped at any depth, not just
    // below the root.
    const std::set<std::string> skipDirs = {"build", "tests", ".git", "locale"};
    // Matches a quoted literal ending in (Text) or (Image), then optionally a number in
    // parentheses and one trailing space, so "Quest (Text) (3)" and "Not Enough Coins (Text) " are
    // both found whole. A literal with a backslash in it does not match. Group 1 is the key
    // without its quotes.
    const std::regex literal(R"re("([^"\\\n]* \((?:Text|Image)\)(?: \(\d+\))? ?)")re");
    std::vector<std::string> missing;
    size_t found = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        if (it->is_directory()) {
            // Has to happen before the loop's ++it, which would otherwise step into the folder.
            if (skipDirs.contains(p.filename().string())) it.disable_recursion_pending();
            continue;
        }
        const std::string ext = p.extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".json" && ext != ".kxs") continue;
        if (p.stem() == "Localization") continue;  // its comments show made-up keys
        std::ifstream in(p);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            const size_t comment = line.find("//");
            for (std::sregex_iterator m(line.begin(), line.end(), literal), end; m != end; ++m) {
                // A key that starts after the first // on its line is taken as part of a comment
                // and is not required in the tables.
                if (comment != std::string::npos && size_t(m->position(0)) > comment) continue;
                const std::string key = (*m)[1];
                ++found;
                // One table without the key is enough to report it: a phrase present in English
                // only would show as blank in Turkish.
                const bool everywhere =
                    std::all_of(tables.begin(), tables.end(),
                                [&](const auto& t) { return t.phrases.contains(key); });
                if (!everywhere)
                    missing.push_back(p.lexically_relative(root).string() + ":" +
                                      std::to_string(n) + ": '" + key + "'");
            }
        }
    }
    // Misses are gathered first and reported together with file and line, so one run shows all of
    // them.
    std::string list;
    for (const std::string& m : missing) list += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << "phrases used but not translated:" << list;
    // The count goes into the test's result as information and does not decide whether it passes.
    RecordProperty("phrasesFound", int(found));
}

}  // namespace
}  // namespace kx::test
