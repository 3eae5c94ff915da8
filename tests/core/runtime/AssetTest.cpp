/*
 * Writes two small JSON assets into a temporary data directory, starts a game on it and loads them
 * by name, checking defaults, caching and error reporting. The files must exist before the loads.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"

namespace kx::test {
namespace {

struct TestSettings {
    KX_TYPE_INLINE(TestSettings) { KX_FIELDS(type, startCurrency, driftTime, title); }
    int startCurrency = 100;
    float driftTime = 1.5f;
    std::string title;
};

TEST(DataAssets, LoadLazilyByNameAreKeptAndBadFilesAreReportedOnce) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kx_assets_" + std::to_string(getpid()));
    fs::create_directories(dir / "assets");
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // game looks for it.
    std::ofstream(dir / "assets" / "Settings.json") << R"({"startCurrency": 5000, "title": "kx"})";
    // Valid JSON with a string in an integer field, so it is the field check that fails, not the
    // parser.
    std::ofstream(dir / "assets" / "Broken.json") << R"({"startCurrency": "lots"})";
    GameOptions o;
    o.dataDir = dir.string();
    o.modules.push_back([](TypeRegistry& r) { r.Register<TestSettings>(); });
    Game g(std::move(o));

    TestSettings* s = g.LoadAsset<TestSettings>("Settings");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->startCurrency, 5000);
    EXPECT_FLOAT_EQ(s->driftTime, 1.5f) << "fields the file leaves out keep their defaults";
    EXPECT_EQ(s->title, "kx");
    s->startCurrency = 7;  // the same object comes back: loaded once, kept
    EXPECT_EQ(g.LoadAsset<TestSettings>("Settings")->startCurrency, 7);

    EXPECT_EQ(g.LoadAsset<TestSettings>("Broken"), nullptr);
    EXPECT_EQ(g.LoadAsset<TestSettings>("Broken"), nullptr);
    // Both failed loads above feed this count; one line in total means the second failure was
    // silent.
    size_t reports = 0;
    for (const auto& l : g.Logs().Lines())
        reports += l.find("Broken.json: /startCurrency: expected an integer") != std::string::npos;
    EXPECT_EQ(reports, 1u);
    EXPECT_EQ(g.LoadAsset<TestSettings>("Nowhere"), nullptr);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kx::test
