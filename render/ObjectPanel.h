#pragma once
// The inspector overlay (F1): the loaded scenes' object tree, and the field tables of the
// selected object's components, edited live through the same descriptions data and the driver
// use (each field's get and set, stepped into by its ValueDesc). F2 shows the frame time.
#include <string>
#include <vector>

#include "core/runtime/FieldCodec.h"
#include "core/runtime/GameObject.h"
#include "core/runtime/Ref.h"

namespace kx {

class Game;
class Component;

/// One described field of a component as the inspector shows it.
struct PanelField {
    const FieldInfo* field = nullptr;
    std::string owner;  ///< the described type that declares it ("Component", "AudioSource")
    Json value;         ///< as its getter reads it; null when it could not be read
    std::string error;  ///< why it could not be read
    bool Writable() const { return field && field->set && !field->isProperty; }
};

/// Every field of `c`'s type and its described bases, bases first.
std::vector<PanelField> ListFields(Component& c);

/// Put `part` at `at` inside field `fieldName` of `c` and write the whole field back through its
/// setter, as a scene file would set it (names checked, object paths found in the game). False
/// with `error` naming the field and what was refused; the field keeps its value then.
bool EditField(Game& game, Component& c, const std::string& fieldName, const Json::json_pointer& at,
               const Json& part, std::string& error);

class ObjectPanel {
public:
    bool Open() const { return open_; }
    void Toggle() { open_ = !open_; }
    bool FrameTimeShown() const { return frameTime_; }
    void ToggleFrameTime() { frameTime_ = !frameTime_; }
    /// Seconds the last frame took, smoothed for the readout.
    void AddFrame(float seconds);
    float SmoothedFrameSeconds() const { return smoothed_; }

    /// Draw what is open, in the current ImGui frame.
    void Draw(Game& game);

private:
    void DrawTree(Game& game);
    void DrawComponents(Game& game);
    /// An editor for `value` of shape `desc`; true when the player changed it.
    bool DrawValue(const char* label, const ValueDesc* desc, Json& value, bool writable);

    bool open_ = false;
    bool frameTime_ = false;
    float smoothed_ = 0;
    float worst_ = 0;
    Ref<GameObject> selected_;
    std::string lastError_;
};

}  // namespace kx
