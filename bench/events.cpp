// Event raise cost: 100 member-function listeners on live components of a real Game, each checked
// by id before its call, against the floor of calling 100 std::functions that do the same work.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/runtime/Event.h"
#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"

namespace {

constexpr int kListeners = 100;

// Does a little real work so the call is not optimised away.
class Gauge : public kx::Component {
    KX_COMPONENT_INLINE(Gauge, kx::Component) {}
    float total = 0;
    void OnTick(float dt) { total += dt; }
};

struct Ticker {
    kx::Event<Ticker, float> ticked;
    void Tick(float dt) const { ticked.Raise(dt); }
};

struct Setup {
    std::unique_ptr<kx::Game> game;
    std::vector<Gauge*> gauges;
};

Setup MakeGauges() {
    kx::GameOptions o;
    o.dataDir = KX_SOURCE_DIR "/data";
    o.modules.push_back([](kx::TypeRegistry& r) { r.Register<Gauge>(); });
    Setup s{std::make_unique<kx::Game>(std::move(o)), {}};
    s.game->Boot();
    for (int i = 0; i < kListeners; ++i)
        s.gauges.push_back(s.game->CreateObject("g" + std::to_string(i))->AddComponent<Gauge>());
    return s;
}

void BM_EventRaiseMembers(benchmark::State& state) {
    Setup s = MakeGauges();
    Ticker ticker;
    for (Gauge* g : s.gauges) ticker.ticked.Connect(g, &Gauge::OnTick);
    for (auto _ : state) {
        ticker.Tick(0.5f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_EventRaiseMembers);

// The same listeners connected as (object, callable): a std::function call plus the id check.
void BM_EventRaiseObjectCallables(benchmark::State& state) {
    Setup s = MakeGauges();
    Ticker ticker;
    for (Gauge* g : s.gauges) ticker.ticked.Connect(g, [g](float dt) { g->OnTick(dt); });
    for (auto _ : state) {
        ticker.Tick(0.5f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_EventRaiseObjectCallables);

// The floor: the same calls through a plain vector of std::function, with no checks at all.
void BM_StdFunctions(benchmark::State& state) {
    Setup s = MakeGauges();
    std::vector<std::function<void(float)>> fns;
    for (Gauge* g : s.gauges) fns.emplace_back([g](float dt) { g->OnTick(dt); });
    for (auto _ : state) {
        for (const auto& f : fns) f(0.5f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_StdFunctions);

}  // namespace

BENCHMARK_MAIN();
