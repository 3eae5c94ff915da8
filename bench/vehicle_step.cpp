// Cost of the vehicle simulation per car and world step, against Bullet's bare raycast vehicle
// driving the same cars in the same run, and how much faster than real time one car runs on a
// large tiled ground.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/physics/BulletConvert.h"
#include "vehicle/sim/CarParams.h"
#include "vehicle/sim/ChassisBody.h"
#include "vehicle/sim/SimWorld.h"
#include "vehicle/sim/VehicleSettings.h"
#include "vehicle/sim/VehicleSim.h"

namespace {

using namespace kx;

// Runs the same car files through VehicleSim and through btRaycastVehicle, with simple speed
// governors holding the cars near a target speed. The fleets measure the cost per car and step for
// 1, 8 and 32 cars, while the real-time benchmark runs one car over a much larger ground. Setup
// and a warm-up drive come before each timed loop. Results leave the benchmarks as named counters,
// which RatioReporter picks up by name and compares at the end, so counter and benchmark names
// must match its lookups.
constexpr float kDt = 0.02f;
constexpr const char* kCars[] = {"Hatch", "Coupe", "Muscle", "Rally", "Pickup", "Super"};

// The index wraps over the six names, so a fleet of 8 has a second Hatch (6) and Coupe (7). A file
// that fails to load aborts the process, so callers can use the result unchecked.
CarParams LoadCar(int index) {
    CarParams params;
    std::string error;
    const std::string path =
        std::string(KX_SOURCE_DIR) + "/data/vehicles/" + kCars[index % 6] + ".json";
    if (!LoadCarParamsFile(path, params, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return params;
}

// Height of the car's origin at which the front tyres just touch y = 0: the wheel centre hangs
// below its mount by the unused part of the suspension travel. With radius 0.3, travel 0.2, target
// 0.5 and mount height 0.1 this gives 0.3 + 0.1 - 0.1 = 0.3.
float RestHeight(const CarParams& s) {
    const WheelSetup& w = s.front.wheel;
    return w.radius + w.suspensionDistance * (1.0f - w.targetPosition) - s.front.mountHeight;
}

// Six columns 60 m apart, filled row by row. Car 0 stands at (-180, -180) and car 7 at (-120,
// -120); the last of 32 is at (-120, 120).
Vec3 GridSpot(int i) {
    const int side = 6;
    return {static_cast<float>(i % side - side / 2) * 60.0f, 0.0f,
            static_cast<float>(i / side - side / 2) * 60.0f};
}

// Circles at about 40 km/h so every car stays on its own patch of ground.
float CruiseThrottle(float kmh) { return kmh < 40.0f ? 0.6f : 0.0f; }

// Members are destroyed in reverse order: cars first, then the bodies they drive, then the world
// that both were created in.
struct OurFleet {
    SimWorld world;
    VehicleSettings settings;
    std::vector<std::unique_ptr<ChassisBody>> bodies;
    std::vector<std::unique_ptr<VehicleSim>> cars;

    explicit OurFleet(int n) {
        world.AddTiledGround({0, 0, 0}, 300.0f, 50.0f);
        for (int i = 0; i < n; ++i) {
            const CarParams params = LoadCar(i);
            // The extra 2 cm starts the tyres just clear of the ground, so the car drops onto its
            // wheels during the warm-up.
            bodies.push_back(std::make_unique<ChassisBody>(
                world.World(), params, GridSpot(i) + Vec3{0, RestHeight(params) + 0.02f, 0}));
            std::string error;
            cars.push_back(
                VehicleSim::Create(world.World(), bodies.back()->Body(), params, settings, error));
        }
        for (int i = 0; i < 150; ++i) Step();  // settle and get moving before timing
    }
    void Step() {
        // Controls are set from the speed the last step left, then one world step advances the
        // whole fleet. Throttle is 0.6 below 40 km/h and 0 from there up, so the speed hovers
        // around 40.
        for (auto& car : cars) {
            car->controls.throttle = CruiseThrottle(car->SpeedKmh());
            car->controls.steer = 0.3f;
        }
        world.Step(kDt);
    }
};

// The vectors run in parallel: index c is the same car in bodies, casters, cars and drives. Each
// vehicle points to its body and raycaster, which are declared earlier and so outlive it.
struct BareFleet {
    SimWorld world;
    std::vector<std::unique_ptr<ChassisBody>> bodies;
    std::vector<std::unique_ptr<btDefaultVehicleRaycaster>> casters;
    std::vector<std::unique_ptr<btRaycastVehicle>> cars;
    std::vector<DriveType> drives;

    explicit BareFleet(int n) {
        world.AddTiledGround({0, 0, 0}, 300.0f, 50.0f);
        for (int i = 0; i < n; ++i) {
            const CarParams params = LoadCar(i);
            bodies.push_back(std::make_unique<ChassisBody>(
                world.World(), params, GridSpot(i) + Vec3{0, RestHeight(params) + 0.02f, 0}));
            btRigidBody& body = bodies.back()->Body();
            // Keeps the chassis from falling asleep, since a sleeping body would not respond to
            // the wheel forces.
            body.setActivationState(DISABLE_DEACTIVATION);
            casters.push_back(std::make_unique<btDefaultVehicleRaycaster>(&world.World()));
            btRaycastVehicle::btVehicleTuning tuning;
            auto car = std::make_unique<btRaycastVehicle>(tuning, &body, casters.back().get());
            // Axis indices for right, up and forward: x, y and z.
            car->setCoordinateSystem(0, 1, 2);
            for (int w = 0; w < 4; ++w) {
                // Wheels 0 and 1 are the front axle, 2 and 3 the rear; even numbers sit on the
                // negative x side. Step relies on this order for drive and steering.
                const AxleParams& axle = w < 2 ? params.front : params.rear;
                const WheelSetup& ws = axle.wheel;
                const float side = w % 2 == 0 ? -1.0f : 1.0f;
                const Vec3 mount{side * (axle.halfTrack + ws.offset), axle.mountHeight, axle.axleZ};
                // Bullet multiplies its suspension force by the chassis mass, so spring and damper
                // rates are divided by it here. A spring of 30000 on a 1200 kg car becomes 25.
                tuning.m_suspensionStiffness = ws.spring / params.mass;
                tuning.m_suspensionCompression = ws.damper / params.mass;
                tuning.m_suspensionDamping = ws.damper / params.mass;
                // Bullet takes this one in centimetres: 0.2 m of travel is 20.
                tuning.m_maxSuspensionTravelCm = ws.suspensionDistance * 100.0f;
                tuning.m_frictionSlip = ws.grip;
                // Caps one wheel's suspension force at about three times the car's weight: 36000 N
                // for 1200 kg.
                tuning.m_maxSuspensionForce = params.mass * 30.0f;
                // Bullet places a body's origin at its centre of mass, so the mount is shifted to
                // be relative to that. addWheel copies the tuning into the wheel, which lets the
                // loop reuse one tuning object.
                car->addWheel(ToBt(mount - params.centreOfMass), btVector3(0, -1, 0),
                              btVector3(-1, 0, 0), ws.suspensionDistance * (1 - ws.targetPosition),
                              ws.radius, tuning, w < 2);
            }
            // From here on the world updates the vehicle inside each step. It keeps only a raw
            // pointer, which stays valid when the unique_ptr is moved into cars.
            world.World().addAction(car.get());
            cars.push_back(std::move(car));
            drives.push_back(params.drive);
        }
        for (int i = 0; i < 150; ++i) Step();
    }
    ~BareFleet() {
        // The vehicles are destroyed before the world, so their pointers are taken out of it
        // first.
        for (auto& car : cars) world.World().removeAction(car.get());
    }
    void Step() {
        for (size_t c = 0; c < cars.size(); ++c) {
            btRaycastVehicle& car = *cars[c];
            // 0.6 throttle gives 1800 N on each driven wheel: 3600 N in all with two driven
            // wheels, 7200 N with four.
            const float force = CruiseThrottle(car.getCurrentSpeedKmHour()) * 3000.0f;
            for (int w = 0; w < 4; ++w) {
                // AWD drives all four wheels. Otherwise the comparison picks one axle: for FWD it
                // is true when w < 2, and for any other type when w >= 2.
                const bool driven =
                    drives[c] == DriveType::AWD || (drives[c] == DriveType::FWD) == (w < 2);
                // Bullet keeps the last force set on a wheel, so zero has to be written too, both
                // for undriven wheels and for coasting above the target speed.
                car.applyEngineForce(driven ? force : 0.0f, w);
                car.setSteeringValue(w < 2 ? 0.15f : 0.0f, w);
            }
        }
        world.Step(kDt);
    }
};

// The two overloads let BM_StepPerCar read either kind of car. Bullet's speed is negative in
// reverse, hence the fabs there.
float Speed(const VehicleSim& car) { return car.SpeedKmh(); }
float Speed(const btRaycastVehicle& car) { return car.getCurrentSpeedKmHour(); }

template <class Fleet>
void BM_StepPerCar(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fleet fleet(n);
    for (auto _ : state) fleet.Step();
    // The cars must really be driving, or the numbers mean nothing.
    float kmh = 0;
    for (auto& car : fleet.cars) kmh += std::fabs(Speed(*car));
    state.counters["mean_kmh"] = kmh / static_cast<float>(n);
    // Reported time is per car and step.
    state.counters["car_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The argument is the number of cars. It becomes the last part of the run name, which
// RatioReporter looks up as "1", "8" and "32".
BENCHMARK(BM_StepPerCar<OurFleet>)->Name("VehicleSim/step_per_car")->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_StepPerCar<BareFleet>)->Name("BareRaycast/step_per_car")->Arg(1)->Arg(8)->Arg(32);

// One car on a 4 km square of 100 m tiles, driving a wide weave at about 100 km/h.
template <bool kOurs>
void BM_RealTimeFactor(benchmark::State& state) {
    SimWorld world;
    world.AddTiledGround({0, 0, 0}, 2000.0f, 100.0f);
    const CarParams params = LoadCar(1);
    ChassisBody body(world.World(), params, {0, RestHeight(params) + 0.02f, -1800.0f});
    VehicleSettings settings;
    std::string error;
    std::unique_ptr<VehicleSim> car;
    btDefaultVehicleRaycaster caster(&world.World());
    std::unique_ptr<btRaycastVehicle> bare;
    // An ordinary if, so both branches compile for both instantiations. Afterwards exactly one of
    // the two paths has its vehicle pointer assigned, and drive chooses by testing car.
    if (kOurs) {
        car = VehicleSim::Create(world.World(), body.Body(), params, settings, error);
    } else {
        body.Body().setActivationState(DISABLE_DEACTIVATION);
        btRaycastVehicle::btVehicleTuning tuning;
        // Only the stiffness is taken from the car, with the front spring used on all four wheels.
        // The other tuning values stay at Bullet's defaults, unlike in BareFleet.
        tuning.m_suspensionStiffness = params.front.wheel.spring / params.mass;
        bare = std::make_unique<btRaycastVehicle>(tuning, &body.Body(), &caster);
        bare->setCoordinateSystem(0, 1, 2);
        for (int w = 0; w < 4; ++w) {
            const AxleParams& axle = w < 2 ? params.front : params.rear;
            const float side = w % 2 == 0 ? -1.0f : 1.0f;
            const Vec3 mount{side * axle.halfTrack, axle.mountHeight, axle.axleZ};
            bare->addWheel(ToBt(mount - params.centreOfMass), btVector3(0, -1, 0),
                           btVector3(-1, 0, 0), axle.wheel.suspensionDistance * 0.5f,
                           axle.wheel.radius, tuning, w < 2);
        }
        world.World().addAction(bare.get());
    }
    int step = 0;
    auto drive = [&] {
        // One full weave takes 2 * pi / 0.01, about 628 steps or 12.6 s of simulated time.
        const float weave = 0.15f * std::sin(static_cast<float>(step) * kDt * 0.5f);
        if (car) {
            car->controls.throttle = car->SpeedKmh() < 100.0f ? 1.0f : 0.0f;
            car->controls.steer = weave;
        } else {
            const float force = bare->getCurrentSpeedKmHour() < 100.0f ? 2500.0f : 0.0f;
            // The bare car is driven on its rear wheels whatever the car file says, and steered by
            // at most 0.045 rad.
            for (int w = 2; w < 4; ++w) bare->applyEngineForce(force, w);
            for (int w = 0; w < 2; ++w) bare->setSteeringValue(weave * 0.3f, w);
        }
        world.Step(kDt);
        ++step;
        // Stay on the square: move back without touching the velocities.
        btTransform xf = body.Body().getWorldTransform();
        btVector3 p = xf.getOrigin();
        // fmod takes off whole multiples of 900 m and keeps the sign: z = 1801 becomes 1 and x =
        // -1000 becomes -100. As 900 m is nine tiles, the car lands at the same spot within a tile
        // as before. Height and heading are unchanged.
        if (std::fabs(p.x()) > 1800.0f || std::fabs(p.z()) > 1800.0f) {
            p.setX(std::fmod(p.x(), 900.0f));
            p.setZ(std::fmod(p.z(), 900.0f));
            xf.setOrigin(p);
            body.Body().setWorldTransform(xf);
        }
    };
    // Five simulated seconds to settle and pick up speed before timing.
    for (int i = 0; i < 250; ++i) drive();
    for (auto _ : state) drive();
    state.counters["kmh"] = car ? car->SpeedKmh() : bare->getCurrentSpeedKmHour();
    // Must happen while both still exist, since the world holds a raw pointer to the vehicle.
    if (bare) world.World().removeAction(bare.get());
    // Simulated seconds divided by measured time: 50000 steps of 0.02 s in one second is 1000
    // times real time.
    state.counters["sim_seconds_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kDt, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RealTimeFactor<true>)->Name("VehicleSim/real_time_factor");
BENCHMARK(BM_RealTimeFactor<false>)->Name("BareRaycast/real_time_factor");

// Prints the usual table and, at the end, the medians side by side with their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Single runs are let through, so there are figures even without repetitions. With
            // repetitions the median is reported after them and overwrites their values under the
            // same name.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.run_name.str();
            auto car = run.counters.find("car_step");
            // The counter is an inverted rate, so it holds seconds per car and step. 1000 steps of
            // 8 cars in 0.08 s give 0.00001 s, stored as 10000 ns.
            if (car != run.counters.end()) perCar_[name] = car->second.value * 1e9;
            auto rt = run.counters.find("sim_seconds_per_second");
            if (rt != run.counters.end()) realTime_[name] = rt->second.value;
        }
    }
    // Runs after the last benchmark, when both maps are filled.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nmedians (ns per car and step):\n");
        for (const char* n : {"1", "8", "32"}) {
            // Indexing a missing name inserts 0, so a benchmark left out by a filter prints as 0.
            // The ratio is guarded against dividing by such a zero.
            const double ours = perCar_["VehicleSim/step_per_car/" + std::string(n)];
            const double bare = perCar_["BareRaycast/step_per_car/" + std::string(n)];
            std::printf("  %2s cars: VehicleSim %8.0f  bare %8.0f  ratio %.2fx\n", n, ours, bare,
                        bare > 0 ? ours / bare : 0.0);
        }
        std::printf("one car on a 4 km tiled square: VehicleSim %.0fx real time, bare %.0fx\n",
                    realTime_["VehicleSim/real_time_factor"],
                    realTime_["BareRaycast/real_time_factor"]);
    }

private:
    std::map<std::string, double> perCar_, realTime_;
};

}  // namespace

int main(int argc, char** argv) {
    // Medians need repetitions; an explicit --benchmark_repetitions still wins.
    std::vector<char*> args(argv, argv + argc);
    // args stores a pointer into this string, so it has to live until Initialize has read the
    // flags.
    std::string reps = "--benchmark_repetitions=5";
    // Matches on the start of the argument, so the flag counts with any value after it.
    bool hasReps = false;
    for (int i = 1; i < argc; ++i)
        hasReps |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!hasReps) args.push_back(reps.data());
    // Initialize removes the flags it recognises and lowers the count, so it needs a variable of
    // its own.
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
