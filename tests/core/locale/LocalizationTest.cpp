#include <gtest/gtest.h>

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

size_t CountLines(Game& g, const std::string& part) {
    size_t n = 0;
    for (const std::string& l : g.Logs().Lines()) n += l.find(part) != std::string::npos;
    return n;
}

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
    loc.OnLanguageChanged().Add(&heard, [&](const std::string& l) { heard.push_back(l); });
    ASSERT_TRUE(loc.SetCurrentLanguage("Turkish"));
    EXPECT_EQ(loc.CurrentLanguage(), "Turkish");
    EXPECT_EQ(loc.GetText("Ready (Text)"), "Hazır");
    EXPECT_EQ(loc.GetText("Player (Text)"), "Oyuncu");
    EXPECT_EQ(loc.GetImage("Loading (Image)"), "Loading_Turkish");
    EXPECT_EQ(g->Prefs().Get(LocalizationService::kLanguagePrefKey), "Turkish");

    // Choosing the current language again is no change and raises nothing.
    EXPECT_TRUE(loc.SetCurrentLanguage("Turkish"));
    EXPECT_EQ(heard, std::vector<std::string>{"Turkish"});
}

TEST(Localization, RefusesUnsupportedLanguages) {
    auto g = MakeGame();
    auto& loc = g->Get<LocalizationService>();
    int raised = 0;
    loc.OnLanguageChanged().Add(&raised, [&](const std::string&) { ++raised; });
    for (const char* bad : {"German", "english", "", "Turkish "}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(loc.SetCurrentLanguage(bad));
        EXPECT_EQ(loc.CurrentLanguage(), "English");
        EXPECT_TRUE(g->Logs().Contains("LocalizationService: language '" + std::string(bad) +
                                       "' is not supported; staying with English"));
    }
    EXPECT_EQ(raised, 0);
    EXPECT_FALSE(g->Prefs().HasKey(LocalizationService::kLanguagePrefKey));
}

TEST(Localization, TheChosenLanguageIsRememberedByTheProfile) {
    TestDir dir;
    const fs::path profile = dir / "player.db";
    {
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
    prefs->Set(LocalizationService::kLanguagePrefKey, "Klingon");
    auto g = MakeGameWith(std::move(prefs));
    EXPECT_EQ(g->Get<LocalizationService>().CurrentLanguage(), "English");
    EXPECT_EQ(CountLines(*g, "the profile's language 'Klingon' is not supported"), 1u);
    EXPECT_EQ(g->Prefs().Get(LocalizationService::kLanguagePrefKey), "Klingon");
}

TEST(Localization, AMissingPhraseIsEmptyAndLoggedOncePerLanguage) {
    auto g = MakeGame();
    auto& loc = g->Get<LocalizationService>();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(loc.GetText("Nowhere (Text)"), "");
    EXPECT_EQ(loc.GetImage("Nowhere (Image)"), "");
    EXPECT_FALSE(loc.HasPhrase("Nowhere (Text)"));
    EXPECT_EQ(CountLines(*g, "no text phrase 'Nowhere (Text)' in English"), 1u);
    EXPECT_EQ(CountLines(*g, "no image phrase 'Nowhere (Image)' in English"), 1u);
    // A different table is a different fault.
    loc.SetCurrentLanguage("Turkish");
    loc.GetText("Nowhere (Text)");
    loc.GetText("Nowhere (Text)");
    EXPECT_EQ(CountLines(*g, "'Nowhere (Text)' in Turkish"), 1u);
}

TEST(Localization, ParsesPhraseTablesAndReportsBrokenEntries) {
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
        const PhraseTable t = ParsePhraseTable(c.text, "t.json");
        const std::map<std::string, std::string> got(t.phrases.begin(), t.phrases.end());
        EXPECT_EQ(got, c.phrases);
        ASSERT_EQ(t.errors.size(), c.errors.size());
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_NE(t.errors[i].find(c.errors[i]), std::string::npos) << t.errors[i];
    }
}

TEST(Localization, ABrokenTableIsReportedWithItsPathAndTheRestKeepsWorking) {
    TestDir dir;
    fs::create_directories(dir / "locale");
    std::ofstream(dir / "locale" / "English.json") << "{\n  \"Ready (Text)\": \"Ready\",\n"
                                                      "  \"Race (Text)\": 7\n}\n";
    std::ofstream(dir / "locale" / "Turkish.json") << "{\n  \"Ready (Text)\": \"Hazır\"\n  ,,\n}\n";
    auto g = MakeGameWith(nullptr, dir.Path().string());
    auto& loc = g->Get<LocalizationService>();

    const std::string english = (dir / "locale" / "English.json").string();
    const std::string turkish = (dir / "locale" / "Turkish.json").string();
    EXPECT_EQ(CountLines(*g, english + ":3: phrase 'Race (Text)' must be a string"), 1u);
    EXPECT_EQ(CountLines(*g, turkish + ":3:"), 1u);
    EXPECT_EQ(loc.GetText("Ready (Text)"), "Ready");
    EXPECT_EQ(loc.GetText("Race (Text)"), "");
    // The broken language can still be chosen; it simply has no phrases.
    EXPECT_TRUE(loc.SetCurrentLanguage("Turkish"));
    EXPECT_EQ(loc.GetText("Ready (Text)"), "");
}

TEST(Localization, AMissingTableIsReported) {
    TestDir dir;
    fs::create_directories(dir / "locale");
    std::ofstream(dir / "locale" / "English.json") << R"j({"Ready (Text)": "Ready"})j";
    auto g = MakeGameWith(nullptr, dir.Path().string());
    EXPECT_EQ(g->Get<LocalizationService>().GetText("Ready (Text)"), "Ready");
    EXPECT_EQ(CountLines(*g, (dir / "locale" / "Turkish.json").string() + ": the phrase table "
                                                                          "cannot be read"),
              1u);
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

PhraseTable LoadShipped(const std::string& language) {
    const std::string path = std::string(KX_SOURCE_DIR) + "/data/locale/" + language + ".json";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return ParsePhraseTable(text.str(), path);
}

TEST(LocalizationData, BothTablesHoldEveryPhraseOfTheGame) {
    const PhraseTable english = LoadShipped("English");
    const PhraseTable turkish = LoadShipped("Turkish");
    EXPECT_TRUE(english.errors.empty()) << english.errors.front();
    EXPECT_TRUE(turkish.errors.empty()) << turkish.errors.front();
    for (const std::string& key : kGamePhrases) {
        SCOPED_TRACE(key);
        for (const PhraseTable* t : {&english, &turkish}) {
            auto it = t->phrases.find(key);
            ASSERT_NE(it, t->phrases.end());
            EXPECT_FALSE(it->second.empty());
        }
    }
    std::set<std::string> en, tr;
    for (const auto& [k, v] : english.phrases) en.insert(k);
    for (const auto& [k, v] : turkish.phrases) tr.insert(k);
    EXPECT_EQ(en, tr) << "a phrase in one language only shows as blank in the other";
    // Image phrases name sprites, which differ per language.
    EXPECT_NE(english.phrases.at("Loading (Image)"), turkish.phrases.at("Loading (Image)"));
}

TEST(LocalizationData, EveryPhraseWrittenInTheSourcesIsInTheTables) {
    const PhraseTable english = LoadShipped("English");
    const PhraseTable turkish = LoadShipped("Turkish");
    const fs::path root = KX_SOURCE_DIR;
    const std::set<std::string> skipDirs = {"build", "tests", ".git", "locale"};
    const std::regex literal(R"re("([^"\\\n]* \((?:Text|Image)\)(?: \(\d+\))? ?)")re");
    std::vector<std::string> missing;
    size_t found = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        if (it->is_directory()) {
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
                if (comment != std::string::npos && size_t(m->position(0)) > comment) continue;
                const std::string key = (*m)[1];
                ++found;
                if (!english.phrases.contains(key) || !turkish.phrases.contains(key))
                    missing.push_back(p.lexically_relative(root).string() + ":" +
                                      std::to_string(n) + ": '" + key + "'");
            }
        }
    }
    std::string list;
    for (const std::string& m : missing) list += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << "phrases used but not translated:" << list;
    RecordProperty("phrasesFound", int(found));
}

}  // namespace
}  // namespace kx::test
