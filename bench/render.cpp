// Free driving in the district as the window draws it: CPU time to gather a frame's draw list
// and to plan what the camera and the sun draw of it, and whole frames (simulate, draw, wait for
// the GPU) at 1280x720 with the sun's shadows on (1) and off (0), where a display can be opened
// (Xvfb + llvmpipe). Run on two cores with `taskset -c 0,1`; the fps counter is frames per
// wall-clock second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include "app/Modules.h"
#include "core/input/Input.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "render/GameWindow.h"
#include "render/SceneView.h"
#include "render/Visibility.h"
#include "vehicle/CarController.h"

namespace {

using Clock = std::chrono::steady_clock;

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::unique_ptr<kx::Game> FreeDriving() {
    kx::GameOptions o;
    o.dataDir = KX_SOURCE_DIR "/data";
    o.modules = kx::GameModules();
    auto g = std::make_unique<kx::Game>(std::move(o));
    std::string err;
    if (!g->Boot() || !g->Scenes().LoadSceneNow(1, err)) return nullptr;
    // As the game starts it: the scene's gameplay manager spawns the player's car, or else the
    // Coupe at the spawn point.
    const kx::GameObject* spawn = g->FindObject("SpawnPoint");
    if (!g->FindComponentByTypeName("KX_GameplayManager", true) &&
        !kx::CarController::SpawnPlayerVehicle(
            *g, "Coupe", spawn ? spawn->Position() : kx::Vec3{0, 0.6f, 0},
            spawn ? spawn->Rotation() : kx::Quat::Identity(), &err))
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

// The whole CPU side of a frame's draw lists: gathering the items, then planning the camera's
// and the sun's passes from the chase camera's place behind the car at the spawn.
void BM_PlanFrame(benchmark::State& state) {
    auto g = FreeDriving();
    if (!g) return state.SkipWithError("free driving did not load");
    kx::ViewCamera camera;
    camera.position = {0, 3.3f, -6.5f};
    camera.target = {0, 1.5f, 2};
    kx::SceneView view;
    kx::DrawPlan cameraPlan, sunPlan;
    for (auto _ : state) {
        kx::BuildSceneView(*g, view, camera.position);
        const kx::Mat4 sun = kx::Mat4::Ortho(-70, 70, -70, 70, 1, 400) *
                             kx::Mat4::LookAt(camera.position - view.look.sunDirection * 200,
                                              camera.position, {0, 0, 1});
        const kx::ShadowReceivers receivers{camera.ViewProjection(16.0f / 9.0f),
                                            view.look.sunDirection};
        kx::PlanShadowPass(view, sun, sunPlan, &receivers);
        kx::PlanCameraPass(view, camera, {16.0f / 9.0f, kx::ViewReach(camera, view.look), 40, sun},
                           cameraPlan);
        benchmark::DoNotOptimize(cameraPlan.instances.data());
    }
    state.counters["cameraInstances"] = double(cameraPlan.instances.size());
    state.counters["cameraRuns"] = double(cameraPlan.runs.size());
    state.counters["sunInstances"] = double(sunPlan.instances.size());
    state.counters["culled"] = double(cameraPlan.culled);
}
BENCHMARK(BM_PlanFrame);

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
    auto frame = [&] {
        const auto start = Clock::now();
        g->Tick(1.0f / 60);
        window->PollEvents(*g);
        window->Render(*g, 1.0f / 60);
        glFinish();  // count the drawing, not only its submission
        window->Present();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // The first frame builds the shaders' machine code (llvmpipe does at a program's first
    // draw); then a second's driving settles the car onto its wheels before the timing starts.
    state.counters["firstFrameMs"] = frame();
    for (int i = 0; i < 60; ++i) frame();
    const double cpuBefore = ProcessCpuSeconds();
    double worst = 0;
    for (auto _ : state) worst = std::max(worst, frame());
    // Every thread's time, llvmpipe's rasterisers included (which may spin while they wait).
    // With LP_NUM_THREADS=0 llvmpipe draws on this thread, and this is the frame's whole work,
    // steadier than the wall clock on a busy machine.
    state.counters["cpuMsPerFrame"] =
        (ProcessCpuSeconds() - cpuBefore) * 1000 / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["worstFrameMs"] = worst;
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
