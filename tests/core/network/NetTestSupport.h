#pragma once
// Small games that meet over a network binding, with a probe component that records its RPCs and
// streams a few typed values, for the network conformance cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/network/NetworkService.h"
#include "core/network/NetworkTypes.h"
#include "core/network/NetworkView.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/TypeBuilder.h"

namespace kx::test {

KX_ENUM(ProbeMood, Calm, Angry)

/// Records the RPCs it receives as "what@sender" and streams hp, a position and a name.
class NetProbe : public Component, public NetworkObservable {
    KX_COMPONENT_INLINE(NetProbe, Component) {
        KX_FIELDS(type, hp, readAs);
        KX_RPCS(type, Mark, Hit, Feel);
    }
    int hp = 100;
    Vec3 where{};
    std::string name = "probe";
    /// How this copy reads the stream: 0 as written, 1 hp as a float, 2 one value short,
    /// 3 one value too many.
    int readAs = 0;
    std::vector<std::string> calls;
    std::string lastStreamName;

    int Sender() const { return GetGame().Get<NetworkService>().CurrentRpcSender(); }
    void Mark(std::string what) { calls.push_back(what + "@" + std::to_string(Sender())); }
    void Hit(int damage, float scale) {
        hp -= static_cast<int>(damage * scale);
        calls.push_back("hit@" + std::to_string(Sender()));
    }
    void Feel(ProbeMood mood) { calls.push_back(mood == ProbeMood::Angry ? "angry" : "calm"); }

    void OnSerializeView(StateStream& s) override {
        if (s.IsWriting()) {
            s.Write(int32_t(hp));
            s.Write(where);
            s.Write(name);
            return;
        }
        int32_t h = 0;
        float f = 0;
        std::string n;
        if (readAs == 1) {
            s.Read(f);
            return;
        }
        if (!s.Read(h) || !s.Read(where)) return;
        hp = h;
        if (readAs == 2) return;
        if (s.Read(n)) lastStreamName = n;
        if (readAs == 3) s.Read(f);
    }
};

inline void RegisterNetTestTypes(TypeRegistry& r) { r.Register<NetProbe>(); }

/// A data folder with two scenes (Arena, Track) that each hold scene view 1, and the prefab
/// Probe (a NetworkView and a NetProbe). One folder per process: ctest runs cases side by side.
inline std::string NetDataDir() {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::path(KX_BINARY_DIR) / "test-data" / ("net-" + std::to_string(::getpid()));
    if (fs::exists(dir / "scenes" / "build.json")) return dir.string();
    fs::create_directories(dir / "scenes");
    fs::create_directories(dir / "prefabs");
    fs::copy_file(fs::path(KX_SOURCE_DIR) / "data" / "layers.json", dir / "layers.json",
                  fs::copy_options::overwrite_existing);
    auto write = [&](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
    write(dir / "scenes" / "build.json", R"(["Arena", "Track"])");
    const std::string scene = R"({"objects": [{"name": "Manager", "components": [
        {"type": "NetworkView", "fields": {"viewId": 1}}, {"type": "NetProbe"}]}]})";
    write(dir / "scenes" / "Arena.json", scene);
    write(dir / "scenes" / "Track.json", scene);
    write(dir / "prefabs" / "Probe.json",
          R"({"name": "Probe", "components": [{"type": "NetworkView"}, {"type": "NetProbe"}]})");
    write(dir / "prefabs" / "Bare.json", R"({"name": "Bare"})");
    return dir.string();
}

inline std::unique_ptr<Game> MakeNetGame(const std::string& name) {
    GameOptions o;
    o.dataDir = NetDataDir();
    o.instanceName = name;
    o.modules = {RegisterNetworkTypes, RegisterNetTestTypes};
    auto g = std::make_unique<Game>(std::move(o));
    EXPECT_TRUE(g->Boot());
    return g;
}

inline NetProbe* ProbeOf(NetworkView* v) {
    return v ? v->Owner().GetComponent<NetProbe>() : nullptr;
}

}  // namespace kx::test
