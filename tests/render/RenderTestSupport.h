#pragma once
// What the render tests share: the whole game on the shipped data, the Coupe on the drift pad,
// and a Dear ImGui context that builds draw lists on the CPU, without a window.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/Modules.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "render/GameWindow.h"
#include "vehicle/CarController.h"

namespace kx::rendertest {

/// Held by a test that opens a window: SDL's D-Bus session and the Mesa driver (which compiles
/// shaders lazily, on first draw) keep allocations for the life of the process, so the leak check
/// is off while this lives; the other render tests run with it.
struct ThirdPartyAllocations {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler disabler;
#endif
};

/// The game booted into its menu; `headless` false as the window runs it.
inline std::unique_ptr<Game> BootedGame(bool headless = true) {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.headless = headless;
    o.modules = GameModules();
    auto game = std::make_unique<Game>(std::move(o));
    EXPECT_TRUE(game->Boot());
    return game;
}

/// The drift pad (scene 2) with the Coupe spawned as the player's car at its spawn point. Null,
/// with the test failed, when either does not come.
inline CarController* CoupeOnThePad(Game& game) {
    std::string err;
    if (!game.Scenes().LoadSceneNow(2, err)) {
        ADD_FAILURE() << err;
        return nullptr;
    }
    // A bare pad: the scene's gameplay systems would spawn a car of their own.
    if (GameObject* systems = game.FindObject("GameplaySystems")) systems->SetActive(false);
    GameObject* spawn = game.FindObject("SpawnPoint");
    EXPECT_NE(spawn, nullptr);
    CarController* car = CarController::SpawnPlayerVehicle(
        game, "Coupe", spawn ? spawn->Position() : Vec3{0, 0.6f, 0}, Quat::Identity(), &err);
    EXPECT_NE(car, nullptr) << err;
    return car;
}

/// A hidden window without vsync or sound, for tests that draw and read back; null with `why`
/// where no display opens.
inline std::unique_ptr<GameWindow> SilentHiddenWindow(std::string& why) {
    WindowOptions wo;
    wo.hidden = true;
    wo.vsync = false;
    wo.sound = false;
    return GameWindow::Open(wo, why);
}

/// A Dear ImGui context with its default font built, current while this lives.
class CpuImGui {
public:
    CpuImGui() : ctx_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    ~CpuImGui() { ImGui::DestroyContext(ctx_); }
    CpuImGui(const CpuImGui&) = delete;
    CpuImGui& operator=(const CpuImGui&) = delete;
    ImFont& Font() const { return *ImGui::GetIO().Fonts->Fonts[0]; }

private:
    ImGuiContext* ctx_;
};

}  // namespace kx::rendertest
