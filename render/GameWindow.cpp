/*
 * Owns the SDL window, its OpenGL context and everything that lives on them, and runs one frame in
 * three steps: PollEvents, Render, Present. PollEvents applies saved settings, routes each event
 * to the object panel, the on-screen controls, the UI pointer or the game's Input, then feeds
 * controllers and touch once the queue is empty. Render picks the camera first, because sound, the
 * scene view and the world labels depend on it, and paints the UI over the scene. Positions handed
 * to the UI and touch controls are in drawable pixels, which can differ from SDL's window
 * coordinates. Touch visibility and mode set during polling are used by the next Render and the
 * next round of mouse events.
 */
#include "render/GameWindow.h"

// Must come before SDL_opengl.h, which declares the newer GL functions only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "core/graphics/Camera.h"
#include "core/input/Gamepad.h"
#include "core/input/Input.h"
#include "core/prefs/PrefsStore.h"
#include "core/runtime/Game.h"
#include "core/scenephysics/PhysicsSystem.h"
#include "render/KeyNames.h"
#include "render/PictureTextures.h"
#include "render/Renderer.h"
#include "render/SoundOutput.h"
#include "render/UiPainter.h"
#include "render/WorldLabels.h"
#include "vehicle/CarController.h"
#include "vehicle/PlayerCarInput.h"

namespace kx {

namespace {

/// Latin with the letters Turkish adds (ç ğ ı İ ö ş ü live in Latin-1 and Latin Extended-A).
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0};

/// The mouse's own finger id; SDL's touch fingers have theirs.
constexpr long long kMouseFinger = -1;

/// What the chase camera's walls are: the world, not cars.
uint32_t CameraBlockers(const Game& game) {
    // One bit per layer number: layers 0 and 8 give 1 | 256 = 257. A name the game has no layer
    // for adds nothing.
    uint32_t mask = 0;
    for (const char* name : {"Default", "Ground", "Building", "Obstacle"}) {
        if (const auto layer = game.Layers().Find(name)) mask |= 1u << *layer;
    }
    return mask;
}

}  // namespace

// Builds the window in dependency order. A failure returns null with the reason in `error`, except
// for sound and controllers, which the game can do without.
std::unique_ptr<GameWindow> GameWindow::Open(const WindowOptions& options, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display (") + SDL_GetError() + ")";
        return nullptr;
    }
    // From here on an early return destroys the partly built window, and the destructor undoes
    // just the steps that succeeded. The video subsystem is already up, so its closing call there
    // has a match.
    std::unique_ptr<GameWindow> w(new GameWindow());
    // SDL reads these attributes when it creates the window and context, so they have to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // ALLOW_HIGHDPI lets the drawable have more pixels than the window has units, which is why
    // DrawablePoint converts mouse positions.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
    if (!w->window_) {
        error = std::string("no window (") + SDL_GetError() + ")";
        return nullptr;
    }
    w->glContext_ = SDL_GL_CreateContext(w->window_);
    if (!w->glContext_) {
        error = std::string("no OpenGL 3.3 core context (") + SDL_GetError() + ")";
        return nullptr;
    }
    SDL_GL_MakeCurrent(w->window_, w->glContext_);
    // Adaptive vsync first, then plain; without either the game still runs, only faster.
    if (options.vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
    if (!options.vsync) SDL_GL_SetSwapInterval(0);

    IMGUI_CHECKVERSION();
    w->imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the game keeps no ImGui layout file
    io.LogFilename = nullptr;
    // The file is checked first because ImGui treats a missing font as a usage error. An absent or
    // unloadable font falls back to the built-in one, so `font_` is set before painting
    // dereferences it.
    if (!options.fontPath.empty() && std::filesystem::exists(options.fontPath))
        w->font_ =
            io.Fonts->AddFontFromFileTTF(options.fontPath.c_str(), 32.0f, nullptr, kGlyphRanges);
    if (!w->font_) w->font_ = io.Fonts->AddFontDefault();
    // Both backends need the ImGui context made above, and the flags tell the destructor which of
    // them to shut down.
    w->imguiSdl_ = ImGui_ImplSDL2_InitForOpenGL(w->window_, w->glContext_);
    w->imguiGl_ = ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!w->imguiSdl_ || !w->imguiGl_) {
        error = "Dear ImGui could not start on this window";
        return nullptr;
    }
    // The renderer reports failure by throwing; a runtime_error becomes the same null and message
    // as the other failures.
    try {
        w->renderer_ = std::make_unique<Renderer>();
    } catch (const std::runtime_error& e) {
        error = e.what();
        return nullptr;
    }
    w->pictures_ = std::make_unique<PictureCache>(GlTextureMaker());
    // Without sound the window still opens. The reason waits in soundNote_ until the first Render,
    // since there is no Game to log to yet.
    if (options.sound) {
        std::string why;
        w->sound_ = SoundOutput::Open(w->soundNote_, why);
        if (!w->sound_) w->soundNote_ = why;
    }
    w->renderer_->SetShadows(options.shadows);
    // Remembered so that ApplySettings does not undo a fullscreen start when the saved setting is
    // off.
    w->startFullscreen_ = options.fullscreen;
    if (options.fullscreen) w->SetFullscreen(true);
    // Without controller support the keyboard and mouse still play.
    w->controllers_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return w;
}

// Tears down in reverse dependency order: the renderer and pictures go while the GL context still
// exists, each ImGui backend before the ImGui context, and the GL context before its window. The
// checks matter because Open can drop a window at several stages.
GameWindow::~GameWindow() {
    for (SDL_GameController* pad : pads_) SDL_GameControllerClose(pad);
    if (controllers_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    sound_.reset();
    renderer_.reset();
    pictures_.reset();
    if (imguiGl_) ImGui_ImplOpenGL3_Shutdown();
    if (imguiSdl_) ImGui_ImplSDL2_Shutdown();
    if (imgui_) ImGui::DestroyContext(imgui_);
    if (glContext_) SDL_GL_DeleteContext(glContext_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Drawable pixels, not window units: the size the scene is drawn at and touch positions are scaled
// to.
int GameWindow::Width() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}

int GameWindow::Height() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}

int GameWindow::LastDrawCalls() const { return renderer_->DrawCalls(); }

void GameWindow::SetShadows(bool on) { renderer_->SetShadows(on); }

bool GameWindow::Shadows() const { return renderer_->Shadows(); }

// Uses the desktop's own resolution rather than a mode change. `fullscreen_` changes only if SDL
// accepts the switch, so F11 saves the state the window is really in.
void GameWindow::SetFullscreen(bool on) {
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
        fullscreen_ = on;
}

// Scales window units to drawable pixels. In a window 800 units wide with 1600 pixels, x = 100
// becomes 200. The floor of 1 guards against a window size of zero.
Vec2 GameWindow::DrawablePoint(int x, int y) const {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    return {float(x) * float(Width()) / float(std::max(ww, 1)),
            float(y) * float(Height()) / float(std::max(wh, 1))};
}

// Returns true when the on-screen controls claim a left-button event, so the caller must not pass
// it to the UI pointer. A press is claimed by where it lands, a release by whether the mouse was
// holding a control, so a drag that ends off the control still belongs to it.
bool GameWindow::TouchControlsTake(bool down, Vec2 at, bool fromTouch) {
    if (!down) {
        const bool took = mouseOnControls_;
        // A release that SDL makes from a finger leaves a real mouse hold in place.
        if (!fromTouch) mouseOnControls_ = false;
        return took;
    }
    if (!touchShown_ || touch_.ControlAt(touchMode_, at) == TouchControls::Control::None)
        return false;
    // A finger's own events drive the controls; the mouse press SDL makes from it is dropped.
    if (!fromTouch) {
        mouseOnControls_ = true;
        mouseAt_ = at;
    }
    return true;
}

// Drains the whole queue, even after a close request, and returns false if there was one. Settings
// are applied before the events, so a setting flipped by a key below takes effect at the next
// call.
bool GameWindow::PollEvents(Game& game) {
    Input& input = game.Get<Input>();
    ApplySettings(game);
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // ImGui gets each event first, including those the game handles too; its WantTextInput and
        // WantCaptureMouse flags then decide who acts on it.
        ImGui_ImplSDL2_ProcessEvent(&e);
        switch (e.type) {
            case SDL_QUIT:
                open = false;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const bool down = e.type == SDL_KEYDOWN;
                const SDL_Keycode key = e.key.keysym.sym;
                const bool panelTyping = objectPanel_.Open() && ImGui::GetIO().WantTextInput;
                // Panel typing takes precedence, so one key cannot edit both a panel field and a
                // field in the game's UI.
                const bool editing = !panelTyping && pointer_.Editing(game);
                // A held backspace keeps deleting; other repeats are no new presses.
                if (e.key.repeat) {
                    if (down && editing && key == SDLK_BACKSPACE)
                        pointer_.EditKey(game, "backspace");
                    break;
                }
                if (down && key == SDLK_F11) {
                    SetFullscreen(!fullscreen_);
                    // Recorded as already applied, so the next ApplySettings does not switch the
                    // window again. If the switch failed, the unchanged state is what gets saved.
                    savedFullscreen_ = fullscreen_;
                    game.Prefs().Set(FullscreenSetting, fullscreen_);
                }
                // The other saved settings flip here and take effect as they are read back.
                PrefsStore& prefs = game.Prefs();
                // The function keys are handled before the typing checks below, so they work while
                // a text field has focus.
                if (down && key == SDLK_F3) prefs.Set(ShadowsSetting, !Shadows());
                if (down && key == SDLK_F4)
                    prefs.Set(TouchControlsSetting, !prefs.Get(TouchControlsSetting));
                // Steps from the mode in use, not the stored number, so an invalid stored value is
                // replaced by a valid one. The last mode wraps to 0.
                if (down && key == SDLK_F5)
                    prefs.Set(ControllerType, (int(touchMode_) + 1) % kTouchModeCount);
                if (down && key == SDLK_F1) objectPanel_.Toggle();
                if (down && key == SDLK_F2) objectPanel_.ToggleFrameTime();
                // Typing into the object panel does not drive the car.
                if (panelTyping && down) break;
                // Escape shuts an open list before it reaches the game (which would pause).
                if (down && key == SDLK_ESCAPE && pointer_.CloseList(game)) break;
                // Keypad Enter shares the name of the main one. A key without a name gives an
                // empty string and is not passed to Input.
                const std::string_view name =
                    key == SDLK_KP_ENTER ? std::string_view("return") : InputKeyName(key);
                // Nor does typing into a text field: its keys edit it. Releases still reach
                // the game, so a key held before the field took focus never sticks.
                if (editing && down) {
                    pointer_.EditKey(game, name);
                    break;
                }
                if (!name.empty()) input.SetKey(name, down);
                break;
            }
            case SDL_TEXTINPUT:
                // Characters arrive here apart from the key presses above, with layout and
                // composition already applied, so text is inserted from this event and key names
                // serve for editing.
                if (objectPanel_.Open() && ImGui::GetIO().WantTextInput) break;
                pointer_.Type(game, e.text.text);
                break;
            case SDL_MOUSEWHEEL: {
                if (PanelHasMouse()) break;
                // SDL negates the wheel values when the system scrolls in the flipped direction;
                // multiplying by -1 undoes that for both axes.
                const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                pointer_.Wheel(game, Vec2{float(e.wheel.x), float(e.wheel.y)} * flip);
                break;
            }
            case SDL_MOUSEMOTION: {
                const Vec2 at = DrawablePoint(e.motion.x, e.motion.y);
                // Comes before the panel check, so a control held with the mouse keeps following
                // it across the object panel.
                if (mouseOnControls_) mouseAt_ = at;
                if (PanelHasMouse()) break;
                pointer_.Move(game, at, float(Height()));
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION: {
                // SDL gives finger positions as fractions of the window: 0.5 across a drawable
                // 1600 wide is 800.
                const Vec2 at{e.tfinger.x * float(Width()), e.tfinger.y * float(Height())};
                auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const TouchPoint& f) {
                    return f.id == e.tfinger.fingerId;
                });
                // Keyed by finger id, so a motion whose press was not recorded still starts a
                // point and a repeated press moves the existing one.
                if (it == fingers_.end())
                    fingers_.push_back({e.tfinger.fingerId, at});
                else
                    it->position = at;
                break;
            }
            case SDL_FINGERUP:
                std::erase_if(fingers_,
                              [&](const TouchPoint& f) { return f.id == e.tfinger.fingerId; });
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                const Vec2 at = DrawablePoint(e.button.x, e.button.y);
                // The object panel over the controls takes its own clicks.
                if (e.button.button == SDL_BUTTON_LEFT && !(down && PanelHasMouse()) &&
                    TouchControlsTake(down, at, e.button.which == SDL_TOUCH_MOUSEID))
                    break;
                // A release still reaches the game, so a press it saw never sticks.
                if (PanelHasMouse() && down) break;
                // Move comes first so that the press or release acts where this click happened,
                // not where the last motion event left the pointer.
                pointer_.Move(game, at, float(Height()));
                if (e.button.button == SDL_BUTTON_LEFT) {
                    if (down)
                        pointer_.Press(game);
                    else
                        pointer_.Release(game);
                } else {
                    // The right button is 1; the middle and any side buttons share 2. The left
                    // button goes through the UI pointer above instead.
                    const int b = e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
                    input.SetPointerButton(b, down);
                }
                break;
            }
            case SDL_CONTROLLERDEVICEADDED:
                AddController(game, e.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                RemoveController(game, e.cdevice.which);
                break;
            default:
                break;
        }
    }
    // Fed after the queue is empty, so both work from this round's final pads, fingers and mouse
    // position, and once per call even when no event came.
    FeedControllers(game);
    FeedTouch(game);
    return open;
}

// Acts when a saved setting differs from the value last applied here, so an unchanged setting
// costs no window or renderer call.
void GameWindow::ApplySettings(Game& game) {
    const PrefsStore& prefs = game.Prefs();
    const bool fullscreen = prefs.Get(FullscreenSetting);
    if (savedFullscreen_ != fullscreen) {
        // A start in fullscreen outweighs a saved "off" at first; once that value is recorded,
        // later changes of the setting decide alone.
        SetFullscreen(fullscreen || (!savedFullscreen_ && startFullscreen_));
        savedFullscreen_ = fullscreen;
    }
    const bool shadows = prefs.Get(ShadowsSetting);
    if (savedShadows_ != shadows) {
        SetShadows(shadows);
        savedShadows_ = shadows;
    }
}

// Turns the current fingers, plus the mouse if it holds a control, into the touch driving feed.
// The controls need both the setting and a player vehicle to show.
void GameWindow::FeedTouch(Game& game) {
    const auto now = std::chrono::steady_clock::now();
    // The first call has no earlier time and uses 0; later steps are capped at 0.1 s, so a 3 s
    // stall moves the controls by 0.1 s. The clock is updated even while they are hidden, so
    // reappearing brings no large step.
    const float dt = lastTouch_ == std::chrono::steady_clock::time_point{}
                         ? 0.0f
                         : std::min(std::chrono::duration<float>(now - lastTouch_).count(), 0.1f);
    lastTouch_ = now;
    const PrefsStore& prefs = game.Prefs();
    const bool shown = prefs.Get(TouchControlsSetting) && CarController::PlayerVehicle(game);
    TouchDriveFeed& feed = game.Get<TouchDriveFeed>();
    if (!shown) {
        // Hidden controls hold nothing: a pedal held as they went must not stay down.
        if (touchShown_) {
            touch_.Reset();
            feed = TouchDriveFeed{};
        }
        touchShown_ = false;
        return;
    }
    const int stored = prefs.Get(ControllerType);
    if (const auto mode = TouchModeFromControllerType(stored)) {
        touchMode_ = *mode;
    } else if (reportedControllerType_ != stored) {
        // Remembers the bad number so that it is reported once rather than each frame; a different
        // bad number is reported again.
        reportedControllerType_ = stored;
        game.ReportError("ControllerType " + std::to_string(stored) +
                         " is not a touch mode (0..3); the on-screen controls stay as they were");
    }
    std::vector<TouchPoint> points = fingers_;
    if (mouseOnControls_) points.push_back({kMouseFinger, mouseAt_});
    feed.touch = touch_.Update(touchMode_, points, game.Get<Input>().Acceleration(), float(Width()),
                               float(Height()), dt);
    feed.touchActive = true;
    touchShown_ = true;
}

// Takes SDL's device index, as the added event carries it. The removed event carries an instance
// id instead, so the two numbers cannot be compared with each other.
void GameWindow::AddController(Game& game, int deviceIndex) {
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (!pad) {
        game.Log(std::string("input: a game controller did not open (") + SDL_GetError() + ")");
        return;
    }
    // The same device can be announced twice (present at start, then reported again).
    if (std::find(pads_.begin(), pads_.end(), pad) != pads_.end()) return;
    pads_.push_back(pad);
    const char* name = SDL_GameControllerName(pad);
    game.Log(std::string("input: controller connected: ") + (name ? name : "unnamed"));
}

void GameWindow::RemoveController(Game& game, int instanceId) {
    for (auto it = pads_.begin(); it != pads_.end(); ++it) {
        SDL_Joystick* stick = SDL_GameControllerGetJoystick(*it);
        if (stick && SDL_JoystickInstanceID(stick) != instanceId) continue;
        SDL_GameControllerClose(*it);
        // Invalidates the iterator, so the loop must end here, as the return below does.
        pads_.erase(it);
        game.Log("input: controller disconnected");
        // Whatever the lost pad held is let go; the keyboard and any other pad go on.
        if (pads_.empty()) game.Get<Input>().ReleaseDeviceDriving();
        return;
    }
}

// Merges the connected pads into one CarInput and feeds it once, so any of them can drive. With no
// pads nothing is fed; the release of held input happens in RemoveController.
void GameWindow::FeedControllers(Game& game) {
    if (pads_.empty()) return;
    CarInput all;
    for (SDL_GameController* pad : pads_) {
        auto axis = [&](SDL_GameControllerAxis a) {
            return AxisFromRaw(SDL_GameControllerGetAxis(pad, a));
        };
        auto button = [&](SDL_GameControllerButton b) {
            return SDL_GameControllerGetButton(pad, b) != 0;
        };
        GamepadState st;
        st.leftX = axis(SDL_CONTROLLER_AXIS_LEFTX);
        st.leftY = axis(SDL_CONTROLLER_AXIS_LEFTY);
        st.leftTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        st.rightTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        st.south = button(SDL_CONTROLLER_BUTTON_A);
        st.east = button(SDL_CONTROLLER_BUTTON_B);
        st.west = button(SDL_CONTROLLER_BUTTON_X);
        st.rightShoulder = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
        all = CombineDriving(all, MapGamepad(st));
    }
    game.Get<Input>().FeedDeviceDriving(all);
}

// Needs the panel open as well as ImGui wanting the mouse, so a closed panel cannot swallow clicks
// meant for the game.
bool GameWindow::PanelHasMouse() const {
    return objectPanel_.Open() && ImGui::GetIO().WantCaptureMouse;
}

// The lens comes from the scene camera when there is one, even while chasing a car. The placement
// comes from the player's car first, then the scene camera; with neither, ViewCamera's defaults
// stand.
ViewCamera GameWindow::ChooseCamera(Game& game, float dt) {
    ViewCamera cam;
    const Camera* sceneCam = SceneCamera(game);
    if (sceneCam) {
        cam.fieldOfView = sceneCam->fieldOfView;
        cam.nearClip = sceneCam->nearClip;
        // Keeps the depth range from collapsing: near 0.3 with far 0.1 gives a far plane of 0.6.
        cam.farClip = std::max(sceneCam->farClip, sceneCam->nearClip * 2);
    }
    CarController* car = CarController::PlayerVehicle(game);
    if (car) {
        // The reset has to precede Update, so that a new car gets the camera placed at once
        // instead of a glide over from the old one.
        if (chased_.Get() != car) chase_.Reset();
        chased_ = Ref<CarController>(car);
        PhysicsSystem& physics = game.Get<PhysicsSystem>();
        const uint32_t mask = CameraBlockers(game);
        const CameraPose pose =
            chase_.Update(car->Owner().Position(), car->Owner().Forward(), dt,
                          [&](Vec3 from, Vec3 dir, float length) -> std::optional<float> {
                              // No hit within `length` returns nullopt, which leaves the chase
                              // camera at its full distance.
                              if (auto hit = physics.Raycast(from, dir, length, mask))
                                  return hit->distance;
                              return std::nullopt;
                          });
        cam.position = pose.position;
        cam.target = pose.target;
    } else if (sceneCam) {
        const GameObject& o = sceneCam->Owner();
        cam.position = o.Position();
        cam.target = o.Position() + o.Forward();
    }
    return cam;
}

// Draws one frame into the back buffer; it reaches the screen at Present. The pointer and touch
// state come from the PollEvents before it.
void GameWindow::Render(Game& game, float dt) {
    const int w = Width(), h = Height();
    camera_ = ChooseCamera(game, dt);
    if (!soundNote_.empty()) {
        game.Log("sound: " + soundNote_);
        soundNote_.clear();
    }
    if (sound_) {
        // Heard from the camera: its right hand is up × forward in the game's left-handed axes.
        const Vec3 forward = (camera_.target - camera_.position).Normalized();
        // Facing +z, (0,1,0) × (0,0,1) gives (1,0,0), so +x is heard on the right.
        sound_->Update(game, {camera_.position, Cross(Vec3{0, 1, 0}, forward)});
    }
    // Fills view_, which the draw call and the label view below both read, so it has to run before
    // them.
    BuildSceneView(game, view_, camera_.position);
    renderer_->Draw(view_, camera_, w, h);

    // Both backends prepare their input and device state before ImGui::NewFrame opens the frame
    // that the painting below needs.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    UiPaintState state;
    state.screenWidth = float(w);
    state.screenHeight = float(h);
    state.hovered = pointer_.Hovered();
    state.pressed = pointer_.Pressed();
    state.pointer = pointer_.Position();
    state.editing = pointer_.Editing(game);
    state.time = double(SDL_GetTicks()) / 1000.0;
    state.pictures = pictures_.get();
    // Names in the world go under the screen's UI: the HUD stays readable over a crowd.
    WorldLabelView labelView = WorldLabelView::Of(camera_, view_.look, float(w), float(h));
    // Set before the labels are collected, since CollectWorldLabels receives this view with its
    // blocking test.
    labelView.blocked = SolidBlocker(game);
    const auto labels = CollectWorldLabels(game, labelView, &labelFades_, dt);
    worldLabels_ = PaintWorldLabels(labels, *ImGui::GetBackgroundDrawList(), *font_);
    uiElements_ = PaintUi(game, state, *ImGui::GetBackgroundDrawList(), *font_);
    // The background list paints in the order things are added, so the touch controls lie over the
    // screen's UI, while the object panel's own windows come above the whole list.
    if (touchShown_) touch_.Paint(*ImGui::GetBackgroundDrawList(), *font_);
    objectPanel_.AddFrame(dt);
    // The UI's font is large for crisp scaled text; the overlay reads well at half of it.
    ImGuiIO& io = ImGui::GetIO();
    const float scale = io.FontGlobalScale;
    io.FontGlobalScale = 0.5f;
    objectPanel_.Draw(game);
    // The scale lives in ImGui's shared settings and would otherwise carry over into later frames.
    io.FontGlobalScale = scale;
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// Swaps the buffers, after which the back buffer's content is undefined; take a screenshot between
// Render and this call.
void GameWindow::Present() { SDL_GL_SwapWindow(window_); }

// Reads the frame just rendered from the back buffer as tightly packed RGB, three bytes a pixel,
// top row first.
std::vector<unsigned char> GameWindow::ReadPixels() const {
    const int w = Width(), h = Height();
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 3);
    // GL pads rows to 4 bytes by default: a width of 5 needs 15 bytes but would take 16,
    // overrunning the buffer sized above.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL's rows start at the bottom; an image's at the top.
    std::vector<unsigned char> flipped(pixels.size());
    const size_t row = size_t(w) * 3;
    // With h = 3, output rows 0, 1 and 2 come from GL rows 2, 1 and 0.
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels.begin() + std::ptrdiff_t(size_t(h - 1 - y) * row), row,
                    flipped.begin() + std::ptrdiff_t(size_t(y) * row));
    return flipped;
}

// Writes the rendered frame as a PNG, so it has the same need as ReadPixels to run before Present.
// On failure `error` names the path.
bool GameWindow::SaveScreenshot(const std::string& path, std::string& error) const {
    const int w = Width(), h = Height();
    const std::vector<unsigned char> pixels = ReadPixels();
    // The last argument is the row stride in bytes, w * 3, matching the unpadded rows from
    // ReadPixels.
    if (!stbi_write_png(path.c_str(), w, h, 3, pixels.data(), w * 3)) {
        error = "could not write the screenshot '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace kx
