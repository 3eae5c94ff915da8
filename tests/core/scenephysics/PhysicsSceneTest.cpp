/*
 * Runs small physics scenes through whole game ticks and checks what reaches the scene: object
 * positions, ray hits, and trigger and collision reports. Scenes come from JSON, the test moves or
 * changes objects, and Listener components on both sides of a contact record what they were told.
 * Some checks follow a change without a tick in between, because such changes must be visible to
 * rays at once.
 */
#include <gtest/gtest.h>

#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsContacts.h"
#include "core/scenephysics/PhysicsSystem.h"
#include "core/scenephysics/PhysicsTypes.h"
#include "core/scenephysics/Rigidbody.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx::test {
namespace {

// A tick of 0.02 s, so the loops of 150 ticks below cover 3 s.
constexpr float kFrame = 1.0f / 50.0f;

/// Counts what the physics tells its object.
class Listener : public Component {
    KX_COMPONENT_INLINE(Listener, Component) {}
    // Triggers and solid collisions are counted apart, but both write lastOther, so it holds
    // whichever came last.
    int enters = 0, exits = 0, hits = 0;
    std::string lastOther;
    Vec3 lastRelative{};
    Vec3 lastNormal{};
    void OnTriggerEnter(const TriggerContact& c) override {
        ++enters;
        // A report may come without an object on the other side, which is recorded as an empty
        // name.
        lastOther = c.otherObject ? c.otherObject->Name() : "";
    }
    void OnTriggerExit(const TriggerContact&) override { ++exits; }
    void OnCollisionEnter(const Collision& c) override {
        ++hits;
        lastOther = c.otherObject ? c.otherObject->Name() : "";
        lastRelative = c.relativeVelocity;
        // With no contact points there is no normal to read, and the previous one stays.
        if (!c.contacts.empty()) lastNormal = c.contacts[0].normal;
    }
};

// The physics types have to be registered here, since the scenes below name Rigidbody and the
// colliders as component types.
std::unique_ptr<Game> MakePhysicsGame() {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.modules.push_back(RegisterPhysicsTypes);
    o.modules.push_back(RegisterTestTypes);
    o.modules.push_back([](TypeRegistry& r) { r.Register<Listener>(); });
    return std::make_unique<Game>(std::move(o));
}

TEST(PhysicsScene, ABodyFallsOntoTheGroundAndItsObjectFollows) {
    auto g = MakePhysicsGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[
        {"name":"ground","layer":10,"components":[{"type":"GroundCollider","fields":{"size":{"x":200,"y":200}}}]},
        {"name":"crate","position":[0,5,0],"components":[{"type":"Rigidbody","fields":{"mass":10}},
            {"type":"BoxCollider","fields":{"size":[1,1,1]}}]}]})"));
    for (int i = 0; i < 150; ++i) g->Tick(kFrame);
    GameObject* crate = g->FindObject("crate");
    // The crate is 1 m high and its position is its centre, so at rest on ground at y = 0 it
    // stands at 0.5, and the ray from above meets its top at 1.0.
    EXPECT_NEAR(crate->Position().y, 0.5f, 0.03f);
    auto hit = g->Get<PhysicsSystem>().Raycast({0, 10, 0}, {0, -1, 0}, 50);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, crate);
    EXPECT_NEAR(hit->point.y, 1.0f, 0.03f);
    // Only the ground layer: the ray passes the crate.
    auto groundOnly = g->Get<PhysicsSystem>().Raycast({0, 10, 0}, {0, -1, 0}, 50, 1u << 10);
    // The mask has only bit 10 set, which is the layer given to the ground in the scene.
    ASSERT_TRUE(groundOnly);
    EXPECT_EQ(groundOnly->object->Name(), "ground");
    EXPECT_NEAR(groundOnly->point.y, 0.0f, 0.01f);
}

TEST(PhysicsScene, TriggerAndCollisionReportsReachTheComponentsOfBothSides) {
    auto g = MakePhysicsGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[
        {"name":"gate","position":[10,1,0],"components":[{"type":"BoxCollider","fields":{"isTrigger":true,"size":[2,4,6]}},
            {"type":"Listener"}]},
        {"name":"wall","position":[30,1,0],"components":[{"type":"BoxCollider","fields":{"size":[1,4,6]}},{"type":"Listener"}]},
        {"name":"car","position":[0,1,0],"components":[{"type":"Rigidbody","fields":{"mass":1000,"useGravity":false}},
            {"type":"BoxCollider","fields":{"size":[2,1,1]}},{"type":"Listener"}]}]})"));
    auto* car = g->FindObject("car")->GetComponent<Rigidbody>();
    g->Tick(kFrame);
    // The car's front starts at x = 1 and the near face of the wall is at 30 - 0.5 = 29.5. The
    // 28.5 m between them take 2.85 s at 10 m/s, which just fits into the 3 s that follow. A
    // slower car or fewer ticks would end the test before the hit.
    car->SetVelocity({10, 0, 0});
    for (int i = 0; i < 150; ++i) g->Tick(kFrame);
    auto* gate = g->FindObject("gate")->GetComponent<Listener>();
    auto* wall = g->FindObject("wall")->GetComponent<Listener>();
    auto* carL = g->FindObject("car")->GetComponent<Listener>();
    EXPECT_EQ(gate->enters, 1);
    // The gate spans x = 9 to 11 and the car reaches 1 m to each side of its centre, so they
    // overlap while the centre is between 8 and 12. The car is well past that at the end.
    EXPECT_EQ(gate->exits, 1);
    EXPECT_EQ(gate->lastOther, "car");
    EXPECT_EQ(carL->enters, 1) << "the car hears the trigger too";
    EXPECT_EQ(wall->hits, 1);
    EXPECT_EQ(wall->lastOther, "car");
    EXPECT_EQ(carL->hits, 1);
    // Seen from the car: it moved at +10 m/s into the wall, which pushes back along -x.
    EXPECT_NEAR(carL->lastRelative.x, 10.0f, 1.0f);
    EXPECT_LT(carL->lastNormal.x, -0.9f);
    // Each side gets the normal from its own point of view, so the wall's points the opposite way
    // to the car's.
    EXPECT_GT(wall->lastNormal.x, 0.9f);
}

// The ball starts inside the zone, which still has to count as one enter. Destroying it there
// gives the zone no movement to notice, so the exit must come from the removal itself.
TEST(PhysicsScene, DestroyingAnObjectInsideATriggerReportsExitAndHidingRemovesTheBody) {
    auto g = MakePhysicsGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[
        {"name":"zone","components":[{"type":"BoxCollider","fields":{"isTrigger":true,"size":[10,10,10]}},{"type":"Listener"}]},
        {"name":"ball","components":[{"type":"Rigidbody","fields":{"useGravity":false}},{"type":"SphereCollider"}]}]})"));
    for (int i = 0; i < 3; ++i) g->Tick(kFrame);
    auto* zone = g->FindObject("zone")->GetComponent<Listener>();
    EXPECT_EQ(zone->enters, 1);
    g->Destroy(g->FindObject("ball"));
    for (int i = 0; i < 3; ++i) g->Tick(kFrame);
    EXPECT_EQ(zone->exits, 1);

    // No tick follows, so hiding must take the body out of the world at once. The ball is already
    // gone, which leaves nothing else on the ray's way.
    g->FindObject("zone")->SetActive(false);
    EXPECT_FALSE(g->Get<PhysicsSystem>().Raycast({0, 20, 0}, {0, -1, 0}, 50, kAllLayers, true));
}

// The block has no Rigidbody and no tick runs, so the rays see the new place only if the move is
// passed on before they are cast. The second ray makes sure that nothing was left at the old
// place.
TEST(PhysicsScene, MovingAStaticColliderMovesItsBody) {
    auto g = MakePhysicsGame();
    ASSERT_TRUE(
        LoadScene(*g, R"({"objects":[{"name":"block","components":[{"type":"BoxCollider"}]}]})"));
    g->FindObject("block")->SetPosition({50, 0, 0});
    auto hit = g->Get<PhysicsSystem>().Raycast({50, 10, 0}, {0, -1, 0}, 50);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->point.y, 0.5f, 0.01f);
    EXPECT_FALSE(g->Get<PhysicsSystem>().Raycast({0, 10, 0}, {0, -1, 0}, 50));
}

// A collider that comes under a moving rigid body rebuilds its body in place: the handle, the
// motion and the trigger it is in all stay.
TEST(PhysicsScene, AColliderAddedUnderAMovingBodyKeepsItsHandleAndMotion) {
    auto g = MakePhysicsGame();
    ASSERT_TRUE(LoadScene(*g, R"({"objects":[
        {"name":"zone","components":[{"type":"BoxCollider","fields":{"isTrigger":true,"size":[40,10,10]}},{"type":"Listener"}]},
        {"name":"sled","position":[-5,0,0],"components":[{"type":"Rigidbody","fields":{"useGravity":false}},
            {"type":"BoxCollider"}]}]})"));
    // The zone reaches from x = -20 to 20. At 4 m/s the sled covers less than 1 m from its start
    // at -5 during the whole test, so it has no reason to leave.
    auto* sled = g->FindObject("sled")->GetComponent<Rigidbody>();
    g->Tick(kFrame);
    sled->SetVelocity({4, 0, 0});
    sled->SetAngularVelocity({0, 1, 0});
    for (int i = 0; i < 5; ++i) g->Tick(kFrame);
    const BodyId handle = sled->Body();
    PhysicsWorld* world = g->Get<PhysicsSystem>().WorldOfBody(*sled);
    ASSERT_TRUE(world);
    // Kept only to compare addresses. Once the body has been rebuilt this pointer must not be
    // followed; the handle is the way to reach the current body.
    const btRigidBody* before = world->BulletBody(handle);

    GameObject* fin = g->CreateObject("fin");
    fin->SetParent(&sled->Owner(), false);
    // One metre straight above the sled, on the axis it spins about, so the rotation does not
    // carry the fin sideways.
    fin->SetLocalPosition({0, 1, 0});
    fin->AddComponent<BoxCollider>();
    g->Tick(kFrame);
    EXPECT_EQ(sled->Body(), handle);
    EXPECT_NE(world->BulletBody(handle), before) << "rebuilt with the fin";
    EXPECT_NEAR(sled->Velocity().x, 4.0f, 1e-3f);
    EXPECT_NEAR(sled->AngularVelocity().y, 1.0f, 0.02f);  // less its angular drag
    // The ray starts 5 m above the fin and meets it first. The fin has no Rigidbody of its own, so
    // the hit is reported for the object that owns the body.
    auto hit = g->Get<PhysicsSystem>().Raycast(fin->Position() + Vec3{0, 5, 0}, {0, -1, 0}, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, &sled->Owner()) << "the fin is part of the sled's body";
    for (int i = 0; i < 5; ++i) g->Tick(kFrame);
    auto* zone = g->FindObject("zone")->GetComponent<Listener>();
    // The difference, not the plain count, is checked: an exit paired with a new enter would
    // cancel out, while a lost exit or a doubled enter would not.
    EXPECT_EQ(zone->enters - zone->exits, 1) << "still inside, counted once";
}

}  // namespace
}  // namespace kx::test
