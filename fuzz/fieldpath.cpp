// Field paths from any bytes, read against a game with a car-like scene: a value or a message
// naming the step, never a crash.
#include "core/automation/FieldPath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/audio/AudioTypes.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/scenephysics/PhysicsTypes.h"
#include "core/ui/UiTypes.h"

namespace {
// Built on the first input and reused by the later ones, so an input gives the same result alone
// only as long as reading a path leaves the scene unchanged.
kx::Game& TheGame() {
    static std::unique_ptr<kx::Game> game = [] {
        kx::GameOptions o;
        o.dataDir = KX_SOURCE_DIR "/data";
        o.modules = {kx::RegisterPhysicsTypes, kx::RegisterAudioTypes, kx::RegisterUiTypes};
        auto g = std::make_unique<kx::Game>(std::move(o));
        std::string err;
        // The scene offers a child object to step into and, on its button, a list of actions with
        // their own arguments and target.
        g->Scenes().LoadSceneFromJson(kx::Json::parse(R"({"objects":[
            {"name":"Car","components":[{"type":"Rigidbody"},{"type":"BoxCollider"}],
             "children":[{"name":"Label","components":[{"type":"Text","fields":{"text":"x"}},
               {"type":"Button","fields":{"onClickActions":[{"action":"Text.SetText",
                 "args":["y"],"target":"Car/Label"}]}}]}]}]})"),
                                      "fuzz.json", 0, "Fuzz", err);
        return g;
    }();
    return *game;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built with an explicit size, so zero bytes stay in the path and no terminator is needed.
    const std::string path(reinterpret_cast<const char*>(data), size);
    const kx::FieldRead r = kx::ReadFieldPath(TheGame(), path);
    // A failed read must say why; the trap makes a silent one count as a crash.
    if (!r.ok && r.error.empty()) __builtin_trap();
    return 0;
}
