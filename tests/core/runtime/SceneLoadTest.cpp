/*
 * Checks scene and prefab loading from outside: JSON goes into a Game, and the tests look at the
 * objects, references, Journal entries and error strings that come out. Some cases take a game
 * from MakeGame and feed it text through LoadScene. Those that need a build table, prefabs or a
 * layers file first write them into a temporary directory and give that to a Game as its data
 * directory. Recorder logs its hooks under its label, so counting entries tells which objects were
 * woken or destroyed. A refused load must leave the running scene as it was.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "core/base/JsonFile.h"

namespace kx::test {
namespace {

// One tick at 60 frames per second, about 0.0167 s.
constexpr float kFrame = 1.0f / 60.0f;

// The layer is given once by name and once by number: "Building" must resolve to index 12, while 8
// is taken as it stands. The target names the very object that holds the component, so a reference
// must also resolve to an object from the file being loaded.
TEST(SceneLoad, FieldsOfEveryKindAreApplied) {
    auto g = MakeGame();
    ASSERT_TRUE(LoadScene(
        *g, R"({"objects":[{"name":"b","layer":"Building"},{"name":"o","tag":"Player","layer":8,
        "components":[{"type":"Recorder","fields":{"label":"x","counter":3,"speed":2.5,
        "offset":{"x":1,"y":2,"z":3},"tint":"#FF000080","numbers":[1,2,3],"target":"o"}}]}]})"));
    GameObject* o = g->FindWithTag("Player");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Layer(), 8);
    EXPECT_EQ(g->FindObject("b")->Layer(), 12);
    auto* r = o->GetComponent<Recorder>();
    EXPECT_EQ(r->label, "x");
    EXPECT_EQ(r->counter, 3);
    EXPECT_FLOAT_EQ(r->speed, 2.5f);
    EXPECT_EQ(r->offset, (Vec3{1, 2, 3}));
    EXPECT_FLOAT_EQ(r->tint.r, 1);
    // The last two hex digits of #FF000080 are the alpha: 0x80 is 128, and 128 / 255 is about
    // 0.502.
    EXPECT_NEAR(r->tint.a, 128 / 255.0f, 1e-6);
    EXPECT_EQ(r->numbers, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r->target.Get(), o);
}

// Every case loads a good scene first and then a bad one over it, because a refusal counts only if
// the earlier scene is still there and still runs. The expected text is searched for as a part of
// the error, so a case may give the whole message or just the path and reason.
TEST(SceneLoad, BadFilesAreRefusedWithFileAndPathAndTheOldSceneStays) {
    struct Case {
        const char* name;
        const char* json;
        const char* expectInError;
    };
    const Case cases[] = {
        {"unknown component", R"({"objects":[{"name":"a","components":[{"type":"Nope"}]}]})",
         "test.json: /objects/0/components/0/type: unknown component 'Nope'"},
        {"unknown field",
         R"({"objects":[{"components":[{"type":"Recorder","fields":{"sped":1}}]}]})",
         "/objects/0/components/0/fields/sped: unknown field of Recorder"},
        {"wrong type",
         R"({"objects":[{"children":[{"components":[{"type":"Recorder","fields":{"speed":"fast"}}]}]}]})",
         "/objects/0/children/0/components/0/fields/speed: expected a number, found a string"},
        {"vector of the wrong size", R"({"objects":[{"position":[1,2]}]})",
         "/objects/0/position: expected a vector3 as a list of 3 numbers"},
        {"dangling reference",
         R"({"objects":[{"components":[{"type":"Recorder","fields":{"target":"ghost"}}]}]})",
         "fields/target: no object at path 'ghost'"},
        {"unknown object key", R"({"objects":[{"nmae":"typo"}]})",
         "/objects/0/nmae: unknown object key"},
        {"layer out of range", R"({"objects":[{"layer":40}]})",
         "/objects/0/layer: expected a layer 0..31"},
        {"missing prefab", R"({"objects":[{"prefab":"No Such/Thing"}]})", "prefab 'No Such/Thing'"},
    };
    for (const Case& c : cases) {
        // A fresh game for each case keeps the Journal count and the active index free of what the
        // previous case did.
        auto g = MakeGame();
        ASSERT_TRUE(
            LoadScene(*g, R"({"objects":[{"name":"keeper","components":[{"type":"Recorder"}]}]})"));
        std::string err;
        EXPECT_FALSE(LoadScene(*g, c.json, &err, 1)) << c.name;
        EXPECT_NE(err.find(c.expectInError), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(g->FindObject("keeper"), nullptr) << c.name;
        // The refused load asked for index 1 and the keeper scene was loaded as 0, so 0 shows that
        // the index was not switched ahead of the check.
        EXPECT_EQ(g->Scenes().ActiveSceneIndex(), 0) << c.name;
        // Nothing of the refused file was woken.
        EXPECT_EQ(g->Get<Journal>().Count("R.Awake"), 1u) << c.name;
        // One more frame runs the kept scene after the refusal, so anything half built that was
        // left behind would be updated here.
        g->Tick(kFrame);
    }
}

// The value is missing in front of the closing brace on the third line of the text, after two line
// breaks, hence "x.json:3:". The column follows that colon and is left open.
TEST(SceneLoad, InvalidJsonNamesLineAndColumn) {
    Json j;
    std::string err;
    EXPECT_FALSE(ParseJson("{\n  \"objects\": [\n    {\"name\": }\n]}", "x.json", j, err));
    EXPECT_NE(err.find("x.json:3:"), std::string::npos) << err;
    EXPECT_NE(err.find("not valid JSON"), std::string::npos) << err;
}

// Two labelled Recorders tell the objects apart in the Journal: C is marked to survive and L is
// not, so the load must log one L.OnDestroy and no C.OnDestroy.
TEST(SceneLoad, SurvivingObjectsOutliveALoadAndEverythingElseIsDestroyed) {
    auto g = MakeGame();
    ASSERT_TRUE(LoadScene(
        *g,
        R"({"objects":[{"name":"carrier","components":[{"type":"Recorder","fields":{"label":"C"}}]},
        {"name":"local","components":[{"type":"Recorder","fields":{"label":"L"}}]}]})"));
    g->DontDestroyOnLoad(g->FindObject("carrier"));
    std::vector<int> changes;
    // The callback writes to a local vector. Locals are destroyed in reverse order, so the
    // connection goes before both the vector and the game it listens to.
    const ScopedConnection heard =
        g->Scenes().OnActiveSceneChanged().Connect([&](int i) { changes.push_back(i); });
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[{"name":"next"}]})", nullptr, 2));
    EXPECT_NE(g->FindObject("carrier"), nullptr);
    EXPECT_EQ(g->FindObject("local"), nullptr);
    EXPECT_EQ(g->Get<Journal>().Count("L.OnDestroy"), 1u);
    EXPECT_EQ(g->Get<Journal>().Count("C.OnDestroy"), 0u);
    // One entry holding the new index: a load reports the change once, and does not report the
    // scene it leaves.
    EXPECT_EQ(changes, std::vector<int>{2});
    EXPECT_TRUE(g->Scenes().IsSceneLoaded(2));
    EXPECT_FALSE(g->Scenes().IsSceneLoaded(0));
    // A new scene may point at surviving objects, never at the scene it replaces.
    std::string err;
    // The carrier is in neither this file nor the scene loaded before it, so the path can be
    // resolved only by looking among the surviving objects too.
    EXPECT_TRUE(LoadScene(
        *g, R"({"objects":[{"components":[{"type":"Recorder","fields":{"target":"carrier"}}]}]})",
        &err, 3))
        << err;
    EXPECT_FALSE(LoadScene(
        *g, R"({"objects":[{"components":[{"type":"Recorder","fields":{"target":"next"}}]}]})",
        &err, 1));
    EXPECT_NE(err.find("no object at path 'next'"), std::string::npos) << err;
}

// Boot must open the first entry of the table, and names must map to their positions in it. The
// asynchronous load is then followed tick by tick, since its progress and the moment of the switch
// are what callers wait on.
TEST(SceneLoad, BuildTableBootAndAsyncLoadWithProgress) {
    // The shipped build table over empty scenes: the shipped scenes hold the game's components,
    // which the runtime alone does not know.
    namespace fs = std::filesystem;
    // The process id in the name keeps test processes that run at the same time from writing into
    // each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("kx_build_table_" + std::to_string(getpid()));
    fs::create_directories(dir / "scenes");
    const fs::path data = fs::path(KX_SOURCE_DIR) / "data";
    fs::copy_file(data / "layers.json", dir / "layers.json", fs::copy_options::overwrite_existing);
    fs::copy_file(data / "scenes" / "build.json", dir / "scenes" / "build.json",
                  fs::copy_options::overwrite_existing);
    // An empty object list is enough for a scene to load, and it needs no component types beyond
    // the registered test types.
    for (const char* name : {"Main Menu", "ZI3SinglePlayer", "Drift", "Otoyol"})
        std::ofstream(dir / "scenes" / (std::string(name) + ".json")) << R"({"objects":[]})";
    GameOptions o;
    o.dataDir = dir.string();
    o.modules.push_back(RegisterTestTypes);
    auto g = std::make_unique<Game>(std::move(o));
    ASSERT_TRUE(g->Boot());
    EXPECT_EQ(g->Scenes().ActiveScene()->Name(), "Main Menu");
    EXPECT_EQ(g->Scenes().IndexOf("ZI3SinglePlayer"), 1);
    EXPECT_EQ(g->Scenes().IndexOf("Drift"), 2);
    EXPECT_EQ(g->Scenes().IndexOf("Otoyol"), 3);

    // The request itself changes nothing. The first tick only moves the progress above zero with
    // scene 0 still active, and the second one finishes and switches to index 2, so a caller has
    // to keep ticking until isDone.
    auto op = g->Scenes().LoadSceneAsync("Drift");
    ASSERT_NE(op, nullptr);
    EXPECT_FALSE(op->isDone);
    g->Tick(kFrame);
    EXPECT_FALSE(op->isDone);
    EXPECT_GT(op->progress, 0.0f);
    EXPECT_EQ(g->Scenes().ActiveSceneIndex(), 0);
    g->Tick(kFrame);
    EXPECT_TRUE(op->isDone);
    EXPECT_FLOAT_EQ(op->progress, 1);
    EXPECT_EQ(g->Scenes().ActiveSceneIndex(), 2);
    // An index that the table does not hold gives a null operation, so callers must check the
    // result before they read it.
    EXPECT_EQ(g->Scenes().LoadSceneAsync(17), nullptr);
    // The game is destroyed before its data directory is removed, so it never runs without its
    // files.
    g.reset();
    fs::remove_all(dir);
}

// A component that asks for another scene from its own Update would be destroyed in the middle of
// that call if the switch were immediate. The request therefore has to wait until the updates are
// over, yet be done when Tick returns.
TEST(SceneLoad, LoadSceneRequestedDuringUpdateHappensAtTheEndOfTheFrame) {
    struct Loader : Component {
        KX_COMPONENT_INLINE(Loader, Component) {}
        // Index 1 is "Two" in the table written below. The loader goes away with the old scene, so
        // it does not ask again in the new one.
        void Update() override { GetGame().Scenes().LoadScene(1); }
    };
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kx_load_test_" + std::to_string(getpid()));
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes" / "build.json") << R"(["One", "Two"])";
    std::ofstream(dir / "scenes" / "One.json") << R"({"objects": []})";
    std::ofstream(dir / "scenes" / "Two.json") << R"({"objects": [{"name": "floor"}]})";
    GameOptions o;
    o.dataDir = dir.string();
    o.modules.push_back([](TypeRegistry& r) { r.Register<Loader>(); });
    Game g(std::move(o));
    ASSERT_TRUE(g.Boot());
    // The object is created after Boot and so belongs to the scene "One". That is why it must be
    // gone once "Two" has replaced that scene.
    g.CreateObject("loader")->AddComponent<Loader>();
    g.Tick(kFrame);
    EXPECT_EQ(g.Scenes().ActiveSceneIndex(), 1);
    EXPECT_EQ(g.FindObject("loader"), nullptr);
    EXPECT_NE(g.FindObject("floor"), nullptr);
    fs::remove_all(dir);
}

// Reference paths inside a prefab start at the prefab's root: "Left/Tip" goes down two levels, and
// "." is the root itself, from which a reference to a Recorder takes that object's component. With
// two instances alive, a search by name through the whole scene could give the second one the
// first one's Tip.
TEST(SceneLoad, PrefabsInstantiateWithTheirOwnReferences) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kx_prefab_test_" + std::to_string(getpid()));
    fs::create_directories(dir / "prefabs" / "Things");
    std::ofstream(dir / "prefabs" / "Things" / "Pair.json") << R"({"name":"Pair",
        "components":[{"type":"Recorder","fields":{"label":"P","target":"Left/Tip","buddy":"."}}],
        "children":[{"name":"Left","children":[{"name":"Tip"}]}]})";
    GameOptions o;
    o.dataDir = dir.string();
    o.modules.push_back(RegisterTestTypes);
    Game g(std::move(o));
    // This game is not booted, so an empty scene is loaded to give the instances a place to live.
    ASSERT_TRUE(LoadScene(g, R"({"objects":[]})"));
    GameObject* a = g.Instantiate("Things/Pair", {1, 2, 3}, Quat::Identity());
    GameObject* b = g.Instantiate("Things/Pair", {5, 0, 0}, Quat::Identity());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->Position(), (Vec3{1, 2, 3}));
    // Each instance points at its own children.
    EXPECT_EQ(a->GetComponent<Recorder>()->target.Get(), a->Find("Left/Tip"));
    EXPECT_EQ(b->GetComponent<Recorder>()->target.Get(), b->Find("Left/Tip"));
    EXPECT_EQ(b->GetComponent<Recorder>()->buddy.Get(), b->GetComponent<Recorder>());
    // Awake logs the label it finds. Two entries under P, not under the default R, show that the
    // fields are filled in before Awake runs, once per instance.
    EXPECT_EQ(g.Get<Journal>().Count("P.Awake"), 2u);
    std::string err;
    // The prefab has no file, so the call returns null and the reason, with the file name in it,
    // arrives through the last argument.
    EXPECT_EQ(g.Instantiate("Things/Missing", {}, {}, nullptr, &err), nullptr);
    EXPECT_NE(err.find("Missing.json"), std::string::npos) << err;
    fs::remove_all(dir);
}

// A variant names its base under "prefab" and lists only what it adds. The additions come after
// the base's own components on the same root, and paths in them start at that root, so they can
// reach objects from both files.
TEST(SceneLoad, APrefabVariantAddsComponentsAndChildrenToItsBasesRoot) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("kx_variant_test_" + std::to_string(getpid()));
    fs::create_directories(dir / "prefabs" / "Things");
    std::ofstream(dir / "prefabs" / "Things" / "Base.json") << R"({"name":"Base",
        "components":[{"type":"Recorder","fields":{"label":"B"}}],
        "children":[{"name":"Tip"}]})";
    // The added component names an object of the base and one the variant adds; the added
    // child's component names an object of the base.
    std::ofstream(dir / "prefabs" / "Things" / "Variant.json") << R"({"prefab":"Things/Base",
        "components":[{"type":"Recorder","fields":{"label":"V","target":"Tip","buddy":"Label"}}],
        "children":[{"name":"Label","position":[0,2,0],
            "components":[{"type":"Recorder","fields":{"label":"L","target":"Tip"}}]}]})";
    // The base already puts one Recorder on the root, yet the error expected below says
    // /components/0: the index counts within the variant's own list, where a maintainer will look
    // for the mistake.
    std::ofstream(dir / "prefabs" / "Things" / "Broken.json") << R"({"prefab":"Things/Base",
        "components":[{"type":"NoSuchType"}]})";
    // The same holds for children: Label is /children/0 of this file, although the base has
    // already added Tip. The error must also name this file and not Base.json.
    std::ofstream(dir / "prefabs" / "Things" / "BrokenChild.json") << R"({"prefab":"Things/Base",
        "children":[{"name":"Label","components":[{"type":"Recorder","fields":{"target":"Nope"}}]}]})";
    GameOptions o;
    o.dataDir = dir.string();
    o.modules.push_back(RegisterTestTypes);
    Game g(std::move(o));
    ASSERT_TRUE(LoadScene(g, R"({"objects":[]})"));
    GameObject* v = g.Instantiate("Things/Variant", {}, Quat::Identity());
    ASSERT_NE(v, nullptr);
    std::vector<Recorder*> recorders;
    v->GetComponentsInChildren(recorders);
    // One from the base's root, one added to that root, one on the added child. The checks below
    // rely on that order: the parent's components before the child's, and the base's before the
    // variant's.
    ASSERT_EQ(recorders.size(), 3u);
    EXPECT_EQ(recorders[0]->label, "B");
    EXPECT_EQ(recorders[1]->label, "V");
    EXPECT_EQ(recorders[1]->target.Get(), v->Find("Tip"));
    GameObject* label = v->Find("Label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Parent(), v);
    EXPECT_EQ(v->Find("Tip")->Parent(), v) << "the base's own children stay where they were";
    EXPECT_EQ(recorders[2]->label, "L");
    EXPECT_EQ(&recorders[2]->Owner(), label);
    // Tip is a sibling of Label and not below it, so this path resolves only because it starts at
    // the prefab's root and not at the object holding the component.
    EXPECT_EQ(recorders[2]->target.Get(), v->Find("Tip"));
    EXPECT_EQ(recorders[1]->buddy.Get(), recorders[2]);
    EXPECT_FLOAT_EQ(label->Position().y, 2.0f);
    // The base itself is unchanged.
    GameObject* b = g.Instantiate("Things/Base", {}, Quat::Identity());
    ASSERT_NE(b, nullptr);
    std::vector<Recorder*> own;
    b->GetComponentsInChildren(own);
    // Had the variant written its additions into a shared copy of the base, more than one Recorder
    // would turn up here.
    EXPECT_EQ(own.size(), 1u);
    std::string err;
    EXPECT_EQ(g.Instantiate("Things/Broken", {}, {}, nullptr, &err), nullptr);
    EXPECT_NE(err.find("/components/0/type: unknown component 'NoSuchType'"), std::string::npos)
        << err;
    // Emptied so that the message from the previous prefab cannot satisfy the next check.
    err.clear();
    EXPECT_EQ(g.Instantiate("Things/BrokenChild", {}, {}, nullptr, &err), nullptr);
    EXPECT_NE(err.find("BrokenChild.json: /children/0/components/0/fields/target"),
              std::string::npos)
        << err;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

// Layer indices run from 0 to 31, so 40 is refused. The rest of the data is in order, which leaves
// the layers file as the only reason for Boot to fail.
TEST(SceneLoad, ABrokenLayersFileStopsTheBoot) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kx_layers_test_" + std::to_string(getpid()));
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes" / "build.json") << R"(["One"])";
    std::ofstream(dir / "scenes" / "One.json") << R"({"objects": []})";
    std::ofstream(dir / "layers.json") << R"({"layers": [{"index": 40, "name": "Far"}]})";
    GameOptions o;
    o.dataDir = dir.string();
    Game g(std::move(o));
    EXPECT_FALSE(g.Boot());
    bool named = false;
    // rfind with position 0 matches only at the start of the line, so the full path must follow
    // "Boot failed: " directly.
    for (const auto& l : g.Logs().Lines())
        named |= l.rfind("Boot failed: " + (dir / "layers.json").string(), 0) == 0;
    EXPECT_TRUE(named) << "the reason names the file";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

// A runaway file is refused with its path, and its errors stay short whatever it holds.
TEST(SceneLoad, DeepNestingAndHugeValuesGiveShortErrors) {
    // 257 is the first depth past the limit of 256, and 20000 is far beyond it, where unchecked
    // recursion could exhaust the stack.
    for (int depth : {257, 20000}) {
        std::string json = R"({"objects":[)";
        // Each round opens an object and its children list, and the next loop closes them in
        // pairs. The last "]}" closes the outer object list.
        for (int i = 0; i < depth; ++i) json += R"({"name":"n","children":[)";
        for (int i = 0; i < depth; ++i) json += "]}";
        json += "]}";
        auto g = MakeGame();
        std::string err;
        EXPECT_FALSE(LoadScene(*g, json, &err));
        EXPECT_NE(err.find("objects nested deeper than 256 levels"), std::string::npos) << depth;
        // Written out in full, the path to the 257th nested object would take 10 characters for
        // /objects/0 and 256 times 11 for /children/0, 2826 in all. The message has to shorten it
        // to stay below 300.
        EXPECT_LT(err.size(), 300u) << err.substr(0, 300);
    }
    auto g = MakeGame();
    std::string err;
    // The wrong value is 100000 characters long. The error names the type it found, not the text,
    // so its length does not depend on the input.
    const std::string huge(100000, 'x');
    EXPECT_FALSE(LoadScene(*g,
                           R"({"objects":[{"name":"o","components":[{"type":"Recorder",
        "fields":{"counter":")" +
                               huge + R"("}}]}]})",
                           &err));
    EXPECT_NE(err.find("/fields/counter: expected an integer, found a string"), std::string::npos);
    EXPECT_LT(err.size(), 300u);
}

// A double ends near 1.8e308, so 1e400 must be reported as an error instead of turning into
// infinity. Finding the text at position 0 means that the message begins with the file name.
TEST(SceneLoad, ANumberTooLargeForADoubleIsAJsonErrorNamingTheFile) {
    std::string err;
    Json j;
    EXPECT_FALSE(ParseJson(R"({"mass": 1e400})", "car.json", j, err));
    EXPECT_EQ(err.find("car.json: not valid JSON: number overflow"), 0u) << err;
}

}  // namespace
}  // namespace kx::test
