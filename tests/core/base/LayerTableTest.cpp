/*
 * Checks the table of 32 layers that gives layers their names and says which pairs collide. The
 * tests load the shipped file, change a table directly and parse inline JSON, then compare lookups
 * by name and index with the collision matrix and its bit masks. A new table lets all layers
 * collide, and files and setters only take pairs away or put them back. Bad input must give an
 * error with the file, the JSON path and the expectation, and leave a default table behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/LayerTable.h"

namespace kx {
namespace {

TEST(LayerTable, ShippedFileNamesTheGameLayersAndItsMatrix) {
    // KX_SOURCE_DIR is defined by the build, so the real data file is found whatever folder the
    // test runs in.
    const auto loaded = LayerTable::Load(std::string(KX_SOURCE_DIR) + "/data/layers.json");
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    const LayerTable& t = loaded.value;
    const std::pair<int, const char*> expected[] = {
        {0, "Default"},  {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"},
        {5, "UI"},       {8, "PlayerCar"},     {9, "Traffic"},        {10, "Ground"},
        {11, "Trigger"}, {12, "Building"}};
    // Checks both directions, so a name given to the wrong index fails whichever way it is looked
    // up.
    for (const auto& [index, name] : expected) {
        EXPECT_EQ(t.Name(index), name) << index;
        EXPECT_EQ(t.Find(name), index) << name;
    }
    // An unnamed layer is still valid and has an empty name, while an unknown name yields no index
    // at all.
    EXPECT_EQ(t.Name(3), "");
    EXPECT_FALSE(t.Find("Nope"));

    // Dereferencing is fine here because the loop above has looked up these same names.
    const int car = *t.Find("PlayerCar"), ground = *t.Find("Ground"), trig = *t.Find("Trigger");
    const int building = *t.Find("Building"), traffic = *t.Find("Traffic");
    EXPECT_TRUE(t.Collides(car, ground));
    EXPECT_TRUE(t.Collides(car, trig));
    EXPECT_TRUE(t.Collides(car, building));
    EXPECT_TRUE(t.Collides(car, traffic));
    EXPECT_FALSE(t.Collides(trig, trig));
    EXPECT_FALSE(t.Collides(trig, ground));
    EXPECT_FALSE(t.Collides(ground, trig));  // the matrix is symmetric
    EXPECT_FALSE(t.Collides(ground, building));
}

TEST(LayerTable, MatrixAndMasksAgree) {
    LayerTable t;
    // All 32 bits are set: a new table lets layer 7 collide with every layer, itself included.
    EXPECT_EQ(t.CollisionMask(7), 0xFFFFFFFFu);
    // One call changes both rows of the matrix: layer 7 loses bit 31 and layer 31 loses bit 7. A
    // reader may therefore use the mask of either layer.
    ASSERT_TRUE(t.SetCollides(7, 31, false));
    EXPECT_FALSE(t.Collides(7, 31));
    EXPECT_FALSE(t.Collides(31, 7));
    EXPECT_EQ(t.CollisionMask(7), ~(1u << 31));
    EXPECT_EQ(t.CollisionMask(31), ~(1u << 7));
    // The pair is given the other way round on purpose; either order must restore it.
    ASSERT_TRUE(t.SetCollides(31, 7, true));
    EXPECT_TRUE(t.Collides(7, 31));

    // Layers run from 0 to 31. Beyond that a setter returns false, a query answers false, a mask
    // is 0 and a name is empty, so no index reaches a shift or an array out of range.
    EXPECT_FALSE(t.SetCollides(-1, 3, false));
    EXPECT_FALSE(t.SetCollides(3, 32, false));
    EXPECT_FALSE(t.Collides(3, 32));
    EXPECT_EQ(t.CollisionMask(40), 0u);
    EXPECT_EQ(t.Name(-1), "");
}

TEST(LayerTable, NamesAreUniqueAndMasksNeedKnownNames) {
    LayerTable t;
    EXPECT_TRUE(t.SetName(8, "PlayerCar"));
    EXPECT_TRUE(t.SetName(8, "PlayerCar"));  // renaming to itself is fine
    // Layer 8 holds the name already. A second holder would make a lookup by name ambiguous.
    EXPECT_FALSE(t.SetName(9, "PlayerCar"));
    EXPECT_FALSE(t.SetName(32, "Far"));
    // Default is known without loading anything, as layer 0. With PlayerCar on 8 the mask is 1 +
    // 256 = 257.
    EXPECT_EQ(t.MaskOf({"Default", "PlayerCar"}), (1u << 0) | (1u << 8));
    // One unknown name voids the whole mask; a partial one would hide a misspelt layer.
    EXPECT_FALSE(t.MaskOf({"Default", "Missing"}));
}

TEST(LayerTable, ReadsLayersInAnyOrderWithoutIgnoreList) {
    // The index may come before or after the name, layers need not be sorted, and without an
    // ignore list every pair still collides.
    const auto r = LayerTable::FromJson(
        R"({"layers": [{"index": 12, "name": "Building"}, {"name": "Default", "index": 0}]})",
        "inline.json");
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.value.Find("Building"), 12);
    EXPECT_EQ(r.value.Name(1), "");  // only the file's names count
    EXPECT_TRUE(r.value.Collides(12, 12));
}

// One refused input. The path and the reason are looked for separately, so the text between them
// is free to change.
struct BadLayers {
    const char* text;
    const char* where;  // the JSON path the message must name
    const char* what;   // and what it says was expected or wrong
};

class LayerTableRejects : public ::testing::TestWithParam<BadLayers> {};

TEST_P(LayerTableRejects, NamingFilePathAndExpectation) {
    const BadLayers& c = GetParam();
    // The second argument is only the name used in messages; the text comes from the case and no
    // such file is opened.
    const auto r = LayerTable::FromJson(c.text, "data/layers.json");
    ASSERT_FALSE(r.Ok());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the file name.
    EXPECT_EQ(r.error.rfind("data/layers.json: ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(c.where), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(c.what), std::string::npos) << r.error;
    // The refused table is the safe default, not a half-read one.
    EXPECT_TRUE(r.value.Collides(11, 11));
}

// Each input has one mistake, or breaks off early. Paths count from 0, so the second name of the
// second pair is [1][1]. A repeated index or name is reported at the later layer, with the earlier
// one named in the message.
INSTANTIATE_TEST_SUITE_P(
    BadInput, LayerTableRejects,
    ::testing::Values(
        BadLayers{R"({"layers": [ {"index": 0, "name": "Default"} )", "line 1", "parse error"},
        BadLayers{"", "line 1", "parse error"}, BadLayers{R"([1, 2])", "$:", "expected an object"},
        BadLayers{R"({"layer": []})", "$.layer:", "unexpected key"},
        BadLayers{R"({"ignoreCollisions": []})", "$:", "missing key \"layers\""},
        BadLayers{R"({"layers": {"0": "Default"}})", "$.layers:", "expected an array"},
        BadLayers{R"({"layers": [{"index": 0, "name": "A"}, 7]})",
                  "$.layers[1]:", "found number 7"},
        BadLayers{R"({"layers": [{"index": 40, "name": "A"}]})",
                  "$.layers[0].index:", "expected an integer 0..31, found number 40"},
        BadLayers{R"({"layers": [{"index": -1, "name": "A"}]})", "$.layers[0].index:", "0..31"},
        BadLayers{R"({"layers": [{"index": 2.5, "name": "A"}]})",
                  "$.layers[0].index:", "found number 2.5"},
        BadLayers{R"({"layers": [{"index": "3", "name": "A"}]})",
                  "$.layers[0].index:", "found string \"3\""},
        BadLayers{R"({"layers": [{"name": "A"}]})", "$.layers[0]:", "missing key \"index\""},
        BadLayers{R"({"layers": [{"index": 1}]})", "$.layers[0]:", "missing key \"name\""},
        BadLayers{R"({"layers": [{"index": 1, "name": ""}]})",
                  "$.layers[0].name:", "non-empty string"},
        BadLayers{R"({"layers": [{"index": 1, "name": "A", "colour": 3}]})",
                  "$.layers[0].colour:", "unexpected key"},
        BadLayers{R"({"layers": [{"index": 1, "name": "A"}, {"index": 1, "name": "B"}]})",
                  "$.layers[1].index:", "already named \"A\""},
        BadLayers{R"({"layers": [{"index": 1, "name": "A"}, {"index": 2, "name": "A"}]})",
                  "$.layers[1].name:", "already used by layer 1"},
        BadLayers{R"({"layers": [], "ignoreCollisions": {"A": "B"}})",
                  "$.ignoreCollisions:", "expected an array"},
        BadLayers{R"({"layers": [{"index": 1, "name": "A"}], "ignoreCollisions": [["A"]]})",
                  "$.ignoreCollisions[0]:", "a pair of layer names"},
        BadLayers{R"({"layers": [{"index": 1, "name": "A"}], "ignoreCollisions": [["A", 1]]})",
                  "$.ignoreCollisions[0][1]:", "expected a layer name"},
        BadLayers{
            R"({"layers": [{"index": 1, "name": "A"}],
                "ignoreCollisions": [["A", "A"], ["A", "Bulding"]]})",
            "$.ignoreCollisions[1][1]:", "unknown layer \"Bulding\""}));

TEST(LayerTable, MissingFileIsReportedByName) {
    // A file that cannot be opened comes back as an error in the result, like bad JSON does, so
    // callers have one way to check.
    const auto r = LayerTable::Load("/nonexistent/dir/layers.json");
    ASSERT_FALSE(r.Ok());
    EXPECT_NE(r.error.find("/nonexistent/dir/layers.json"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("cannot open"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace kx
