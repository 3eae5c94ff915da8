// The game drawn in a real window (Xvfb and Mesa in CI): free driving from the chase camera.
// Skipped, saying why, where no display can be opened.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/Modules.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/ui/Canvas.h"
#include "core/ui/Image.h"
#include "core/ui/RectTransform.h"
#include "render/GameWindow.h"
#include "render/SoundOutput.h"
#include "vehicle/CarController.h"

namespace kx {
namespace {

struct Rgb {
    int r, g, b;
};

TEST(GameWindow, FreeDrivingShowsSkyGroundCarAndPanel) {
    WindowOptions wo;
    wo.hidden = true;
    wo.vsync = false;
    std::string why;
#if defined(__SANITIZE_ADDRESS__)
    // SDL's D-Bus session and the Mesa driver (which compiles shaders lazily, on first draw) keep
    // allocations for the life of the process. The leak check is off for this test only; the
    // other render tests run with it.
    __lsan::ScopedDisabler thirdPartyAllocations;
#endif
    auto window = GameWindow::Open(wo, why);
    if (!window) GTEST_SKIP() << "no window to draw in: " << why;

    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.headless = false;
    o.modules = GameModules();
    Game game(std::move(o));
    ASSERT_TRUE(game.Boot());
    std::string err;
    ASSERT_TRUE(game.Scenes().LoadSceneNow(2, err)) << err;
    // A bare pad: the scene's gameplay systems would spawn a car of their own.
    if (GameObject* systems = game.FindObject("GameplaySystems")) systems->SetActive(false);
    GameObject* spawn = game.FindObject("SpawnPoint");
    ASSERT_NE(spawn, nullptr);
    CarController* car =
        CarController::SpawnPlayerVehicle(game, "Coupe", spawn->Position(), Quat::Identity(), &err);
    ASSERT_NE(car, nullptr) << err;

    // A magenta panel in the top-left corner, 200x100 on a 1280x720 reference canvas.
    GameObject* hud = game.CreateObject("Hud");
    hud->AddComponent<RectTransform>();
    hud->AddComponent<Canvas>()->referenceResolution = {1280, 720};
    GameObject* panel = game.CreateObject("Panel");
    panel->SetParent(hud, false);
    auto* rt = panel->AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 1};
    rt->sizeDelta = {200, 100};
    panel->AddComponent<Image>()->color = {1, 0, 1, 1};

    for (int i = 0; i < 30; ++i) {
        game.Tick(1.0f / 60);
        window->PollEvents(game);
        window->Render(game, 1.0f / 60);
    }
    const int w = window->Width(), h = window->Height();
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    const std::vector<unsigned char> px = window->ReadPixels();
    auto at = [&](int x, int y) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        return Rgb{px[i], px[i + 1], px[i + 2]};
    };

    const Rgb sky = at(w / 2, 40), ground = at(w / 2, h - 10), panelPx = at(100, 50);
    // The middle of the painted tail, below the cabin, seen from the chase camera behind.
    const Vec3 tail = car->Owner().TransformPoint({0, -0.15f, -2.2f});
    const auto carAt = WorldToScreen(window->LastCamera().ViewProjection(float(w) / float(h)), tail,
                                     float(w), float(h));
    ASSERT_TRUE(carAt.has_value()) << "the chase camera sees the car";
    const Rgb body = at(int(carAt->x), int(carAt->y));

    EXPECT_GT(sky.b, sky.r + 40) << "sky is blue";
    EXPECT_LT(std::abs(ground.r - ground.b), 30) << "ground is grey";
    EXPECT_GT(std::abs(ground.b - sky.b), 40) << "ground and sky differ";
    EXPECT_GT(body.r, body.g + 60) << "the Coupe is red";
    EXPECT_GT(body.r, body.b + 60);
    EXPECT_GT(panelPx.r, 200);
    EXPECT_LT(panelPx.g, 40);
    EXPECT_GT(panelPx.b, 200) << "the panel is where its anchors put it";
    const Rgb beside = at(260, 50);
    EXPECT_FALSE(beside.r > 200 && beside.g < 40 && beside.b > 200) << "and no wider";
    EXPECT_GT(window->LastDrawCalls(), 6) << "sky, ground, body, cabin and four wheels";

    // Sound plays through a device, or SDL's dummy one when there is none (as under Xvfb).
    ASSERT_NE(window->Sound(), nullptr);
    EXPECT_FALSE(window->Sound()->DriverName().empty());
    EXPECT_GT(window->Sound()->Mixer().EnginePitch(), 0.5f) << "the idling engine is heard";
}

}  // namespace
}  // namespace kx
