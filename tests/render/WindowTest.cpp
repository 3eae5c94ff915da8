// The game drawn in a real window (Xvfb and Mesa in CI): free driving from the chase camera.
// Skipped, saying why, where no display can be opened.
#include <SDL.h>
#include <gtest/gtest.h>

#include "core/network/NetworkService.h"
#include "core/prefs/PrefsStore.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/scenephysics/Collider.h"
#include "core/scenephysics/Rigidbody.h"
#include "core/ui/Canvas.h"
#include "core/ui/Image.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Text.h"
#include "render/GameWindow.h"
#include "render/SoundOutput.h"
#include "tests/render/RenderTestSupport.h"
#include "vehicle/CarController.h"
#include "vehicle/PlayerCarInput.h"

namespace kx {
namespace {

struct Rgb {
    int r, g, b;
};

/// A silent hidden window and a booted game to draw in it; skipped where no window opens.
class SilentWindowGame : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        window = rendertest::SilentHiddenWindow(why);
        if (!window) GTEST_SKIP() << "no window to draw in: " << why;
        booted = rendertest::BootedGame(false);
    }

    // Declared first, so it outlives the window and the game.
    rendertest::ThirdPartyAllocations thirdPartyAllocations;
    std::unique_ptr<GameWindow> window;
    std::unique_ptr<Game> booted;
};

TEST(GameWindow, FreeDrivingShowsSkyGroundCarAndPanel) {
    WindowOptions wo;
    wo.hidden = true;
    wo.vsync = false;
    std::string why;
    [[maybe_unused]] const rendertest::ThirdPartyAllocations thirdPartyAllocations;
    auto window = GameWindow::Open(wo, why);
    if (!window) GTEST_SKIP() << "no window to draw in: " << why;

    auto booted = rendertest::BootedGame(false);
    Game& game = *booted;
    CarController* car = rendertest::CoupeOnThePad(game);
    ASSERT_NE(car, nullptr);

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
    EXPECT_GT(window->LastDrawCalls(), 2) << "the sky, the ground and the car at least";

    // Sound plays through a device, or SDL's dummy one when there is none (as under Xvfb).
    ASSERT_NE(window->Sound(), nullptr);
    EXPECT_FALSE(window->Sound()->DriverName().empty());
    EXPECT_GT(window->Sound()->Mixer().EnginePitch(), 0.5f) << "the idling engine is heard";
}

TEST_F(SilentWindowGame, ARemoteCarsNameShowsAboveItWhileItsLabelIsShown) {
    Game& game = *booted;
    std::string why;
    CarController* car = rendertest::CoupeOnThePad(game);
    ASSERT_NE(car, nullptr);
    // Another player's car 12 m ahead, made through the network as a room makes it, here in the
    // offline room the pad's gameplay manager joined as it woke; offline its label starts hidden.
    NetworkService& net = game.Get<NetworkService>();
    game.Tick(1.0f / 60);
    ASSERT_TRUE(net.OfflineMode());
    ASSERT_TRUE(net.InRoom());
    GameObject* other =
        net.Instantiate("Player Cars/Coupe", car->Owner().TransformPoint({0, 0, 12}),
                        car->Owner().Rotation(), &why);
    ASSERT_NE(other, nullptr) << why;
    for (const std::string& line : game.Logs().Lines())
        EXPECT_EQ(line.find("NetworkView"), std::string::npos) << line;
    GameObject* holder = other->Find("Nickname Canvas");
    ASSERT_NE(holder, nullptr);
    Text* label = holder->Find("Nickname")->GetComponent<Text>();
    ASSERT_NE(label, nullptr);
    label->text = "WWWWWWWW";

    const int w = 1280, h = 720;
    struct Seen {
        int white = 0;
        float x = 0, y = 0;  // the white pixels' middle
    };
    // White pixels in a box around where the label stands on the screen.
    auto whiteAround = [&](Vec2 at) {
        const std::vector<unsigned char> px = window->ReadPixels();
        Seen s;
        for (int y = std::max(0, int(at.y) - 40); y < std::min(h, int(at.y) + 40); ++y)
            for (int x = std::max(0, int(at.x) - 150); x < std::min(w, int(at.x) + 150); ++x) {
                const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
                if (px[i] > 235 && px[i + 1] > 235 && px[i + 2] > 235) {
                    ++s.white;
                    s.x += float(x);
                    s.y += float(y);
                }
            }
        if (s.white > 0) s = {s.white, s.x / float(s.white), s.y / float(s.white)};
        return s;
    };
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            game.Tick(1.0f / 60);
            window->PollEvents(game);
            window->Render(game, 1.0f / 60);
        }
        ASSERT_EQ(window->Width(), w);
        ASSERT_EQ(window->Height(), h);
    };
    auto onScreen = [&](Vec3 world) {
        return WorldToScreen(window->LastCamera().ViewProjection(float(w) / float(h)), world,
                             float(w), float(h));
    };

    frames(30);
    ASSERT_FALSE(holder->ActiveInHierarchy());
    const auto labelAt = onScreen(label->Owner().Position());
    ASSERT_TRUE(labelAt.has_value()) << "the chase camera sees where the name goes";
    EXPECT_EQ(window->LastWorldLabels(), 0);
    EXPECT_EQ(whiteAround(*labelAt).white, 0) << "a hidden label leaves sky behind";

    holder->SetActive(true);
    frames(1);
    EXPECT_EQ(window->LastWorldLabels(), 1);
    const auto nameAt = onScreen(label->Owner().Position());
    const auto roofAt = onScreen(other->TransformPoint({0, 1.3f, 0}));
    ASSERT_TRUE(nameAt && roofAt);
    const Seen shown = whiteAround(*nameAt);
    EXPECT_GT(shown.white, 150) << "the name's letters are drawn";
    EXPECT_NEAR(shown.x, nameAt->x, 12) << "centred on its point";
    EXPECT_NEAR(shown.y, nameAt->y, 12);
    EXPECT_LT(shown.y, roofAt->y) << "above the car";
    std::string err;
    ASSERT_TRUE(
        window->SaveScreenshot(std::string(::testing::TempDir()) + "/remote_car_name.png", err))
        << err;

    holder->SetActive(false);
    frames(1);
    const auto goneAt = onScreen(label->Owner().Position());
    ASSERT_TRUE(goneAt.has_value());
    EXPECT_EQ(whiteAround(*goneAt).white, 0) << "gone with its label";

    // Shown again behind a wall (one the camera's rays hit, left undrawn so the car still shows):
    // the wall hides the name as it would hide the car.
    holder->SetActive(true);
    GameObject* wall = game.CreateObject("Wall");
    wall->SetPosition(car->Owner().TransformPoint({0, 1, 6}));
    wall->SetRotation(car->Owner().Rotation());
    wall->AddComponent<BoxCollider>()->size = {20, 8, 0.5f};
    frames(2);
    EXPECT_EQ(window->LastWorldLabels(), 0);
    const auto walledAt = onScreen(label->Owner().Position());
    ASSERT_TRUE(walledAt.has_value());
    EXPECT_EQ(whiteAround(*walledAt).white, 0) << "hidden behind the wall";

    // The wall gone, the name fades back in.
    wall->SetActive(false);
    frames(1);
    EXPECT_EQ(window->LastWorldLabels(), 1) << "already on its way in";
    frames(12);
    ASSERT_EQ(window->LastWorldLabels(), 1);
    ASSERT_GT(whiteAround(*onScreen(label->Owner().Position())).white, 150);

    // A nearer car held up in the line of sight (as over a crest, or off a ramp) hides the name
    // as the car does, fading rather than popping.
    const Vec3 eye = window->LastCamera().position;
    const Vec3 anchor = label->Owner().Position();
    const Vec3 inLine = eye + (anchor - eye) * 0.6f;
    GameObject* between =
        game.Instantiate("Vehicles/Coupe", inLine, car->Owner().Rotation(), nullptr, &why);
    ASSERT_NE(between, nullptr) << why;
    between->GetComponent<Rigidbody>()->useGravity = false;
    frames(1);
    EXPECT_EQ(window->LastWorldLabels(), 1) << "fading, not gone at once";
    frames(12);
    EXPECT_EQ(window->LastWorldLabels(), 0);
    const auto carredAt = onScreen(label->Owner().Position());
    ASSERT_TRUE(carredAt.has_value());
    EXPECT_EQ(whiteAround(*carredAt).white, 0) << "hidden behind the nearer car";
    EXPECT_LT((between->Position() - inLine).Length(), 0.1f) << "which stayed in the line";
    ASSERT_TRUE(
        window->SaveScreenshot(std::string(::testing::TempDir()) + "/name_behind_a_car.png", err))
        << err;
}

void PushKey(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void PushLeftButton(bool down, Vec2 at) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = int(at.x);
    e.button.y = int(at.y);
    SDL_PushEvent(&e);
}

TEST_F(SilentWindowGame, SavedSettingsComeBackAndTheMouseWorksThePedals) {
    Game& game = *booted;
    std::string why;
    PrefsStore& prefs = game.Prefs();
    ASSERT_TRUE(prefs.Set(ShadowsSetting, false));
    window->PollEvents(game);
    EXPECT_FALSE(window->Shadows()) << "the saved setting reaches the renderer";
    PushKey(SDLK_F3);
    window->PollEvents(game);
    window->PollEvents(game);
    EXPECT_TRUE(prefs.Get(ShadowsSetting));
    EXPECT_TRUE(window->Shadows()) << "F3 saved it, and the window read it back";
    ASSERT_TRUE(prefs.Set(ShadowsSetting, false));
    EXPECT_FALSE(window->Fullscreen());
    // F11 flips fullscreen and saves it; the next start comes back to it.
    PushKey(SDLK_F11);
    window->PollEvents(game);
    EXPECT_TRUE(window->Fullscreen());
    EXPECT_TRUE(prefs.Get(FullscreenSetting));
    window.reset();
    window = rendertest::SilentHiddenWindow(why);
    ASSERT_NE(window, nullptr) << why;
    EXPECT_FALSE(window->Fullscreen());
    window->PollEvents(game);
    EXPECT_TRUE(window->Fullscreen()) << "restored from the profile";
    EXPECT_FALSE(window->Shadows());
    PushKey(SDLK_F11);
    window->PollEvents(game);
    EXPECT_FALSE(window->Fullscreen());
    EXPECT_FALSE(prefs.Get(FullscreenSetting));

    // The on-screen controls: chosen in the profile, shown once a car is driven.
    ASSERT_TRUE(prefs.Set(TouchControlsSetting, true));
    window->PollEvents(game);
    EXPECT_FALSE(window->TouchControlsShown()) << "no car in the menu";
    CarController* car = rendertest::CoupeOnThePad(game);
    ASSERT_NE(car, nullptr);
    game.Tick(1.0f / 60);
    window->PollEvents(game);
    ASSERT_TRUE(window->TouchControlsShown());
    EXPECT_EQ(window->Touch().Last().mode, TouchDriveMode::Buttons);
    // F5 steps to the next touch mode and saves it.
    PushKey(SDLK_F5);
    window->PollEvents(game);
    window->PollEvents(game);
    EXPECT_EQ(prefs.Get(ControllerType), 1);
    EXPECT_EQ(window->Touch().Last().mode, TouchDriveMode::Tilt);
    const TouchLayout& l = window->Touch().Layout();
    PushLeftButton(true, (l.gas.min + l.gas.max) * 0.5f);
    window->PollEvents(game);
    game.Tick(1.0f / 60);
    EXPECT_EQ(car->Input().throttle, 1) << "the mouse pressed the gas pedal";
    PushLeftButton(false, (l.gas.min + l.gas.max) * 0.5f);
    window->PollEvents(game);
    game.Tick(1.0f / 60);
    EXPECT_EQ(car->Input().throttle, 0);
    // Hidden again: nothing held stays held.
    PushLeftButton(true, (l.brake.min + l.brake.max) * 0.5f);
    window->PollEvents(game);
    ASSERT_TRUE(prefs.Set(TouchControlsSetting, false));
    window->PollEvents(game);
    game.Tick(1.0f / 60);
    EXPECT_FALSE(window->TouchControlsShown());
    EXPECT_EQ(car->Input(), CarInput{});
}

}  // namespace
}  // namespace kx
