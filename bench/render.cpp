// Free driving in the district as the window draws it: CPU time to gather a frame's draw list,
// and whole frames (simulate, draw, wait for the GPU) at 1280x720 with the sun's shadows on (1)
// and off (0), where a display can be opened (Xvfb + llvmpipe). Run on two cores with
// `taskset -c 0,1`; the fps counter is frames per wall-clock second.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include "app/Modules.h"
#include "core/input/Input.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "render/GameWindow.h"
#include "render/SceneView.h"
#include "vehicle/CarController.h"

namespace {

std::unique_ptr<kx::Game> FreeDriving() {
    kx::GameOptions o;
    o.dataDir = KX_SOURCE_DIR "/data";
    o.modules = kx::GameModules();
    auto g = std::make_unique<kx::Game>(std::move(o));
    std::string err;
    if (!g->Boot() || !g->Scenes().LoadSceneNow(1, err) ||
        !kx::CarController::SpawnPlayerVehicle(*g, "Coupe", {0, 0.6f, 0}, kx::Quat::Identity(),
                                               &err))
        return nullptr;
    g->Get<kx::Input>().SetDriving({.throttle = 0.6f, .steer = 0.3f});
    return g;
}

void BM_BuildSceneView(benchmark::State& state) {
    auto g = FreeDriving();
    if (!g) return state.SkipWithError("free driving did not load");
    kx::SceneView view;
    for (auto _ : state) {
        kx::BuildSceneView(*g, view);
        benchmark::DoNotOptimize(view.items.data());
    }
    state.counters["items"] = double(view.items.size());
}
BENCHMARK(BM_BuildSceneView);

void BM_FreeDrivingFrame(benchmark::State& state) {
    kx::WindowOptions wo;
    wo.hidden = true;
    wo.vsync = false;
    wo.sound = false;
    wo.shadows = state.range(0) != 0;
    std::string why;
    auto window = kx::GameWindow::Open(wo, why);
    if (!window) return state.SkipWithError(("no window: " + why).c_str());
    auto g = FreeDriving();
    if (!g) return state.SkipWithError("free driving did not load");
    for (auto _ : state) {
        g->Tick(1.0f / 60);
        window->PollEvents(*g);
        window->Render(*g, 1.0f / 60);
        glFinish();  // count the drawing, not only its submission
        window->Present();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["drawCalls"] = window->LastDrawCalls();
    state.counters["items"] = double(window->LastView().items.size());
}
BENCHMARK(BM_FreeDrivingFrame)
    ->ArgName("shadows")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
