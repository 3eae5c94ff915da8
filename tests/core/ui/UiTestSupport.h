#pragma once
// A small game with the UI types and a component for layouts' bindings to call.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/graphics/GraphicsTypes.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/UiTypes.h"

namespace kx::uitest {

/// Everything bindings and listeners did, in order, as "who:what".
struct Journal {
    std::vector<std::string> calls;
};

inline Journal& J(Game& g) { return g.Get<Journal>(); }

/// The game-side component bindings call; each call records its own object's name.
class Probe : public Component {
    KX_COMPONENT_INLINE(Probe, Component) {
        KX_OPERATIONS(type, Ping, Show, Flag, Volume, Pick, Named, Explode);
        KX_STATIC_OPERATIONS(type, Announce);
    }
    void Ping() { Add("Ping"); }
    void Show(std::string panel, bool on) { Add("Show " + panel + (on ? " on" : " off")); }
    void Flag(bool on) { Add(on ? "Flag true" : "Flag false"); }
    void Volume(float v) { Add("Volume " + std::to_string(v).substr(0, 4)); }
    void Pick(int i) { Add("Pick " + std::to_string(i)); }
    void Named(std::string s) { Add("Named " + s); }
    void Explode() { throw std::runtime_error("boom"); }
    static void Announce(Game& g, std::string what) { J(g).calls.push_back("Announce " + what); }

private:
    void Add(const std::string& s) { J(GetGame()).calls.push_back(Owner().Name() + ":" + s); }
};

inline void RegisterProbe(TypeRegistry& reg) { reg.Register<Probe>(); }

inline std::unique_ptr<Game> MakeUiGame(
    std::vector<std::function<void(TypeRegistry&)>> extra = {}) {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    // Graphics too: the shipped prefabs a layout names carry mesh renderers.
    o.modules = {RegisterUiTypes, RegisterGraphicsTypes, RegisterProbe};
    for (auto& m : extra) o.modules.push_back(std::move(m));
    return std::make_unique<Game>(std::move(o));
}

/// Load `json` as the active scene; the error when it fails.
inline std::string LoadUi(Game& game, const std::string& json) {
    std::string err;
    if (!game.Scenes().LoadSceneFromJson(Json::parse(json), "layout.json", 0, "Ui", err))
        return err.empty() ? "failed" : err;
    return {};
}

/// The component of type T on the object at `path` (active or not); fails the test when missing.
template <class T>
T* Get(Game& game, const std::string& path) {
    GameObject* o = game.FindObject(path, true);
    EXPECT_NE(o, nullptr) << path;
    T* c = o ? o->GetComponent<T>() : nullptr;
    EXPECT_NE(c, nullptr) << path;
    return c;
}

/// Log lines containing `fragment`.
inline size_t LogCount(Game& game, const std::string& fragment) {
    size_t n = 0;
    for (const auto& l : game.Logs().Lines()) n += l.find(fragment) != std::string::npos;
    return n;
}

}  // namespace kx::uitest
