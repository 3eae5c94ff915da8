/*
 * Checks how a model asset becomes draw items and how loading refuses bad ones. The first test
 * loads a scene with a shipped model, builds a SceneView and matches its items against the model's
 * parts. The others drive the failure paths: a scene naming an absent model, and model files
 * written to a temporary data folder with materials outside their range. In both, the error text
 * must be precise enough to find the culprit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/graphics/GraphicsTypes.h"
#include "core/graphics/Model.h"
#include "render/SceneView.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx {
namespace {

// The car is moved, turned and given a raised centre all at once, so applying these in the wrong
// order puts the parts in the wrong place.
TEST(Model, AMeshRendererDrawsTheModelsPartsInItsObjectsSpace) {
    auto g = test::MakeGame("main", {RegisterGraphicsTypes});
    ASSERT_TRUE(test::LoadScene(
        *g,
        R"({"objects":[{"name":"car","position":[10,0,0],"rotation":[0,90,0],"components":[)"
        R"({"type":"MeshRenderer","fields":{"model":"Models/Coupe Body","color":"#2040E0","center":[0,1,0]}}]}]})"));
    const Model* model = g->LoadAsset<Model>("Models/Coupe Body");
    ASSERT_NE(model, nullptr);
    const Color paint = g->FindObjectOfType<MeshRenderer>()->color;
    // Guards the colour checks below: the paint must really have come from the scene. In #2040E0
    // blue is 224 / 255 and red 32 / 255, a difference of about 0.75.
    ASSERT_GT(paint.b, paint.r + 0.5f);
    SceneView view;
    BuildSceneView(*g, view);
    ASSERT_EQ(view.items.size(), model->parts.size());
    int painted = 0, glowing = 0;
    for (const ModelPart& p : model->parts) {
        // The part's centre, raised by the renderer's centre, turned and moved with the car.
        const Vec3 expected = Vec3{10, 0, 0} + Quat::Euler(0, 90, 0) * (p.center + Vec3{0, 1, 0});
        // Parts are matched by position and shape, not by index, so the view may order its items
        // as it likes.
        const auto found =
            std::find_if(view.items.begin(), view.items.end(), [&](const DrawItem& d) {
                // An item's matrix takes its local origin to the part's centre in the world.
                return (d.model.TransformPoint({}) - expected).Length() < 1e-4f &&
                       d.shape == p.shape;
            });
        ASSERT_NE(found, view.items.end()) << "a part at " << p.center.x << " " << p.center.z;
        // Parts marked paint take the renderer's colour, and the rest keep the model's own.
        EXPECT_EQ(found->color, p.paint ? paint : p.color);
        painted += p.paint;
        glowing += found->emission.r > 0;
    }
    EXPECT_GE(painted, 1) << "the body takes the car's paint";
    EXPECT_GE(glowing, 4) << "head and tail lights glow";
}

TEST(Model, AModelThatIsNotThereIsALoadErrorNamingIt) {
    auto g = test::MakeGame("main", {RegisterGraphicsTypes});
    std::string error;
    EXPECT_FALSE(test::LoadScene(
        *g,
        R"({"objects":[{"name":"car","components":[{"type":"MeshRenderer","fields":{"model":"Models/Nowhere"}}]}]})",
        &error));
    EXPECT_NE(error.find("Models/Nowhere"), std::string::npos) << error;
}

TEST(Model, APartsMaterialOutsideItsRangeIsALoadErrorNamingTheField) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on side by side out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("kx_model_test_" + std::to_string(getpid()));
    fs::create_directories(dir / "assets" / "Models");
    struct Case {
        const char* part;
        const char* expectInError;  // empty: the model loads
    };
    // The range includes both ends: metallic 1 with gloss 0 must load.
    const Case cases[] = {
        {R"({"gloss": -1})", "gloss"},          {R"({"gloss": 1.5})", "gloss"},
        {R"({"metallic": 3})", "metallic"},     {R"({"metallic": -0.1})", "metallic"},
        {R"({"metallic": 1, "gloss": 0})", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "Case" + std::to_string(n++);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the Game reads it. A valid Box comes first, which makes the part under test
        // number 1, counting from 0.
        std::ofstream(dir / "assets" / "Models" / (name + ".json"))
            << R"({"parts": [{"shape": "Box"}, )" << c.part << "]}";
        GameOptions o;
        o.dataDir = dir.string();
        o.modules.push_back(RegisterGraphicsTypes);
        Game g(std::move(o));
        std::string error;
        const Model* m = g.LoadAsset<Model>("Models/" + name, &error);
        if (*c.expectInError == 0) {
            // The empty expectation marks the case that must load, so the error checks below do
            // not apply to it.
            EXPECT_NE(m, nullptr) << c.part << ": " << error;
            continue;
        }
        EXPECT_EQ(m, nullptr) << c.part;
        EXPECT_NE(error.find(name), std::string::npos) << error;
        // The error has to give the path to the field, such as parts/1/gloss, along with the
        // file's name and the permitted range.
        EXPECT_NE(error.find(std::string("parts/1/") + c.expectInError), std::string::npos)
            << error;
        EXPECT_NE(error.find("0..1"), std::string::npos) << error;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kx
