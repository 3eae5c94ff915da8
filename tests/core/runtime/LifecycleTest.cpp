/*
 * Loads small JSON scenes, changes or ticks them, and checks which component hooks ran and in what
 * order. Recorder components append entries such as "A.Awake" to a Journal held by the game, so a
 * test reads order from positions and repetition from counts. Loading or activating wakes and
 * enables components at once, while Start, Update and the final removal of destroyed objects need
 * a Tick. Other tests cover refs, slot reuse, a throwing hook and transforms.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace kx::test {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

TEST(Lifecycle, ExecutionOrderPutsEarlyCreationBeforeEveryEnable) {
    auto g = MakeGame();
    // B is listed first, but the early type's creation and enabling must come before B's.
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[
        {"name":"b","components":[{"type":"Recorder","fields":{"label":"B"}}]},
        {"name":"a","components":[{"type":"EarlyRecorder","fields":{"label":"A"}}]}]})"));
    const auto& j = g->Get<Journal>();
    // The whole list is compared, so an extra call fails too. A must be fully enabled before B
    // even wakes, and no Start may appear before the first Tick.
    const std::vector<std::string> expected = {"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable"};
    EXPECT_EQ(j.calls, expected);

    g->Tick(kFrame);
    // Start runs before the first Update, in execution order, then Update in the same order.
    EXPECT_LT(j.IndexOf("A.Start"), j.IndexOf("B.Start"));
    EXPECT_LT(j.IndexOf("B.Start"), j.IndexOf("A.Update"));
    EXPECT_LT(j.IndexOf("A.Update"), j.IndexOf("B.Update"));
    EXPECT_LT(j.IndexOf("B.Update"), j.IndexOf("A.LateUpdate"));
    EXPECT_EQ(j.Count("A.Start"), 1u);
    g->Tick(kFrame);
    EXPECT_EQ(j.Count("A.Start"), 1u);
    EXPECT_EQ(j.Count("A.Update"), 2u);
}

TEST(Lifecycle, InactiveObjectWakesOnFirstActivationAndDisablesOnHide) {
    auto g = MakeGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[
        {"name":"hidden","active":false,"components":[{"type":"Recorder","fields":{"label":"H"}}],
         "children":[{"name":"kid","components":[{"type":"Recorder","fields":{"label":"K"}}]}]}]})"));
    auto& j = g->Get<Journal>();
    // Loading a hidden object runs no hook at all, not even Awake, and the child is held back with
    // it although it isn't marked inactive itself.
    EXPECT_TRUE(j.calls.empty());
    GameObject* h = g->FindObject("hidden", true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g->FindObject("hidden"), nullptr) << "inactive objects are found only when asked";
    EXPECT_FALSE(g->FindObject("hidden/kid", true)->ActiveInHierarchy());

    h->SetActive(true);
    EXPECT_EQ(j.Count("H.Awake"), 1u);
    EXPECT_EQ(j.Count("K.OnEnable"), 1u);
    h->SetActive(false);
    EXPECT_EQ(j.Count("H.OnDisable"), 1u);
    EXPECT_EQ(j.Count("K.OnDisable"), 1u);
    g->Tick(kFrame);
    // The object was shown and hidden again between two frames, so it was enabled once without
    // ever getting an Update.
    EXPECT_EQ(j.Count("H.Update"), 0u);
    h->SetActive(true);
    EXPECT_EQ(j.Count("H.Awake"), 1u) << "Awake runs once";
    EXPECT_EQ(j.Count("H.OnEnable"), 2u);
}

TEST(Lifecycle, DisabledComponentWakesButNeitherEnablesNorUpdates) {
    auto g = MakeGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[
        {"name":"o","components":[{"type":"Recorder","enabled":false,"fields":{"label":"D"}}]}]})"));
    auto& j = g->Get<Journal>();
    g->Tick(kFrame);
    EXPECT_EQ(j.Count("D.Awake"), 1u);
    EXPECT_EQ(j.Count("D.OnEnable"), 0u);
    EXPECT_EQ(j.Count("D.Update"), 0u);
    auto* r = g->FindObject("o")->GetComponent<Recorder>();
    // Enabling happens between frames, so the next Tick both starts the component and gives it its
    // first Update.
    r->SetEnabled(true);
    g->Tick(kFrame);
    EXPECT_EQ(j.Count("D.Start"), 1u);
    EXPECT_EQ(j.Count("D.Update"), 1u);
}

TEST(Lifecycle, DestructionIsDeferredToTheEndOfTheFrameAndRefsGoEmpty) {
    auto g = MakeGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[
        {"name":"victim","components":[{"type":"Recorder","fields":{"label":"V"}}],
         "children":[{"name":"kid","components":[{"type":"Recorder","fields":{"label":"K"}}]}]},
        {"name":"watcher","components":[{"type":"Recorder","fields":{"label":"W","target":"victim","buddy":"victim/kid"}}]}]})"));
    auto* w = g->FindObject("watcher")->GetComponent<Recorder>();
    ASSERT_TRUE(w->target);
    ASSERT_TRUE(w->buddy);
    EXPECT_EQ(w->buddy->label, "K");
    Ref<Recorder> victim = g->FindObject("victim")->GetComponent<Recorder>();
    // Copied before the destruction, because the ref it is read from will be empty when the id is
    // needed below.
    const ObjectId victimId = w->target->Id();

    // Only the parent is passed here; the child and its component must go with it, which the buddy
    // ref and K.OnDestroy show.
    g->Destroy(w->target.Get());
    EXPECT_TRUE(w->target) << "still there until the end of the frame";
    EXPECT_TRUE(w->target->IsDestroying());
    EXPECT_EQ(g->FindObject("victim"), nullptr) << "lookups skip objects on their way out";
    g->Tick(kFrame);
    EXPECT_FALSE(w->target);
    EXPECT_FALSE(w->buddy);
    EXPECT_FALSE(victim);
    auto& j = g->Get<Journal>();
    EXPECT_LT(j.IndexOf("V.OnDisable"), j.IndexOf("V.OnDestroy"));
    EXPECT_EQ(j.Count("K.OnDestroy"), 1u);
    EXPECT_EQ(j.Count("V.Update"), 1u) << "it still ran its last frame";

    // The victim's slot goes to the next object (freed last, taken first); its old id and every
    // Ref holding it must not see the newcomer.
    GameObject* fresh = g->CreateObject("fresh");
    ASSERT_NE(fresh, nullptr);
    // An assertion rather than an expectation: comparing generations proves something only if both
    // ids share one index.
    ASSERT_EQ(fresh->Id().index, victimId.index) << "the slot was not reused";
    EXPECT_NE(fresh->Id().generation, victimId.generation);
    EXPECT_EQ(g->Objects().Get(victimId), nullptr);
    EXPECT_EQ(g->Objects().Get(fresh->Id()), fresh);
    EXPECT_FALSE(w->target);
}

TEST(Lifecycle, AChildMovedOutBeforeTheEndOfTheFrameOutlivesItsDestroyedParent) {
    auto g = MakeGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[{"name":"p","children":[
        {"name":"saved","components":[{"type":"Recorder","fields":{"label":"S"}}]},
        {"name":"lost","components":[{"type":"Recorder","fields":{"label":"L"}}]}]}]})"));
    GameObject* child = g->FindObject("p/saved");
    ASSERT_NE(child, nullptr);
    g->Destroy(g->FindObject("p"));
    // Must come before the Tick. What goes down with the parent is settled at the end of the
    // frame, so a child detached by then survives while its sibling is lost.
    child->SetParent(nullptr);
    g->Tick(kFrame);
    GameObject* saved = g->FindObject("saved");
    ASSERT_NE(saved, nullptr);
    EXPECT_NE(saved->GetComponent<Recorder>(), nullptr);
    EXPECT_EQ(g->FindObject("lost", true), nullptr);
    EXPECT_EQ(g->Get<Journal>().Count("S.OnDestroy"), 0u);
    EXPECT_EQ(g->Get<Journal>().Count("L.OnDestroy"), 1u);
}

TEST(Lifecycle, DelayedDestroyWaitsScaledTime) {
    auto g = MakeGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[{"name":"o"}]})"));
    Ref<GameObject> o = g->FindObject("o");
    g->Destroy(o.Get(), 0.5f);
    // 25 frames are about 0.417 s, short of the 0.5 s delay; the 10 that follow bring it to about
    // 0.583 s. The margin on both sides keeps rounding from deciding the result.
    for (int i = 0; i < 25; ++i) g->Tick(kFrame);
    EXPECT_TRUE(o);
    for (int i = 0; i < 10; ++i) g->Tick(kFrame);
    EXPECT_FALSE(o);
}

TEST(Lifecycle, AddComponentAtRuntimeWakesAtOnceAndStartsNextFrame) {
    auto g = MakeGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[{"name":"o"}]})"));
    auto* r = g->FindObject("o")->AddComponent<Recorder>();
    ASSERT_NE(r, nullptr);
    auto& j = g->Get<Journal>();
    // Both hooks have run by the time AddComponent returns. R is the label a Recorder has when the
    // scene sets none.
    EXPECT_EQ(j.calls, (std::vector<std::string>{"R.Awake", "R.OnEnable"}));
    g->Tick(kFrame);
    EXPECT_EQ(j.Count("R.Start"), 1u);
}

TEST(Lifecycle, HookExceptionIsLoggedAndTheFrameGoesOn) {
    struct Thrower : Component {
        KX_COMPONENT_INLINE(Thrower, Component) {}
        void Update() override { throw std::runtime_error("boom"); }
    };
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.modules.push_back(RegisterTestTypes);
    // The type is local to this test, so it has to be registered with this game before the scene
    // can name it.
    o.modules.push_back([](TypeRegistry& r) { r.Register<Thrower>(); });
    Game g(std::move(o));
    ASSERT_TRUE(LoadScene(g, R"({"objects":[{"name":"t","components":[{"type":"Thrower"}]},
        {"name":"r","components":[{"type":"Recorder"}]}]})"));
    g.Tick(kFrame);
    // The log entry is made of the type, the hook, the object's name and the exception's text.
    EXPECT_TRUE(g.Logs().Contains("Thrower.Update failed on t: boom"));
    EXPECT_EQ(g.Get<Journal>().Count("R.Update"), 1u);
}

TEST(Lifecycle, TransformsComposeThroughParents) {
    auto g = MakeGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[{"name":"p","position":[10,0,0],"rotation":[0,90,0],
        "scale":[2,2,2],"children":[{"name":"c","position":[0,0,1]}]}]})"));
    GameObject* c = g->FindObject("p/c");
    ASSERT_NE(c, nullptr);
    // The child's local (0,0,1) is scaled to (0,0,2), turned to (2,0,0) and moved by the parent's
    // (10,0,0), which gives (12,0,0).
    const Vec3 w = c->Position();
    // Local +z, scaled by 2 and turned 90 degrees about y, is world +x * 2.
    EXPECT_NEAR(w.x, 12, 1e-4);
    EXPECT_NEAR(w.z, 0, 1e-4);
    // Called without a second argument, SetParent keeps the world position, so x stays 12 although
    // the parent's scale, rotation and offset no longer apply.
    c->SetParent(nullptr);
    EXPECT_NEAR(c->Position().x, 12, 1e-4);
    EXPECT_EQ(c->Parent(), nullptr);
    EXPECT_NE(g->FindObject("c"), nullptr);
}

}  // namespace
}  // namespace kx::test
