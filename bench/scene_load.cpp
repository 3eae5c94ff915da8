// Loading the single-player district: reading and checking the scene file with its prefabs, then
// the first frame, which builds the static bodies of every collider.
#include <benchmark/benchmark.h>

#include "app/Modules.h"
#include "core/graphics/MeshRenderer.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/PhysicsSystem.h"

namespace {

// Times repeated loads of scene 1 in a game booted once outside the timed loop, either alone or
// followed by one tick, so the difference between the two results is the cost of that tick; a
// failed boot gives null, which both benchmarks report as an error.
std::unique_ptr<kx::Game> Booted() {
    kx::GameOptions o;
    o.dataDir = KX_SOURCE_DIR "/data";
    o.modules = kx::GameModules();
    auto g = std::make_unique<kx::Game>(std::move(o));
    return g->Boot() ? std::move(g) : nullptr;
}

void BM_LoadDistrict(benchmark::State& state) {
    auto g = Booted();
    if (!g) return state.SkipWithError("the game did not boot");
    std::string err;
    for (auto _ : state) {
        // Iterations reuse the same game, so from the second one on a scene has already been
        // loaded. Returning straight after SkipWithError is how a benchmark may leave its loop
        // early.
        if (!g->Scenes().LoadSceneNow(1, err)) return state.SkipWithError(err.c_str());
    }
    // Counted once after timing, to show how large the loaded scene was.
    state.counters["renderers"] = double(g->FindObjectsOfType<kx::MeshRenderer>().size());
    state.counters["colliders"] = double(g->FindObjectsOfType<kx::Collider>().size());
}
BENCHMARK(BM_LoadDistrict)->Unit(benchmark::kMillisecond);

void BM_LoadDistrictAndFirstFrame(benchmark::State& state) {
    auto g = Booted();
    if (!g) return state.SkipWithError("the game did not boot");
    std::string err;
    for (auto _ : state) {
        if (!g->Scenes().LoadSceneNow(1, err)) return state.SkipWithError(err.c_str());
        g->Tick(0.02f);
    }
}
BENCHMARK(BM_LoadDistrictAndFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
