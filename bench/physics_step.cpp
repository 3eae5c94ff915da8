// Cost of one PhysicsWorld::Step against a bare Bullet world holding the same bodies: dynamic boxes
// resting on tiled ground among 10 triggers. Prints the medians and our overhead ratio at the end.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/physics/GroundTiles.h"
#include "core/physics/PhysicsWorld.h"

namespace {

using namespace kx;

// Builds the same scene twice, once through PhysicsWorld and once straight on Bullet, and times a
// single fixed step of each. Ground, trigger and box placement come from shared helpers, so a
// change to one of them reaches both scenes. Each scene's constructor also settles the boxes,
// which keeps setup and landing out of the timed loop. main registers a bare and an ours benchmark
// per mode and box count, and the reporter collects their medians by name for the closing table.
constexpr float kStep = 0.02f;
constexpr int kTriggers = 10;
constexpr int kSettleSteps = 150;  // 3 s: landed, and asleep if they may sleep

// Both scenes take their ground from here, OurScene directly and BareScene through
// LayoutGroundTiles, so they collide against the same tile layout.
GroundTilesDesc Ground() {
    GroundTilesDesc g;
    g.sizeX = 200;
    g.sizeZ = 200;
    return g;
}

// Boxes on a 3 m grid just above the ground; triggers over every other row of the grid, so some
// boxes sit inside a trigger as cars do in zones.
Vec3 BoxPosition(int i) { return {-12.0f + 3.0f * (i % 8), 0.55f, -12.0f + 3.0f * (i / 8)}; }
// x runs from -30 to 24 and z cycles through -12, -6 and 0. Trigger 3 lands at (-12, -12) and
// spans 2 m each way, so it encloses box 0. Trigger 4 at (-6, -6) encloses box 18, which exists
// only in the 32-box run.
Vec3 TriggerPosition(int i) { return {-30.0f + 6.0f * i, 1.0f, -12.0f + 6.0f * (i % 3)}; }
constexpr Vec3 kBoxHalf{0.5f, 0.5f, 0.5f};
constexpr Vec3 kTriggerHalf{2.0f, 1.5f, 2.0f};

// Settling happens in the constructor, so Step measures boxes that have already had 3 s to land.
struct OurScene {
    PhysicsWorld world;

    OurScene(int boxes, bool awake) {
        world.AddGroundTiles(Ground());
        for (int i = 0; i < kTriggers; ++i) {
            BodyDesc d;
            d.kind = BodyKind::Trigger;
            d.shape = ShapeDesc::Box(kTriggerHalf);
            d.pose.position = TriggerPosition(i);
            world.AddBody(d);
        }
        for (int i = 0; i < boxes; ++i) {
            BodyDesc d;
            d.kind = BodyKind::Rigid;
            d.shape = ShapeDesc::Box(kBoxHalf);
            d.pose.position = BoxPosition(i);
            // The awake runs forbid sleep so that resting boxes keep costing solver time;
            // BareScene gets the same effect with DISABLE_DEACTIVATION.
            d.allowSleep = !awake;
            world.AddBody(d);
        }
        for (int i = 0; i < kSettleSteps; ++i) {
            world.Step(kStep);
        }
    }
    void Step() { world.Step(kStep); }
};

// Member order matters: the Bullet world keeps raw pointers to the four objects declared before
// it, so they must be built first and destroyed last. Bodies are declared after shapes and
// therefore die before the shapes they point to.
struct BareScene {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    // A mass of 0 makes the body static in Bullet, and its inertia then stays zero. The world and
    // the body hold plain pointers, so ownership of the body stays in bodies and the caller keeps
    // the shape alive in shapes.
    btRigidBody* Add(float mass, btCollisionShape* shape, const btVector3& at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) {
            shape->calculateLocalInertia(mass, inertia);
        }
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        // There is no motion state, so the body takes its starting pose from this transform.
        info.m_startWorldTransform.setOrigin(at);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }

    BareScene(int boxes, bool awake) {
        // Set before any body is added, because addRigidBody hands the world's current gravity to
        // each dynamic body.
        world.setGravity(btVector3(0, PhysicsWorld::kGravity, 0));
        const GroundTileLayout layout = LayoutGroundTiles(Ground()).value;
        const Vec3 h = layout.tileHalfExtents;
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(h.x, h.y, h.z)));
        // The raw pointer stays valid as shapes grows: the vector moves its unique_ptrs, not the
        // shapes they own.
        btCollisionShape* tile = shapes.back().get();
        // One static body carries all the tiles. The children share a single box shape, which the
        // compound does not own, so that shape stays in shapes alongside it.
        auto compound = std::make_unique<btCompoundShape>();
        for (const Vec3& c : layout.centers) {
            compound->addChildShape(btTransform(btQuaternion::getIdentity(), {c.x, c.y, c.z}),
                                    tile);
        }
        shapes.push_back(std::move(compound));
        Add(0, shapes.back().get(), btVector3(0, 0, 0));

        shapes.push_back(std::make_unique<btBoxShape>(
            btVector3(kTriggerHalf.x, kTriggerHalf.y, kTriggerHalf.z)));
        btCollisionShape* zone = shapes.back().get();
        for (int i = 0; i < kTriggers; ++i) {
            const Vec3 p = TriggerPosition(i);
            btRigidBody* t = Add(0, zone, btVector3(p.x, p.y, p.z));
            // Overlaps are still detected but push nothing. The flag is OR-ed in to keep the
            // static flag the body got from its zero mass.
            t->setCollisionFlags(t->getCollisionFlags() |
                                 btCollisionObject::CF_NO_CONTACT_RESPONSE);
        }
        shapes.push_back(
            std::make_unique<btBoxShape>(btVector3(kBoxHalf.x, kBoxHalf.y, kBoxHalf.z)));
        btCollisionShape* box = shapes.back().get();
        for (int i = 0; i < boxes; ++i) {
            const Vec3 p = BoxPosition(i);
            btRigidBody* b = Add(1, box, btVector3(p.x, p.y, p.z));
            // Without this Bullet puts the settled boxes to sleep, which is what the resting mode
            // measures.
            if (awake) {
                b->forceActivationState(DISABLE_DEACTIVATION);
            }
        }
        for (int i = 0; i < kSettleSteps; ++i) {
            // With zero substeps Bullet advances exactly once by the time passed in, with no
            // accumulator and no interpolation. Step uses the same arguments, so one call is one
            // simulation step.
            world.stepSimulation(kStep, 0, kStep);
        }
    }
    // Bodies are destroyed before the world, as they are declared after it, so they must be taken
    // out first or the world would be left with dangling pointers.
    ~BareScene() {
        for (auto& b : bodies) {
            world.removeRigidBody(b.get());
        }
    }
    void Step() { world.stepSimulation(kStep, 0, kStep); }
};

template <class Scene>
void StepScene(benchmark::State& state, int boxes, bool awake) {
    // Built before the loop, so construction and the settling steps are not timed. Each repetition
    // calls this function again and starts from a fresh scene.
    auto scene = std::make_unique<Scene>(boxes, awake);
    for (auto _ : state) {
        scene->Step();
    }
}

// Keeps the median of every benchmark so the ratios can be printed after the table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // function_name is the registered name alone, such as "ours/awake/8". The full run
                // name would also carry the repetition suffix, and the lookups in main would miss.
                // The time is per iteration in the benchmark's own unit, here microseconds.
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    const char* modes[] = {"awake", "resting"};
    for (const char* mode : modes) {
        const bool awake = std::string(mode) == "awake";
        for (int boxes : {1, 8, 32}) {
            // The key is built the same way in the printing loop below; the two must stay
            // identical for the medians to be found.
            const std::string key = std::string(mode) + "/" + std::to_string(boxes);
            benchmark::RegisterBenchmark(("bare/" + key).c_str(), StepScene<BareScene>, boxes,
                                         awake)
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(9)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark(("ours/" + key).c_str(), StepScene<OurScene>, boxes, awake)
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(9)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-14s %12s %12s %8s\n", "scene", "bare (us)", "ours (us)", "ratio");
    for (const char* mode : modes) {
        for (int boxes : {1, 8, 32}) {
            const std::string key = std::string(mode) + "/" + std::to_string(boxes);
            const auto bare = reporter.medians.find("bare/" + key);
            const auto ours = reporter.medians.find("ours/" + key);
            // A command-line filter can leave out one or both sides of a pair, and such a row is
            // skipped.
            if (bare == reporter.medians.end() || ours == reporter.medians.end()) {
                continue;
            }
            // The ratio is ours over bare: 12 us against 10 us prints as 1.20x.
            std::printf("%-14s %12.3f %12.3f %7.2fx\n", key.c_str(), bare->second, ours->second,
                        ours->second / bare->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
