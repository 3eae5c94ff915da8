// Frame-loop overhead: the cost per component of one frame's Update/LateUpdate/FixedUpdate
// dispatch, and the cost of booting scene 0.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/TypeBuilder.h"

namespace {

// Does a little real work so the call is not optimised away.
class Spinner : public kx::Component {
    KX_COMPONENT_INLINE(Spinner, kx::Component) {}
    float angle = 0;
    void Update() override { angle += 0.5f; }
};

std::unique_ptr<kx::Game> MakeGame() {
    kx::GameOptions o;
    o.dataDir = KX_SOURCE_DIR "/data";
    o.modules.push_back([](kx::TypeRegistry& r) { r.Register<Spinner>(); });
    return std::make_unique<kx::Game>(std::move(o));
}

void BM_FrameUpdatePerComponent(benchmark::State& state) {
    auto game = MakeGame();
    game->Boot();
    const int n = int(state.range(0));
    for (int i = 0; i < n; ++i)
        game->CreateObject("s" + std::to_string(i))->AddComponent<Spinner>();
    // A frame shorter than the fixed step: Update and LateUpdate only, no physics steps.
    game->Time().fixedDeltaTime = 1e9f;
    game->Tick(0.001f);
    for (auto _ : state) game->Tick(0.001f);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_component"] =
        benchmark::Counter(double(n) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameUpdatePerComponent)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same number of virtual calls in a bare loop, as the floor to compare against.
void BM_BareVirtualLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<kx::Component>> comps;
    for (int i = 0; i < state.range(0); ++i) comps.push_back(std::make_unique<Spinner>());
    for (auto _ : state) {
        for (auto& c : comps) c->Update();
        for (auto& c : comps) c->LateUpdate();
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_component"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareVirtualLoop)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_BootToSceneZero(benchmark::State& state) {
    for (auto _ : state) {
        auto game = MakeGame();
        benchmark::DoNotOptimize(game->Boot());
    }
}
BENCHMARK(BM_BootToSceneZero)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
