// A whole game stepping one or more player cars on the single-player scene's district ground
// (2 km of 50 m tiles): the cost of the runtime, physics glue and car component together.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <string>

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
            g->Instantiate("Vehicles/Coupe", {float(i) * 6.0f, 0.6f, 0}, kx::Quat::Identity());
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

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"), or -1.
long StatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// N cars spawned at one point (a pile-up in one spot, as a script or a spawn bug makes it) and
// stepped for 0.5 s: the peak memory the pile takes above what the game held with its scene
// loaded, which must grow linearly with N.
void BM_SpawnCarsAtOnePoint(benchmark::State& state) {
    const int cars = int(state.range(0));
    long peakKb = 0;
    for (auto _ : state) {
        auto g = DistrictWithCars(0);
        if (!g) {
            state.SkipWithError("could not build the scene");
            return;
        }
        malloc_trim(0);
        // "5" resets the high-water mark to the current size, so each run measures its own peak.
        if (!(std::ofstream("/proc/self/clear_refs") << "5")) {
            state.SkipWithError("cannot reset the peak size through /proc/self/clear_refs");
            return;
        }
        const long before = StatusKb("VmRSS");
        for (int i = 0; i < cars; ++i)
            if (!g->Instantiate("Vehicles/Coupe", {0, 0.6f, 0}, kx::Quat::Identity())) {
                state.SkipWithError("could not spawn a car");
                return;
            }
        for (int i = 0; i < 25; ++i) g->Tick(0.02f);
        peakKb = StatusKb("VmHWM") - before;
    }
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    state.counters["KB_per_car"] = double(peakKb) / cars;
}
BENCHMARK(BM_SpawnCarsAtOnePoint)
    ->Arg(100)
    ->Arg(500)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
