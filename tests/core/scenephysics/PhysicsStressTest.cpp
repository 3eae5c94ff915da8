/*
 * Puts trigger bookkeeping under random load. Each seed drives 1500 steps that create, destroy,
 * hide, move or reparent bodies, toggle their colliders or tick the game, while two Gate
 * components keep a count for each visitor. At the end all remaining bodies are destroyed and a
 * few ticks deliver the last exits, after which every count must be back at zero.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsContacts.h"
#include "core/scenephysics/PhysicsSystem.h"
#include "core/scenephysics/PhysicsTypes.h"
#include "core/scenephysics/Rigidbody.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx::test {
namespace {

/// Counts enters and exits per visitor; a second enter without an exit is a fault.
class Gate : public Component {
    KX_COMPONENT_INLINE(Gate, Component) {}
    // Keyed by the visitor's id and not by a pointer, since a visitor may already be destroyed
    // when its exit arrives.
    std::map<uint64_t, int> inside;
    int faults = 0, enters = 0;
    void OnTriggerEnter(const TriggerContact& c) override {
        ++enters;
        // The count may only go 0, 1, 0. A second enter makes it 2, and an exit without an enter
        // makes it -1; both are faults.
        if (++inside[c.otherId.Packed()] > 1) ++faults;
    }
    void OnTriggerExit(const TriggerContact& c) override {
        if (--inside[c.otherId.Packed()] < 0) ++faults;
    }
    // Needed beside the fault count: a visitor whose exit never came stays at 1 without any fault.
    // The reverse also happens, as an exit followed by its enter ends at 0 but has been counted as
    // a fault.
    bool Balanced() const {
        for (auto& [k, n] : inside)
            if (n != 0) return false;
        return true;
    }
};

class PhysicsStress : public ::testing::TestWithParam<unsigned> {};

// Bodies come and go, hide, lose colliders and change parents while crossing triggers: every
// enter is matched by one exit, and nothing outlives its object.
TEST_P(PhysicsStress, TriggersStayBalancedWhileBodiesComeAndGo) {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.modules.push_back(RegisterPhysicsTypes);
    o.modules.push_back([](TypeRegistry& r) { r.Register<Gate>(); });
    Game g(std::move(o));
    ASSERT_TRUE(LoadScene(g, R"({"objects":[
        {"name":"ground","components":[{"type":"GroundCollider","fields":{"size":{"x":200,"y":200}}}]},
        {"name":"g1","position":[0,1,0],"components":[{"type":"BoxCollider","fields":{"isTrigger":true,"size":[6,4,6]}},{"type":"Gate"}]},
        {"name":"g2","position":[8,1,0],"components":[{"type":"BoxCollider","fields":{"isTrigger":true,"size":[4,4,4]}},{"type":"Gate"}]}]})"));
    // All choices come from this one generator, so a failing seed can be run again with the same
    // steps.
    std::mt19937 rng(GetParam());
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<Ref<GameObject>> bodies;
    // Null when there are no bodies or the chosen one is gone, so each use below checks it first.
    auto pick = [&]() -> GameObject* {
        return bodies.empty() ? nullptr : bodies[rng() % bodies.size()].Get();
    };
    for (int step = 0; step < 1500; ++step) {
        // Six of the ten values change something and four tick, so about 600 of the 1500 steps
        // advance time, some 12 s. Several changes can pile up between two ticks, which is where
        // enters and exits are easily lost.
        switch (rng() % 10) {
            case 0: {
                GameObject* b = g.CreateObject("b" + std::to_string(step));
                // Bodies start anywhere in x from -10 to 10, a range that covers both gates, so
                // some appear inside one. The braces fix the order of the random draws.
                b->SetPosition({u(rng) * 10, 1 + u(rng), u(rng) * 3});
                auto* rb = b->AddComponent<Rigidbody>();
                rb->useGravity = rng() % 2;
                b->AddComponent<BoxCollider>();
                rb->SetVelocity({u(rng) * 8, 0, u(rng) * 2});
                bodies.emplace_back(b);
                break;
            }
            case 1:
                if (GameObject* b = pick()) g.Destroy(b);
                break;
            case 2:
                if (GameObject* b = pick()) b->SetActive(!b->ActiveSelf());
                break;
            case 3:
                if (GameObject* b = pick())
                    if (auto* c = b->GetComponent<BoxCollider>()) c->SetEnabled(!c->IsEnabled());
                break;
            case 4:
                if (GameObject* b = pick()) b->SetPosition({u(rng) * 10, 1, u(rng) * 3});
                break;
            case 5:
                // Only the object itself is ruled out as its new parent, so b may already sit
                // below a. Without a second body nothing is unparented either.
                if (GameObject* a = pick())
                    if (GameObject* b = pick(); b && b != a) a->SetParent(rng() % 2 ? b : nullptr);
                break;
            default:
                g.Tick(0.02f);
                break;
        }
        // Drops references whose object is gone, so that later picks are not wasted on them.
        std::erase_if(bodies, [](const Ref<GameObject>& r) { return !r; });
    }
    for (auto& b : bodies)
        if (GameObject* o2 = b.Get()) g.Destroy(o2);
    // The exits caused by the final destruction need ticks to arrive before the gates are judged.
    for (int i = 0; i < 5; ++i) g.Tick(0.02f);
    for (const char* name : {"g1", "g2"}) {
        const Gate* gate = g.FindObject(name)->GetComponent<Gate>();
        EXPECT_EQ(gate->faults, 0) << name;
        EXPECT_TRUE(gate->Balanced()) << name;
        EXPECT_GT(gate->enters, 0) << name << " saw nobody: the test would prove nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PhysicsStress, ::testing::Values(5u, 77u, 2026u));

}  // namespace
}  // namespace kx::test
