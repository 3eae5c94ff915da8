// A whole game stepping one or more player cars on the single-player scene's district ground
// (2 km of 50 m tiles): the cost of the runtime, physics glue and car component together.
#include <benchmark/benchmark.h>

#include "app/Modules.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "vehicle/CarController.h"

namespace {

std::unique_ptr<kx::Game> DistrictWithCars(int cars) {
    kx::GameOptions o;
    o.dataDir = KX_SOURCE_DIR "/data";
    o.modules = kx::GameModules();
    auto g = std::make_unique<kx::Game>(std::move(o));
    std::string err;
    g->Scenes().LoadBuildTable(err);
    if (!g->Scenes().LoadSceneNow(1, err)) return nullptr;
    for (int i = 0; i < cars; ++i) {
        kx::GameObject* car =
            g->Instantiate("Player Cars/Coupe", {float(i) * 6.0f, 0.6f, 0}, kx::Quat::Identity());
        if (!car) return nullptr;
        car->GetComponent<kx::CarController>()->SetInput({.throttle = 0.6f, .steer = 0.2f});
    }
    return g;
}

// One 0.02 s frame holds exactly one physics step.
void BM_CarGameStep(benchmark::State& state) {
    auto g = DistrictWithCars(int(state.range(0)));
    if (!g) {
        state.SkipWithError("could not build the scene");
        return;
    }
    for (int i = 0; i < 50; ++i) g->Tick(0.02f);
    for (auto _ : state) g->Tick(0.02f);
    state.counters["us_per_car"] =
        benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()) * 0.02, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CarGameStep)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
