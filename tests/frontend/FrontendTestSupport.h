/*
 * Builds a temporary data folder for the running test, boots a Game on it and hands that Game to
 * the test body. SetUp has to finish writing the folder before Boot reads it, and TearDown
 * destroys the Game before it deletes the folder. Test bodies move time with Run, look components
 * up with Find and reach the rest through G(). The folder stays writable during a test, so a body
 * can replace a scene file before it loads that scene.
 */
#pragma once
// A small game with the front end's types over a data folder of its own: the shipped locale,
// layers and clips, and three scenes (a menu with the surviving objects, two play scenes).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/audio/AudioTypes.h"
#include "core/graphics/GraphicsTypes.h"
#include "core/network/NetworkTypes.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/ui/UiTypes.h"
#include "frontend/FrontendTypes.h"

namespace kx::fetest {

namespace fs = std::filesystem;

inline constexpr float kFrame = 1.0f / 60.0f;

// Fields that point at other objects hold paths from the root object, so renaming or moving a node
// means changing those paths too. The off-origin position of loadingImage lets a test tell a
// restored pose from a zeroed one. Order in audios matters: the nulls keep the ui2, ui4, ui5 and
// ui9 clips at indices 2, 4, 5 and 9.
inline const char* kMenu = R"({"objects":[
 {"name":"PersistentCarrier","components":[{"type":"PersistentCarrier"}],"children":[
   {"name":"LoadingPanel","components":[{"type":"Canvas"},{"type":"LoadingPanelHandler","fields":{
      "loadingImage":"PersistentCarrier/LoadingPanel/loadingImage",
      "loadingText":"PersistentCarrier/LoadingPanel/loadingText"}}],
    "children":[{"name":"loadingImage","position":[10,20,0],"components":[{"type":"Image"}]},
                {"name":"loadingText","components":[{"type":"Image"}]}]}]},
 {"name":"KX_UIInformer","components":[{"type":"KX_UIInformer","fields":{"infoText":"KX_UIInformer/infoText"}}],
  "children":[{"name":"infoText","components":[{"type":"Text"}]}]},
 {"name":"KX_SoundtrackManager","components":[{"type":"AudioSource","fields":{"loop":true,"playOnAwake":false}},
   {"type":"KX_SoundtrackManager","fields":{"mainMenuSoundtrack":"menu_theme",
    "gameplaySoundtrack":["gameplay_track_1","gameplay_track_2"]}}]},
 {"name":"ButtonAudio","components":[{"type":"AudioSource","fields":{"playOnAwake":false}},
   {"type":"ButtonAudio","fields":{"audios":[null,null,"ui2_upgrade_handling",null,"ui4_mission_select",
    "ui5_wheel_change",null,null,null,"ui9_body_part"]}}]}]})";

class FrontendFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep test processes that run side by side out
        // of each other's folders.
        dir_ = fs::temp_directory_path() /
               ("kx_frontend_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const fs::path data = fs::path(KX_SOURCE_DIR) / "data";
        fs::create_directories(dir_ / "scenes");
        fs::create_directories(dir_ / "audio");
        fs::copy(data / "locale", dir_ / "locale",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(data / "layers.json", dir_ / "layers.json",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(data / "audio" / "clips.json", dir_ / "audio" / "clips.json",
                      fs::copy_options::overwrite_existing);
        // The position in this list is the scene index the tests use: Menu 0, Play 1, Play2 2.
        // Each stream is a temporary that closes at its semicolon, so the files are complete
        // before Boot.
        std::ofstream(dir_ / "scenes" / "build.json") << R"(["Menu", "Play", "Play2"])";
        std::ofstream(dir_ / "scenes" / "Menu.json") << kMenu;
        std::ofstream(dir_ / "scenes" / "Play.json") << R"({"objects":[]})";
        std::ofstream(dir_ / "scenes" / "Play2.json") << R"({"objects":[]})";
        GameOptions o;
        o.dataDir = dir_.string();
        o.modules = {RegisterAudioTypes, RegisterUiTypes, RegisterNetworkTypes,
                     RegisterGraphicsTypes, RegisterFrontendTypes};
        game_ = std::make_unique<Game>(std::move(o));
        // A failed Boot returns here, before the first tick; gtest then skips the test body but
        // still calls TearDown.
        ASSERT_TRUE(game_->Boot());
        Run(2 * kFrame);
    }
    void TearDown() override {
        game_.reset();
        // The error_code overload keeps a failed delete from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    /// Advance `seconds` in frames of kFrame (or `frame`).
    void Run(float seconds, float frame = kFrame) {
        // The 1e-5 margin absorbs rounding in the float sum, which could otherwise land just under
        // `seconds` and add a tick. Run(2 * kFrame) ticks at t = 0 and t = 1/60, then stops.
        for (float t = 0; t < seconds - 1e-5f; t += frame) game_->Tick(frame);
    }
    template <class T>
    T* Find() {
        return game_->FindObjectOfType<T>(true);
    }
    Game& G() { return *game_; }

    fs::path dir_;
    std::unique_ptr<Game> game_;
};

}  // namespace kx::fetest
