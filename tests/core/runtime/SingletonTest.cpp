/*
 * Tests two ways to reach a single component of a type. SceneInstance finds the one in the current
 * scene and has to follow scene changes, while ClaimSurvivingInstance, called from Awake, keeps
 * the first claimant across loads and gets rid of later ones. Both are looked up through a Game,
 * so separate games do not share them.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/runtime/Singleton.h"

namespace kx::test {
namespace {

class Manager : public Component {
    KX_COMPONENT_INLINE(Manager, Component) {}
};

class Carrier : public Component {
    KX_COMPONENT_INLINE(Carrier, Component) {}
    // The answer of the claim, stored so that the test can see that the first instance won.
    bool kept = false;
    void Awake() override { kept = ClaimSurvivingInstance(*this); }
};

// The types under test are registered by a module of their own, on top of the shared test types.
std::unique_ptr<Game> MakeSingletonGame() {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.modules.push_back(RegisterTestTypes);
    o.modules.push_back([](TypeRegistry& r) { r.Register<Manager, Carrier>(); });
    return std::make_unique<Game>(std::move(o));
}

// Three loads in a row: each replaces the scene before it, so the lookup must move on from m1 to
// m2 and end at null, never returning a component of a scene that is gone.
TEST(Singleton, SceneInstanceIsFoundOnFirstUseAndAgainInTheNextScene) {
    auto g = MakeSingletonGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[{"name":"m1","components":[{"type":"Manager"}]}]})"));
    Manager* first = SceneInstance<Manager>(*g);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(&first->Owner(), g->FindObject("m1"));
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[{"name":"m2","components":[{"type":"Manager"}]}]})",
                          nullptr, 1));
    Manager* second = SceneInstance<Manager>(*g);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Owner().Name(), "m2");
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[]})", nullptr, 2));
    EXPECT_EQ(SceneInstance<Manager>(*g), nullptr);
}

TEST(Singleton, TheFirstSurvivingInstanceStaysAndLaterCopiesDestroyThemselves) {
    auto g = MakeSingletonGame();
    const char* scene = R"({"objects":[{"name":"carrier","components":[{"type":"Carrier"}]}]})";
    ASSERT_TRUE(LoadScene(*g, scene));
    Carrier* first = SurvivingInstance<Carrier>(*g);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->kept);
    // The same scene loaded again brings a copy, which goes; the first one survived the load.
    ASSERT_TRUE(LoadScene(*g, scene, nullptr, 0));
    // The tick gives the losing copy time to be destroyed before the instances are counted.
    g->Tick(0.02f);
    EXPECT_EQ(SurvivingInstance<Carrier>(*g), first);
    EXPECT_EQ(g->FindObjectsOfType<Carrier>().size(), 1u);
    EXPECT_EQ(first->Owner().GetScene(), &g->Scenes().Surviving());
    // Another game has its own.
    auto other = MakeSingletonGame();
    // The first game still holds its survivor here, so null proves that the instance is kept per
    // game.
    EXPECT_EQ(SurvivingInstance<Carrier>(*other), nullptr);
}

}  // namespace
}  // namespace kx::test
