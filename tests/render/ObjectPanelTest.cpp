// The inspector reads and edits components through their descriptions, as data and the driver do.
#include <gtest/gtest.h>
#include <imgui.h>

#include "core/audio/AudioSource.h"
#include "core/audio/AudioTypes.h"
#include "core/ui/Image.h"
#include "core/ui/RectTransform.h"
#include "core/ui/UiTypes.h"
#include "render/ObjectPanel.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx::test {
namespace {

// Each test gets a fresh game and scene. The raw pointers refer to components that live in the
// game, so they are valid only as long as g is.
struct ObjectPanelFixture : ::testing::Test {
    // The scene mixes audio and UI components, so both sets of types must be registered before
    // SetUp loads it.
    std::unique_ptr<Game> g = MakeGame("main", {RegisterAudioTypes, RegisterUiTypes});
    AudioSource* source = nullptr;
    Image* image = nullptr;
    RectTransform* rect = nullptr;
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so tests can use the pointers
        // below without checking them. With playOnAwake off the source starts silent, which the
        // isPlaying check relies on.
        ASSERT_TRUE(LoadScene(*g, R"({"objects":[
            {"name":"horn","components":[{"type":"AudioSource","fields":{"playOnAwake":false}}]},
            {"name":"panel","components":[{"type":"RectTransform"},{"type":"Image"}]}]})"));
        source = g->FindObject("horn")->GetComponent<AudioSource>();
        image = g->FindObject("panel")->GetComponent<Image>();
        rect = g->FindObject("panel")->GetComponent<RectTransform>();
    }
};

TEST_F(ObjectPanelFixture, FieldsAreListedWithTheirValuesAndWhetherTheyCanBeEdited) {
    source->volume = 0.4f;
    const std::vector<PanelField> rows = ListFields(*source);
    // Returns a pointer into rows, or null when no field has that name, so each use follows an
    // ASSERT_NE.
    auto row = [&](const std::string& name) -> const PanelField* {
        for (const PanelField& r : rows)
            if (r.field->name == name) return &r;
        return nullptr;
    };
    ASSERT_NE(row("volume"), nullptr);
    // The float 0.4f widened to double is not exactly 0.4, hence the tolerance.
    EXPECT_NEAR(row("volume")->value.get<double>(), 0.4, 1e-6);
    EXPECT_TRUE(row("volume")->Writable());
    ASSERT_NE(row("isPlaying"), nullptr) << "properties are shown too";
    EXPECT_FALSE(row("isPlaying")->Writable());
    EXPECT_EQ(row("isPlaying")->value, false);
}

// The rows run in order against the same components, and the checks after the loop read what is
// left. A refused edit must change nothing: horn_1 is set first, then horn_99 is turned down.
TEST_F(ObjectPanelFixture, EditsGoThroughTheFieldsSetterAndRefusalsSayWhy) {
    struct Case {
        const char* name;
        Component* component;
        const char* field;
        const char* at;
        Json value;
        bool ok;
        const char* errorPart;
    };
    const Case cases[] = {
        {"a float", source, "volume", "", 0.25, true, ""},
        {"a bool", source, "loop", "", true, true, ""},
        {"a known clip", source, "clip", "", "horn_1", true, ""},
        {"an unknown clip", source, "clip", "", "horn_99", false, "unknown clip 'horn_99'"},
        {"text for a number", source, "pitch", "", "fast", false, "AudioSource.pitch on 'horn'"},
        {"a property", source, "isPlaying", "", true, false, "read-only"},
        {"no such field", source, "volumn", "", 1, false, "no field 'volumn'"},
        {"an enum by name", image, "type", "", "Filled", true, ""},
        {"a name the enum lacks", image, "type", "", "Wavy", false, "Wavy"},
        {"one member of a vector", rect, "anchorMin", "/x", 0.75, true, ""},
        {"a member a vector lacks", rect, "anchorMin", "/w", 1, false, "nothing at /w"},
    };
    for (const Case& c : cases) {
        std::string error;
        // The JSON pointer picks a place inside the field's value: an empty one means the whole
        // value, and /x one member of a vector.
        const bool ok =
            EditField(*g, *c.component, c.field, Json::json_pointer(c.at), c.value, error);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
        }
    }
    EXPECT_FLOAT_EQ(source->volume, 0.25f);
    EXPECT_TRUE(source->loop);
    EXPECT_EQ(source->clip.name, "horn_1") << "a refused clip leaves the last good one";
    // The refused text edit left the pitch at its starting value.
    EXPECT_FLOAT_EQ(source->pitch, 1.0f);
    EXPECT_EQ(image->type, Image::Type::Filled);
    EXPECT_FLOAT_EQ(rect->anchorMin.x, 0.75f);
    EXPECT_FLOAT_EQ(rect->anchorMin.y, 0.5f) << "the other member is untouched";
}

// ImGui runs without a platform or graphics backend here, so the test supplies what they would: a
// display size, a built font atlas and the time step.
TEST_F(ObjectPanelFixture, TheOverlayDrawsTheTreeAndTablesWithoutAWindow) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Stops ImGui from reading or writing its settings file, which would let one run affect the
    // next.
    io.IniFilename = nullptr;
    io.DisplaySize = {1280, 720};
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which NewFrame needs when no renderer backend
    // has done it. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ObjectPanel inspector;
    inspector.Toggle();
    inspector.ToggleFrameTime();
    // A new ImGui window may spend its first frame hidden while its size is measured, so one frame
    // might not show everything.
    for (int frame = 0; frame < 3; ++frame) {
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        // This is the frame time the panel smooths, separate from ImGui's own DeltaTime. Smoothing
        // equal inputs must give back the same 0.02.
        inspector.AddFrame(0.02f);
        inspector.Draw(*g);
        ImGui::Render();
    }
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    EXPECT_NEAR(inspector.SmoothedFrameSeconds(), 0.02f, 1e-6f);
    ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace kx::test
