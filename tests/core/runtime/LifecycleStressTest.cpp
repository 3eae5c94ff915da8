/*
 * Drives a game through 4000 random operations per seed and stops at the first lifecycle rule
 * broken. A component counts its own hook calls and writes violations into a string vector held by
 * the game, and the test reads that same vector after each step. Refs to the objects and
 * components made are kept beside the game. After a last run of frames, the component refs still
 * alive are compared with what the game itself finds.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "TestSupport.h"

namespace kx::test {
namespace {

/// Checks its own hook order as it goes: wake once, enable/disable alternate, start once before
/// any update, destroy once and last.
class Strict : public Component {
    KX_COMPONENT_INLINE(Strict, Component) {}
    int awakes = 0, enables = 0, disables = 0, starts = 0, updates = 0, destroys = 0;
    // Null until Awake fetches the game's vector, hence the check in Fault.
    std::vector<std::string>* faults = nullptr;
    void Fault(const std::string& what) {
        if (faults) faults->push_back(Owner().Name() + ": " + what);
    }
    void Awake() override {
        faults = &GetGame().Get<std::vector<std::string>>();
        if (++awakes > 1) Fault("woke twice");
    }
    void OnEnable() override {
        if (awakes != 1) Fault("enabled before waking");
        // After the increment enables must lead disables by exactly one: the first enable compares
        // 1 with 0 + 1, while a second one with no disable between compares 2 with 1.
        if (++enables != disables + 1) Fault("enabled twice in a row");
    }
    void OnDisable() override {
        if (++disables != enables) Fault("disabled while not enabled");
    }
    void Start() override {
        if (++starts > 1) Fault("started twice");
        if (!IsActiveAndEnabled()) Fault("started while not live");
    }
    void Update() override {
        ++updates;
        if (starts != 1) Fault("updated before starting");
        if (!IsActiveAndEnabled()) Fault("updated while not live");
    }
    void OnDestroy() override {
        if (++destroys > 1) Fault("destroyed twice");
        if (enables != disables) Fault("destroyed while still enabled");
    }
    using Component::StartRoutine;
};

class LifecycleStress : public ::testing::TestWithParam<unsigned> {};

TEST_P(LifecycleStress, RandomCreateDestroyActivateAndRoutinesKeepEveryRule) {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.modules.push_back([](TypeRegistry& r) { r.Register<Strict>(); });
    Game g(std::move(o));
    ASSERT_TRUE(LoadScene(g, R"({"objects":[]})"));
    auto& faults = g.Get<std::vector<std::string>>();
    std::mt19937 rng(GetParam());
    std::vector<Ref<GameObject>> objects;
    std::map<uint64_t, Ref<Strict>> comps;
    int made = 0, ticks = 0;

    // Gives null when no object is left, so callers test the result. It may also give an object
    // already passed to Destroy, whose ref stays full until the end of the frame.
    auto pick = [&]() -> GameObject* {
        if (objects.empty()) return nullptr;
        return objects[rng() % objects.size()].Get();
    };
    for (int step = 0; step < 4000; ++step) {
        // Two of the twelve values create an object and two run a frame, so 4000 steps bring about
        // 667 of each, well above the minimums checked at the end.
        switch (rng() % 12) {
            case 0:
            case 1: {  // a new object, sometimes under another, sometimes hidden
                GameObject* o2 = g.CreateObject("o" + std::to_string(made++));
                // The parent is picked before the new object joins the list, so an object can't be
                // made its own parent here.
                if (GameObject* p = pick(); p && rng() % 2) o2->SetParent(p, false);
                if (rng() % 4 == 0) o2->SetActive(false);
                Strict* s = o2->AddComponent<Strict>();
                comps[s->Id().Packed()] = s;
                objects.emplace_back(o2);
                break;
            }
            case 2:
                if (GameObject* p = pick()) g.Destroy(p);
                break;
            case 3:
                if (GameObject* p = pick()) p->SetActive(!p->ActiveSelf());
                break;
            case 4:
                if (GameObject* p = pick())
                    if (auto* s = p->GetComponent<Strict>()) s->SetEnabled(!s->IsEnabled());
                break;
            case 5:
                if (GameObject* p = pick()) {
                    if (auto* s = p->GetComponent<Strict>(); s && p->ActiveInHierarchy()) {
                        // The lambda captures nothing and takes its data as parameters: the
                        // coroutine frame keeps parameters across waits, while captures would die
                        // with the temporary lambda. The object is held as a Ref and resolved
                        // again after each wait, since it may be gone by then.
                        s->StartRoutine([](Game& game, Ref<GameObject> self) -> Routine {
                            co_await Seconds{0.05f};
                            if (GameObject* me = self.Get()) me->SetActive(!me->ActiveSelf());
                            co_await NextFixedUpdate{};
                            if (GameObject* me = self.Get(); me && game.RandomRange(0, 2) == 0)
                                game.Destroy(me);
                        }(g, Ref<GameObject>(p)));
                    }
                }
                break;
            case 6:
                if (GameObject* a = pick(); a)
                    if (GameObject* b = pick(); b && b != a) a->SetParent(rng() % 3 ? b : nullptr);
                break;
            case 7:
                if (GameObject* p = pick())
                    if (auto* s = p->GetComponent<Strict>()) g.Destroy(s);
                break;
            case 8:
                if (GameObject* p = pick(); p && !p->IsDestroying()) g.DontDestroyOnLoad(p);
                break;
            case 9:
                if (rng() % 20 == 0) {  // a new scene: everything but the survivors goes
                    std::string err;
                    ASSERT_TRUE(g.Scenes().LoadSceneFromJson(
                        Json::parse(
                            R"({"objects":[{"name":"fresh","components":[{"type":"Strict"}]}]})"),
                        "stress.json", int(rng() % 4), "Stress", err))
                        << err;
                    // Tracked for the final count but not added to objects, so later steps never
                    // pick this object.
                    if (auto* s = g.FindObject("fresh")->GetComponent<Strict>())
                        comps[s->Id().Packed()] = s;
                }
                break;
            default:
                g.Tick(1.0f / 60.0f);
                ++ticks;
                break;
        }
        std::erase_if(objects, [](const Ref<GameObject>& r) { return !r; });
        // Checked after every step, so a failure names the step during which the rule was broken.
        ASSERT_TRUE(faults.empty()) << "step " << step << ": " << faults.front();
    }
    // Half a second of frames lets pending destructions and the routines' short waits run out
    // before the count.
    for (int i = 0; i < 30; ++i) g.Tick(1.0f / 60.0f);
    // Everything destroyed was told so exactly once; everything alive is what the table says.
    size_t alive = 0;
    // Entries are not erased when their component dies; an empty ref adds 0 and a live one adds 1.
    for (auto& [id, r] : comps) alive += bool(r);
    EXPECT_EQ(alive, g.FindObjectsOfType<Strict>(true).size());
    EXPECT_GT(ticks, 100);
    EXPECT_GT(made, 500);
    EXPECT_TRUE(faults.empty()) << faults.front();
}

INSTANTIATE_TEST_SUITE_P(Seeds, LifecycleStress, ::testing::Values(1234u, 99u, 7u, 2026u));

}  // namespace
}  // namespace kx::test
