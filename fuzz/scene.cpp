// Scenes and prefabs from any bytes: built, or refused with the file and path, never a crash.
// One game is reused across inputs, as loading replaces the scene each time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/audio/AudioTypes.h"
#include "core/base/JsonFile.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/scenephysics/PhysicsTypes.h"
#include "core/ui/UiTypes.h"

namespace {
kx::Game& TheGame() {
    static std::unique_ptr<kx::Game> game = [] {
        kx::GameOptions o;
        o.dataDir = KX_SOURCE_DIR "/data";
        o.modules = {kx::RegisterPhysicsTypes, kx::RegisterAudioTypes, kx::RegisterUiTypes};
        return std::make_unique<kx::Game>(std::move(o));
    }();
    return *game;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kx::Game& game = TheGame();
    const std::string text(reinterpret_cast<const char*>(data), size);
    kx::Json j;
    std::string error;
    if (!kx::ParseJson(text, "fuzz.json", j, error)) return 0;
    if (!game.Scenes().LoadSceneFromJson(j, "fuzz.json", 0, "Fuzz", error) && error.empty())
        __builtin_trap();
    game.Tick(1.0f / 60);
    return 0;
}
