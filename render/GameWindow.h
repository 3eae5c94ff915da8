#pragma once
// The game's window: an SDL2 window with an OpenGL 3.3 core context and Dear ImGui on it. Each
// frame it pumps SDL's events into the game (keys into the Input service, the mouse through the
// UI's pointer dispatch), draws the scene from the chase camera (or the scene's camera), the
// labels that stand in the world (WorldLabels.h) and the UI tree over them, and can save what it
// drew as a PNG.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/prefs/PrefKey.h"
#include "core/runtime/Ref.h"
#include "render/ChaseCamera.h"
#include "render/ObjectPanel.h"
#include "render/PointerRouter.h"
#include "render/SceneView.h"
#include "render/TouchControls.h"
#include "render/WorldLabels.h"

struct SDL_Window;
struct _SDL_GameController;
struct ImGuiContext;
struct ImFont;

namespace kx {

class Game;
class CarController;
class PictureCache;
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

/// The window's own settings in the player's profile. F11 flips and saves the first, F3 the
/// second; both are read back every frame, so a change stored by a menu or a script shows at once.
/// (F4 and F5 do the same for the touch controls' TouchControlsSetting and ControllerType.)
inline constexpr PrefKey<bool> FullscreenSetting{"kx_Fullscreen", false};
inline constexpr PrefKey<bool> ShadowsSetting{"kx_Shadows", true};

class GameWindow {
public:
    /// Null with `error` saying why when there is no display or no OpenGL 3.3 (one line).
    static std::unique_ptr<GameWindow> Open(const WindowOptions& options, std::string& error);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    /// Feed this frame's events to `game`: keys into its Input, the mouse through the UI's
    /// pointer dispatch (or to the on-screen driving controls), typing into the text field being
    /// edited; then the saved settings and the touch controls' driving. False once the window
    /// has been closed.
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
    /// Labels of the world (names above cars) the last Render drew.
    int LastWorldLabels() const { return worldLabels_; }
    /// The overlay F1 (inspector) and F2 (frame time) toggle.
    ObjectPanel& GetObjectPanel() { return objectPanel_; }
    /// The sound output, or null when the window plays none.
    const SoundOutput* Sound() const { return sound_.get(); }
    /// The on-screen driving controls are shown (a touch mode is chosen and a car is driven).
    bool TouchControlsShown() const { return touchShown_; }
    const TouchControls& Touch() const { return touch_; }

private:
    GameWindow() = default;
    ViewCamera ChooseCamera(Game& game, float dt);
    bool PanelHasMouse() const;
    /// Game controllers come and go while the game runs (SDL reports those present at start
    /// as arrivals too); their sticks and pedals drive through the Input service.
    void AddController(Game& game, int deviceIndex);
    void RemoveController(Game& game, int instanceId);
    void FeedControllers(Game& game);
    /// The fullscreen and shadow settings as the profile holds them now.
    void ApplySettings(Game& game);
    /// Fingers and the mouse on the touch controls, into the game's TouchDriveFeed.
    void FeedTouch(Game& game);
    /// The mouse's window point in drawable pixels (y down; HiDPI has more pixels than points).
    Vec2 DrawablePoint(int x, int y) const;
    /// A left-button press or release the touch controls take; false leaves it to the UI.
    bool TouchControlsTake(bool down, Vec2 at, bool fromTouch);

    SDL_Window* window_ = nullptr;
    void* glContext_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    ImFont* font_ = nullptr;
    bool imguiSdl_ = false, imguiGl_ = false;
    std::unique_ptr<Renderer> renderer_;
    // The UI's pictures as textures of this window's GL context, released before it goes.
    std::unique_ptr<PictureCache> pictures_;
    std::unique_ptr<SoundOutput> sound_;
    // Said once in the game's log: why the window plays silently.
    std::string soundNote_;
    bool fullscreen_ = false;
    // The command line's --fullscreen wins over the saved setting for this run.
    bool startFullscreen_ = false;
    std::optional<bool> savedFullscreen_, savedShadows_;
    TouchControls touch_;
    bool touchShown_ = false;
    TouchDriveMode touchMode_ = TouchDriveMode::Buttons;
    std::optional<int> reportedControllerType_;
    std::vector<TouchPoint> fingers_;
    // The mouse as a finger: held on the touch controls, at this drawable point.
    bool mouseOnControls_ = false;
    Vec2 mouseAt_{};
    std::chrono::steady_clock::time_point lastTouch_{};
    ChaseCamera chase_;
    Ref<CarController> chased_;
    ViewCamera camera_;
    SceneView view_;
    PointerRouter pointer_;
    ObjectPanel objectPanel_;
    int uiElements_ = 0;
    int worldLabels_ = 0;
    WorldLabelFades labelFades_;
    bool controllers_ = false;  // the game controller subsystem started
    std::vector<_SDL_GameController*> pads_;
};

}  // namespace kx
