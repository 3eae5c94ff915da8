/*
 * Gives tests a Game that can be inspected after the fact. Recorder writes every hook it receives
 * into the game's Journal, and tests read the order and number of entries from there. MakeGame
 * registers the types but does not boot, so a test calls LoadScene, or builds its own scene,
 * before it expects objects.
 */
#pragma once
// A small game with recording components, shared by the runtime tests.
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/TypeBuilder.h"

namespace kx::test {

/// Hook calls in the order they happened, as "Name.Hook".
struct Journal {
    std::vector<std::string> calls;
    void Add(const std::string& s) { calls.push_back(s); }
    // Gives the first match. A call that never happened yields the largest size_t, which compares
    // as later than every real index, so an order check should also make sure that the entry
    // exists.
    size_t IndexOf(const std::string& s) const {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == s) return i;
        return size_t(-1);
    }
    size_t Count(const std::string& s) const {
        size_t n = 0;
        for (auto& c : calls) n += c == s;
        return n;
    }
};

class Recorder : public Component {
    KX_COMPONENT_INLINE(Recorder, Component) {
        KX_FIELDS(type, label, counter, speed, offset, tint, numbers, target, buddy);
        KX_OPERATIONS(type, Bump, SetLabel);
        KX_STATIC_OPERATIONS(type, Shout);
    }
    // Read anew at each hook, so entries after SetLabel carry the new name.
    std::string label = "R";
    int counter = 0;
    float speed = 1.5f;
    Vec3 offset{};
    Color tint = Color::White();
    std::vector<int> numbers;
    Ref<GameObject> target;
    Ref<Recorder> buddy;

    // The Journal is fetched from the owning game, so two games in one test keep separate records.
    Journal& J() { return GetGame().Get<Journal>(); }
    void Awake() override { J().Add(label + ".Awake"); }
    void OnEnable() override { J().Add(label + ".OnEnable"); }
    void Start() override { J().Add(label + ".Start"); }
    void Update() override { J().Add(label + ".Update"); }
    void FixedUpdate() override { J().Add(label + ".FixedUpdate"); }
    void LateUpdate() override { J().Add(label + ".LateUpdate"); }
    void OnDisable() override { J().Add(label + ".OnDisable"); }
    void OnDestroy() override { J().Add(label + ".OnDestroy"); }

    void Bump(int by) { counter += by; }
    void SetLabel(std::string s) { label = std::move(s); }
    static void Shout(Game& g, std::string what) { g.Log("shout " + what); }

    using Component::CancelInvoke;
    using Component::CancelInvokes;
    using Component::Invoke;
    using Component::StartRoutine;
    using Component::StopRoutine;
};

/// Same hooks, created before everyone else.
class EarlyRecorder : public Recorder {
    // Recorder sets no order of its own, so the negative value puts this type ahead of it.
    KX_COMPONENT_INLINE(EarlyRecorder, Recorder) { type.Order(-100); }
};

inline void RegisterTestTypes(TypeRegistry& reg) { reg.Register<Recorder, EarlyRecorder>(); }

/// A game with the test types and the given modules (physics, audio, ...).
inline std::unique_ptr<Game> MakeGame(std::string name = "main",
                                      std::vector<std::function<void(TypeRegistry&)>> extra = {}) {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.instanceName = std::move(name);
    o.modules.push_back(RegisterTestTypes);
    // Extra modules are registered after the test types, in the order given.
    for (auto& m : extra) o.modules.push_back(std::move(m));
    return std::make_unique<Game>(std::move(o));
}

/// Load a scene from JSON text into `game` as build index 0; fails the test on error.
inline bool LoadScene(Game& game, const std::string& json, std::string* error = nullptr,
                      int index = 0) {
    std::string err;
    // The text goes straight to Json::parse, so tests of malformed JSON call ParseJson instead.
    // Errors name the source as "test.json".
    const bool ok =
        game.Scenes().LoadSceneFromJson(Json::parse(json), "test.json", index, "Test", err);
    // Written on success too, so a string reused over several loads does not keep an old message.
    if (error) *error = err;
    return ok;
}

}  // namespace kx::test
