#pragma once
// The game's window: an SDL2 window with an OpenGL 3.3 core context and Dear ImGui on it. Each
// frame it pumps SDL's events into the game (keys into the Input service, the mouse through the
// UI's pointer dispatch), draws the scene from the chase camera (or the scene's camera) and the
// UI tree over it, and can save what it drew as a PNG.
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/Ref.h"
#include "render/ChaseCamera.h"
#include "render/ObjectPanel.h"
#include "render/PointerRouter.h"
#include "render/SceneView.h"

struct SDL_Window;
struct _SDL_GameController;
struct ImGuiContext;
struct ImFont;

namespace kx {

class Game;
class CarController;
class Renderer;
class SoundOutput;

struct WindowOptions {
    std::string title = "kxdrive";
    int width = 1280;
    int height = 720;
    bool vsync = true;
    bool fullscreen = false;
    /// Not shown on screen (tests draw and read back without a visible window).
    bool hidden = false;
    /// A TTF font for the UI; empty or unreadable falls back to Dear ImGui's built-in one.
    std::string fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    /// Play the game's sound (through SDL's dummy driver when no device opens).
    bool sound = true;
    /// The sun's shadows (a scene's Environment can also turn them off).
    bool shadows = true;
};

class GameWindow {
public:
    /// Null with `error` saying why when there is no display or no OpenGL 3.3 (one line).
    static std::unique_ptr<GameWindow> Open(const WindowOptions& options, std::string& error);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    /// Feed this frame's events to `game`. False once the window has been closed.
    bool PollEvents(Game& game);
    /// Draw `game` into the back buffer; `dt` seconds since the last frame move the camera.
    void Render(Game& game, float dt);
    /// Show what Render drew.
    void Present();
    /// Write the back buffer (what Render drew, before Present) to `path` as a PNG.
    bool SaveScreenshot(const std::string& path, std::string& error) const;
    /// The back buffer as RGB bytes, top row first (Width() x Height()).
    std::vector<unsigned char> ReadPixels() const;

    void SetFullscreen(bool on);
    void SetShadows(bool on);
    bool Shadows() const;
    bool Fullscreen() const { return fullscreen_; }
    /// The drawable size in pixels.
    int Width() const;
    int Height() const;
    /// The camera of the last Render (tests project world points with it).
    const ViewCamera& LastCamera() const { return camera_; }
    const SceneView& LastView() const { return view_; }
    int LastDrawCalls() const;
    int LastUiElements() const { return uiElements_; }
    /// The overlay F1 (inspector) and F2 (frame time) toggle.
    ObjectPanel& GetObjectPanel() { return objectPanel_; }
    /// The sound output, or null when the window plays none.
    const SoundOutput* Sound() const { return sound_.get(); }

private:
    GameWindow() = default;
    ViewCamera ChooseCamera(Game& game, float dt);
    bool PanelHasMouse() const;
    /// Game controllers come and go while the game runs (SDL reports those present at start
    /// as arrivals too); their sticks and pedals drive through the Input service.
    void AddController(Game& game, int deviceIndex);
    void RemoveController(Game& game, int instanceId);
    void FeedControllers(Game& game);

    SDL_Window* window_ = nullptr;
    void* glContext_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    ImFont* font_ = nullptr;
    bool imguiSdl_ = false, imguiGl_ = false;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<SoundOutput> sound_;
    // Said once in the game's log: why the window plays silently.
    std::string soundNote_;
    bool fullscreen_ = false;
    ChaseCamera chase_;
    Ref<CarController> chased_;
    ViewCamera camera_;
    SceneView view_;
    PointerRouter pointer_;
    ObjectPanel objectPanel_;
    int uiElements_ = 0;
    bool controllers_ = false;  // the game controller subsystem started
    std::vector<_SDL_GameController*> pads_;
};

}  // namespace kx
