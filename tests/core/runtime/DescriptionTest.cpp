/*
 * Covers how described types (enums, records, components and their operations) are read from scene
 * data, written back and checked. Most tests build a game with Racer and FastRacer registered,
 * load a one-car scene through Load and then inspect either the component or the error text. The
 * last test goes the other way: it registers faulty descriptions and expects the Game constructor
 * to throw.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "core/runtime/NamedRefs.h"

namespace kx::test {
namespace {

// The gap before 5 matters: 2 lies between valid values yet names no enumerator, so a plain range
// check would wrongly accept it.
KX_ENUM(Mode, FreeRide, Drift, Race = 5)

struct Lap {
    KX_RECORD(Lap)
    float time = 0;
    Mode mode = Mode::FreeRide;
    std::vector<int> checkpoints;
};
void Lap::Describe(RecordBuilder<Lap>& record) { KX_FIELDS(record, time, mode, checkpoints); }

// Nests a record, a list of records and an object reference, so one field exercises every level of
// the error paths. The reference makes the whole record wait until the file's objects are known.
struct Season {
    KX_RECORD(Season)
    std::string name;
    Lap best;
    std::vector<Lap> laps;
    Ref<GameObject> marker;
};
void Season::Describe(RecordBuilder<Season>& record) {
    KX_FIELDS(record, name, best, laps, marker);
}

class Racer : public Component {
    KX_COMPONENT_INLINE(Racer, Component) {
        KX_FIELDS(type, mode, season, track, next);
        // Computed from the laps and given no setter, so data that tries to set lapCount is
        // refused as read-only.
        type.Property("lapCount", [](const Racer& r) { return int(r.season.laps.size()); });
        KX_OPERATIONS(type, SetMode);
    }
    Mode mode = Mode::FreeRide;
    Season season;
    PrefabRef track;
    SceneRef next;
    // Returns the assigned value so a test can see an enum result come back through Invoke.
    Mode SetMode(Mode m) { return mode = m; }
};

// Adds one field to Racer; its data may set inherited fields such as mode beside its own.
class FastRacer : public Racer {
    KX_COMPONENT_INLINE(FastRacer, Racer) { KX_FIELDS(type, boost); }
    float boost = 2;
};

std::unique_ptr<Game> MakeRaceGame() {
    return MakeGame("main", {[](TypeRegistry& r) { r.Register<Racer, FastRacer>(); }});
}

// Splices the fields text, which must be a JSON object, into a scene and returns the load error,
// empty on success. "flag" is object 0 and a possible Ref target; the car is object 1 with one
// component, hence the /objects/1/components/0 prefix in the expected errors.
std::string Load(Game& g, const std::string& fields, const char* type = "Racer") {
    std::string err;
    LoadScene(g,
              std::string(R"({"objects":[{"name":"flag"},{"name":"car","components":[{"type":")") +
                  type + R"(","fields":)" + fields + "}]}]}",
              &err);
    return err;
}

TEST(Descriptions, RecordsAndEnumsRoundTripThroughData) {
    auto g = MakeRaceGame();
    ASSERT_EQ(Load(*g, R"({"mode": "Race", "season": {"name": "S1",
        "best": {"time": 61.5, "mode": 1, "checkpoints": [1, 2, 3]},
        "laps": [{"time": 70}, {"time": 65, "mode": "Drift"}], "marker": "flag"}})"),
              "");
    auto* r = g->FindObject("car")->GetComponent<Racer>();
    EXPECT_EQ(r->mode, Mode::Race);
    EXPECT_EQ(r->season.best.mode, Mode::Drift) << "an enum by number";
    EXPECT_EQ(r->season.best.checkpoints, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(r->season.laps.size(), 2u);
    EXPECT_EQ(r->season.laps[1].mode, Mode::Drift);
    EXPECT_EQ(r->season.laps[0].mode, Mode::FreeRide) << "members the data leaves out keep theirs";
    EXPECT_EQ(r->season.marker.Get(), g->FindObject("flag")) << "a Ref inside a record";

    // Written back, the value reads the same into a fresh component.
    const Json written = r->Type().FindField("season")->get(AccessorSelf(r));
    EXPECT_EQ(written["best"]["mode"], "Drift") << "an enum is written by name";
    auto g2 = MakeRaceGame();
    // The written record goes through text and a second game, so nothing can carry over from the
    // first component; comparing the two Json values then covers every described member, including
    // the marker.
    ASSERT_EQ(Load(*g2, Json({{"season", written}}).dump()), "");
    auto* r2 = g2->FindObject("car")->GetComponent<Racer>();
    EXPECT_EQ(r2->Type().FindField("season")->get(AccessorSelf(r2)), written);

    // The shape is there for the driver and the inspector.
    const ValueDesc* season = r->Type().FindField("season")->desc;
    ASSERT_EQ(season->kind, ValueDesc::Kind::Record);
    EXPECT_TRUE(season->late) << "it holds a Ref, so it waits for the whole file";
    const ValueDesc* laps = season->Member("laps");
    // Stops the test here if the member is missing or is no list, since the next line follows its
    // element pointer.
    ASSERT_TRUE(laps && laps->kind == ValueDesc::Kind::List);
    EXPECT_EQ(laps->element->Member("mode")->enumTable->Listing(),
              "FreeRide (0), Drift (1), Race (5)");
}

TEST(Descriptions, BadValuesAreLoadErrorsWithTheFileAndPath) {
    struct Case {
        const char* fields;
        // The text expected right after the component's path; it may be just the start of the
        // message.
        const char* error;
    };
    // Each row breaks one rule. The numeric rows sit just outside what the member can hold: 1e300
    // is a finite double but far above the largest float (about 3.4e38), 2.5 has a fraction, and
    // 3000000000 is whole but exceeds 2147483647. The laps row fails at index 1, showing that the
    // path counts list elements from zero.
    const Case cases[] = {
        {R"({"mode": 99})", "/fields/mode: 99 is not a Mode (FreeRide (0), Drift (1), Race (5))"},
        {R"({"mode": 2})", "/fields/mode: 2 is not a Mode"},
        {R"({"mode": "Drif"})",
         "/fields/mode: expected a Mode (FreeRide (0), Drift (1), Race (5)), "
         "found \"Drif\""},
        {R"({"mode": true})", "/fields/mode: expected a Mode by name or number, found a bool"},
        {R"({"season": {"laps": [{}, {"mode": "Fly"}]}})",
         "/fields/season/laps/1/mode: expected a Mode"},
        {R"({"season": {"best": {"time": "slow"}}})",
         "/fields/season/best/time: expected a number, found a string"},
        {R"({"season": {"best": {"speed": 1}}})",
         "/fields/season/best/speed: unknown field of Lap (fields: time, mode, checkpoints)"},
        {R"({"season": {"marker": "ghost"}})", "/fields/season/marker: no object at path 'ghost'"},
        {R"({"season": [1]})", "/fields/season: expected a Season {name, best, laps, marker}"},
        {R"({"track": "Nowhere/Car"})", "/fields/track: unknown prefab 'Nowhere/Car'"},
        {R"({"track": "../etc/passwd"})",
         "/fields/track: unknown prefab '../etc/passwd': bad prefab name"},
        {R"({"next": "Moon Base"})", "/fields/next: unknown scene 'Moon Base'"},
        {R"({"lapCount": 3})", "/fields/lapCount: 'lapCount' of Racer is read-only"},
        {R"({"season": {"best": {"time": 1e300}}})",
         "/fields/season/best/time: expected a number within the range of a float, found 1e+300"},
        {R"({"season": {"best": {"checkpoints": [1e30]}}})",
         "/fields/season/best/checkpoints/0: expected an integer, found 1e+30"},
        {R"({"season": {"best": {"checkpoints": [2.5]}}})",
         "/fields/season/best/checkpoints/0: expected an integer, found 2.5"},
        {R"({"season": {"best": {"checkpoints": [3000000000]}}})",
         "/fields/season/best/checkpoints/0: expected an integer in -2147483648..2147483647, found "
         "3000000000"},
    };
    for (const Case& c : cases) {
        // A new game per row, so no object or error from one row can affect the next.
        auto g = MakeRaceGame();
        const std::string err = Load(*g, c.fields);
        EXPECT_NE(err.find(std::string("test.json: /objects/1/components/0") + c.error),
                  std::string::npos)
            << c.fields << "\n  gave: " << err;
        EXPECT_EQ(g->FindObject("car", true), nullptr) << "nothing of a bad file is built";
    }
}

TEST(Descriptions, NamedReferencesThatExistLoad) {
    auto g = MakeRaceGame();
    // Unknown prefab and scene names are load errors, so the empty error already shows that both
    // were found; the checks below show that the names are kept as written.
    ASSERT_EQ(Load(*g, R"({"track": "Player Cars/Coupe", "next": "Drift"})"), "");
    auto* r = g->FindObject("car")->GetComponent<Racer>();
    EXPECT_EQ(r->track.name, "Player Cars/Coupe");
    EXPECT_EQ(r->next.name, "Drift");
}

TEST(Descriptions, BasesAreInheritedAndOperationsReturnTheirResult) {
    auto g = MakeRaceGame();
    ASSERT_EQ(Load(*g, R"({"mode": "Drift", "boost": 3})", "FastRacer"), "");
    auto* r = g->FindObject("car")->GetComponent<FastRacer>();
    EXPECT_EQ(r->mode, Mode::Drift);
    EXPECT_EQ(r->boost, 3);
    const TypeInfo& t = r->Type();
    // Compares addresses: the base link must point at the registry's own entry for Racer, not at a
    // copy.
    EXPECT_EQ(t.base, g->Types().Find("Racer"));
    const OperationInfo* op = t.FindOperation("SetMode");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->params[0].type, "Mode");
    EXPECT_EQ(op->resultType, "Mode");
    Json result;
    std::string err;
    ASSERT_TRUE(op->Invoke(*g, AccessorSelf(r), {{"Race", true}}, err, &result)) << err;
    EXPECT_EQ(result, "Race");
    // No enumerator has the value 7, so the argument is refused before SetMode runs; mode still
    // holds Race from the call above.
    EXPECT_FALSE(op->Invoke(*g, AccessorSelf(r), {{"7"}}, err));
    EXPECT_NE(err.find("7 is not a Mode"), std::string::npos) << err;
    EXPECT_EQ(r->mode, Mode::Race);
}

// --- start-up refusals ------------------------------------------------------------------------

class Twice : public Component {
    // Lists the same field and the same operation twice on purpose, to trigger both duplicate
    // errors.
    KX_COMPONENT_INLINE(Twice, Component) {
        KX_FIELDS(type, a, a);
        KX_OPERATIONS(type, Go, Go);
    }
    int a = 0;
    void Go() {}
};
// Valid in itself; it fails only when registered without Racer.
class Orphan : public Racer {
    KX_COMPONENT_INLINE(Orphan, Racer) {}
};
namespace other {
// Shares its unqualified name with the Racer above but is a different class, so the two collide in
// the registry.
class Racer : public Component {
    KX_COMPONENT_INLINE(Racer, Component) {}
};
}  // namespace other

TEST(Descriptions, StartUpRefusesFaultyDescriptionsNamingTheCulprit) {
    struct Case {
        std::function<void(TypeRegistry&)> module;
        // Every text listed must appear in the one exception. Twice has two, which shows that
        // checking goes on after the first error.
        std::vector<const char*> errors;
    };
    const Case cases[] = {
        {[](TypeRegistry& r) { r.Register<Racer, other::Racer>(); },
         {"type 'Racer' is registered twice (by two different classes)"}},
        {[](TypeRegistry& r) { r.Register<Racer, Racer>(); }, {"type 'Racer' is registered twice"}},
        {[](TypeRegistry& r) { r.Register<Orphan>(); },
         {"Orphan: its base Racer is not registered (register it before Orphan)"}},
        {[](TypeRegistry& r) { r.Register<Twice>(); },
         {"Twice: field 'a' is described twice", "Twice: operation 'Go' is described twice"}},
    };
    for (const Case& c : cases) {
        GameOptions o;
        o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
        o.modules.push_back(c.module);
        try {
            Game g(std::move(o));
            // Reached only if the constructor returns, meaning the faulty description was
            // accepted.
            ADD_FAILURE() << "the game started with " << c.errors[0];
        } catch (const std::logic_error& e) {
            for (const char* want : c.errors)
                EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kx::test
