/*
 * Loads small scenes through a real game to check how JSON fields reach the renderer, light and
 * camera components. Good values must arrive converted in the component's members. A bad one must
 * stop the load with its path in the scene, the allowed values and what was found, and leave no
 * object behind.
 */
#include <gtest/gtest.h>

#include "core/graphics/GraphicsTypes.h"
#include "core/graphics/Light.h"
#include "core/graphics/MeshRenderer.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"

namespace kx {
namespace {

// Registers the graphics component types, which scene data can then name. The options are moved
// into the game, so each call builds new ones.
std::unique_ptr<Game> MakeGame() {
    GameOptions o;
    o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
    o.modules = {RegisterGraphicsTypes};
    return std::make_unique<Game>(std::move(o));
}

// Wraps the given components, separated by commas if there are several, in a scene with the single
// object Thing. Returns the load's error text, which is empty on success.
std::string Load(Game& g, const std::string& components) {
    std::string err;
    g.Scenes().LoadSceneFromJson(
        Json::parse(R"({"objects":[{"name":"Thing","components":[)" + components + "]}]}"),
        "look.json", 0, "Look", err);
    return err;
}

TEST(GraphicsTypes, SceneDataSetsShapeMaterialAndLight) {
    auto g = MakeGame();
    ASSERT_EQ(Load(*g, R"({"type":"MeshRenderer","fields":{"shape":"Wheel","size":[0.3,0.7,0.7],
        "color":"#FF8000","metallic":1,"gloss":0.25,"emission":[0,0.5,1]}},
        {"type":"Light","fields":{"type":"Spot","range":25,"spotAngle":40}})"),
              "");
    auto* m = g->FindObject("Thing")->GetComponent<MeshRenderer>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->shape, PrimitiveShape::Wheel);
    EXPECT_FLOAT_EQ(m->size.y, 0.7f);
    // The green byte 80 is 128 in decimal, and 128 / 255 is about 0.502 rather than exactly one
    // half.
    EXPECT_NEAR(m->color.g, 128.0f / 255, 1e-6f);
    EXPECT_FLOAT_EQ(m->metallic, 1);
    EXPECT_FLOAT_EQ(m->emission.b, 1);
    auto* l = g->FindObject("Thing")->GetComponent<Light>();
    EXPECT_EQ(l->type, LightType::Spot);
    EXPECT_FLOAT_EQ(l->spotAngle, 40);
}

TEST(GraphicsTypes, BadValuesStopTheLoadWithTheirPlace) {
    struct Case {
        const char* component;
        const char* error;
    };
    // The bounds differ by field: gloss allows 0 and 1 themselves, while an angle must lie in
    // 1..179. An unknown enum name is answered with the full list of names and numbers.
    const Case cases[] = {
        {R"({"type":"MeshRenderer","fields":{"shape":"Cube"}})",
         "/objects/0/components/0/fields/shape: expected a PrimitiveShape (Box (0), Cylinder (1), "
         "Wheel (2), Plane (3), Ramp (4), Sphere (5)), found \"Cube\""},
        {R"({"type":"MeshRenderer","fields":{"gloss":1.5}})",
         "/objects/0/components/0/fields/gloss: expected 0..1, found 1.5"},
        {R"({"type":"Light","fields":{"spotAngle":0}})",
         "/objects/0/components/0/fields/spotAngle: expected 1..179, found 0"},
        {R"({"type":"Camera","fields":{"fieldOfView":200}})",
         "/objects/0/components/0/fields/fieldOfView: expected 1..179, found 200"},
    };
    for (const Case& c : cases) {
        // A new game for each case, so an object or error from the one before cannot affect the
        // result.
        auto g = MakeGame();
        const std::string err = Load(*g, c.component);
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        // The object comes before its bad component in the data, so this shows that a failed load
        // does not leave it half built.
        EXPECT_EQ(g->FindObject("Thing", true), nullptr);
    }
}

}  // namespace
}  // namespace kx
