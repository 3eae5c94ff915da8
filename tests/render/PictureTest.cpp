// Named pictures in the UI: names to files, the cache and its failures, the painter's textured
// quads and fans (on the CPU), and one picture drawn in a real window where its layout puts it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/Modules.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/ui/Image.h"
#include "render/GameWindow.h"
#include "render/PictureCache.h"
#include "render/UiPainter.h"
#include "tests/render/RenderTestSupport.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

/// A data folder of its own: the shipped layers (scenes name them) and a pictures folder.
class PictureData {
public:
    // Must run inside a test, since the folder takes the running test's name. The process id is
    // added so that parallel runs do not share a folder.
    PictureData() {
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("kx_pictures_" + std::string(t->name()) + "_" + std::to_string(::getpid()));
        // A run that was cut short may have left a folder with the same name behind, and its
        // pictures would mislead this one.
        fs::remove_all(dir_);
        // Creates dir_ as well as the pictures folder, so it has to come before the copy into
        // dir_.
        fs::create_directories(dir_ / "pictures");
        fs::copy_file(fs::path(KX_SOURCE_DIR) / "data" / "layers.json", dir_ / "layers.json");
    }
    ~PictureData() { fs::remove_all(dir_); }
    // Not copyable: two copies would own one folder, and the first destroyed would delete it under
    // the other.
    PictureData(const PictureData&) = delete;
    PictureData& operator=(const PictureData&) = delete;

    std::string Dir() const { return dir_.string(); }
    fs::path File(const std::string& name) const { return dir_ / "pictures" / (name + ".png"); }

    /// A w x h PNG whose quarters are red (top left), green (top right), blue (bottom left) and
    /// transparent (bottom right), so a flipped or mirrored drawing shows.
    void WriteQuarters(const std::string& name, int w = 8, int h = 8) const {
        std::vector<unsigned char> px(size_t(w) * size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The right and bottom halves start at w / 2 and h / 2: for a 6 x 4 picture, at
                // column 3 and row 2.
                const bool right = x >= w / 2, bottom = y >= h / 2;
                unsigned char* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                p[0] = !right && !bottom ? 255 : 0;
                p[1] = right && !bottom ? 255 : 0;
                p[2] = !right && bottom ? 255 : 0;
                // The bottom right is black with zero alpha, so it shows what lies beneath.
                p[3] = right && bottom ? 0 : 255;
            }
        // The last argument is the row stride in bytes, four per pixel. A failed ASSERT returns
        // from this helper only; the calling test goes on.
        ASSERT_TRUE(stbi_write_png(File(name).string().c_str(), w, h, 4, px.data(), w * 4));
    }
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        // Binary mode keeps line-end bytes as given, and the temporary stream closes the file
        // before the function returns.
        std::ofstream(File(name), std::ios::binary) << bytes;
    }

    std::unique_ptr<Game> MakeGame() const {
        GameOptions o;
        o.dataDir = Dir();
        o.modules = GameModules();
        return std::make_unique<Game>(std::move(o));
    }

private:
    fs::path dir_;
};

/// Textures as numbers, with what was made and released.
struct FakeTextures {
    // The first texture made gets id 100, which is why the painting tests can ask for 100 without
    // looking it up.
    std::uintptr_t next = 100;
    // While set, the maker returns 0, which stands for no texture.
    bool fail = false;
    std::vector<PicturePixels> made;
    std::vector<std::uintptr_t> released;

    // Both functions capture this, so the object must stay in place and outlive any cache that was
    // given them.
    TextureMaker Maker() {
        return {[this](const PicturePixels& p) -> std::uintptr_t {
                    if (fail) return 0;
                    made.push_back(p);
                    return next++;
                },
                [this](std::uintptr_t id) { released.push_back(id); }};
    }
};

// Counts matching lines, not occurrences, which is how the tests prove that a failure is logged
// once and not on each frame.
int LinesWith(Game& game, const std::string& text) {
    int n = 0;
    for (const std::string& line : game.Logs().Lines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// Gives the first matching line, or an empty string when there is none.
std::string LineWith(Game& game, const std::string& text) {
    for (const std::string& line : game.Logs().Lines())
        if (line.find(text) != std::string::npos) return line;
    return "";
}

// Refused are empty names, absolute paths, empty, . or .. segments, backslashes, colons and line
// breaks. Spaces, brackets, non-ASCII letters and dots within a segment are fine. The extension is
// added even after a dot, so Yükleniyor-2.big becomes Yükleniyor-2.big.png.
TEST(PicturePath, NamesStayInsideThePicturesFolder) {
    struct Case {
        const char* name;
        const char* path;  // under "d/pictures/"; null: refused
    };
    const Case cases[] = {
        {"Loading_English", "Loading_English.png"},
        {"Icons/Coin (gold)", "Icons/Coin (gold).png"},
        {"Yükleniyor-2.big", "Yükleniyor-2.big.png"},
        {"", nullptr},
        {"../scenes/build", nullptr},
        {"Icons/../../x", nullptr},
        {"/etc/passwd", nullptr},
        {"Icons//Coin", nullptr},
        {"Icons/./Coin", nullptr},
        {"Icons/", nullptr},
        {"Icons\\Coin", nullptr},
        {"C:Coin", nullptr},
        {"a\nb", nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::string path = PicturePath("d", c.name, error);
        if (c.path) {
            // Exactly one of path and error is filled: success leaves the error empty, and a
            // refusal returns an empty path with a reason.
            EXPECT_EQ(path, (fs::path("d") / "pictures" / c.path).string()) << c.name;
            EXPECT_EQ(error, "") << c.name;
        } else {
            EXPECT_EQ(path, "") << c.name;
            EXPECT_NE(error, "") << c.name;
        }
    }
}

TEST(PictureCache, LoadsAPictureOnceAndReleasesItsTexture) {
    PictureData data;
    data.WriteQuarters("Quarters", 6, 4);
    auto game = data.MakeGame();
    FakeTextures tex;
    {
        // The cache has a scope of its own so that its destructor has run by the time the released
        // textures are checked.
        PictureCache cache(tex.Maker());
        const PictureTexture* a = cache.Find(*game, "Quarters");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->id, 100u);
        EXPECT_EQ(a->width, 6);
        EXPECT_EQ(a->height, 4);
        // The same pointer comes back, and the maker having run once confirms that the file was
        // not decoded a second time.
        EXPECT_EQ(cache.Find(*game, "Quarters"), a) << "kept, not loaded again";
        ASSERT_EQ(tex.made.size(), 1u);
        const PicturePixels& p = tex.made[0];
        // 6 x 4 pixels of four bytes each, 96 in all.
        ASSERT_EQ(p.rgba.size(), 6u * 4 * 4);
        // Top row first: the first pixel is the red quarter's, the last the transparent one's.
        EXPECT_EQ(std::vector<unsigned char>(p.rgba.begin(), p.rgba.begin() + 4),
                  (std::vector<unsigned char>{255, 0, 0, 255}));
        EXPECT_EQ(p.rgba.back(), 0);
        EXPECT_EQ(cache.Textures(), 1);
    }
    EXPECT_EQ(tex.released, (std::vector<std::uintptr_t>{100}));
}

TEST(PictureCache, APictureThatCannotBeHadIsSaidOnceWithItsNameAndPath) {
    PictureData data;
    // A PNG signature and then nothing a decoder can use; an empty file; one too wide.
    data.WriteBytes("Broken", std::string("\x89PNG\r\n\x1a\n", 8) + "not a picture at all");
    data.WriteBytes("Empty", "");
    // Only one side needs to pass the limit for a picture to be refused; this one is two pixels
    // high.
    data.WriteQuarters("Wide", kMaxPictureSide + 2, 2);
    // A directory at the place of the .png file: the path exists but is not a file, and it must be
    // reported as missing.
    fs::create_directories(data.File("Folder"));
    auto game = data.MakeGame();
    FakeTextures tex;
    PictureCache cache(tex.Maker());
    struct Case {
        const char* name;
        const char* why;
    };
    const Case cases[] = {
        {"Broken", "not a picture"}, {"Empty", "not a picture"},
        {"Wide", "larger than"},     {"Missing", "no such file"},
        {"Folder", "no such file"},  {"../layers", "the picture name has"},
    };
    for (const Case& c : cases) {
        // Three lookups stand for three frames. Each returns null, yet the log line below must
        // appear once, so the cache has to remember failures too.
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(cache.Find(*game, c.name), nullptr) << c.name;
        // The name starting with a dot is refused before it becomes a path, so its message says so
        // in place of one.
        const std::string path = c.name[0] == '.' ? "no path" : data.File(c.name).string();
        const std::string said = "picture '" + std::string(c.name) + "' (" + path + "): ";
        EXPECT_EQ(LinesWith(*game, said), 1) << c.name;
        EXPECT_NE(LineWith(*game, said).find(c.why), std::string::npos) << LineWith(*game, said);
    }
    // One such line per case, so each failure also says what is drawn instead.
    EXPECT_EQ(LinesWith(*game, "drawn as its plain colour"), int(std::size(cases)));
    EXPECT_TRUE(tex.made.empty()) << "nothing that failed reached the texture maker";

    // A picture that decodes but gets no texture is said as well.
    data.WriteQuarters("Fine");
    // Here the decoding succeeds and the failure comes from the maker, a later step than in the
    // cases above.
    tex.fail = true;
    EXPECT_EQ(cache.Find(*game, "Fine"), nullptr);
    EXPECT_EQ(LinesWith(*game, "picture 'Fine'"), 1);
    EXPECT_EQ(LinesWith(*game, "no texture could be made"), 1);
}

/// Every picture the shipped data names: Image sprites in scenes and prefabs, and the
/// " (Image)" phrases of every language.
std::map<std::string, std::string> NamedPictures(const fs::path& data) {
    // emplace leaves an existing entry alone, so a picture named in several places is reported
    // with the first one found.
    std::map<std::string, std::string> names;  // name -> where it is named
    // A lambda cannot call itself by name, so it is passed to itself as self.
    auto walk = [&](auto& self, const Json& j, const std::string& file) -> void {
        if (j.is_object()) {
            if (auto it = j.find("sprite"); it != j.end() && it->is_string() && !it->empty())
                names.emplace(it->get<std::string>(), file);
            // Goes on into the members even after finding a sprite, because scene objects nest
            // their children and components.
            for (const auto& [k, v] : j.items()) self(self, v, file);
        } else if (j.is_array()) {
            for (const Json& v : j) self(self, v, file);
        }
    };
    for (const char* folder : {"scenes", "prefabs"})
        for (const auto& e : fs::recursive_directory_iterator(data / folder))
            if (e.path().extension() == ".json")
                walk(walk, Json::parse(std::ifstream(e.path())), e.path().string());
    // Languages are taken from the list, not from the folder, so a newly listed language is
    // covered without changing this test.
    const Json languages = Json::parse(std::ifstream(data / "locale" / "languages.json"));
    for (const Json& lang : languages.at("languages")) {
        const fs::path table = data / "locale" / (lang.get<std::string>() + ".json");
        const Json phrases = Json::parse(std::ifstream(table));
        for (const auto& [key, value] : phrases.items())
            if (key.ends_with(" (Image)") && value.is_string())
                names.emplace(value.get<std::string>(), table.string() + ": " + key);
    }
    return names;
}

TEST(ShippedPictures, EveryPictureTheDataNamesIsThereAndDecodes) {
    const fs::path data = fs::path(KX_SOURCE_DIR) / "data";
    const auto names = NamedPictures(data);
    // Guards the loop below, which would pass without checking anything if the search found no
    // names.
    EXPECT_TRUE(names.count("Loading_English") && names.count("Loading_Turkish"))
        << "the loading caption is named in both languages";
    for (const auto& [name, where] : names) {
        std::string error;
        const std::string path = PicturePath(data.string(), name, error);
        ASSERT_NE(path, "") << name << " (named in " << where << "): " << error;
        PicturePixels px;
        if (!DecodePicture(path, px, error)) {
            // Reports and carries on, so one run lists each picture that fails to decode.
            ADD_FAILURE() << name << " (named in " << where << "): " << error;
            continue;
        }
        // Shipped pictures stay small: the interface stretches them.
        EXPECT_LE(fs::file_size(path), 64u * 1024) << path;
    }
}

/// On a 1000x1000 reference canvas drawn at 1000x1000: the Quarters picture at (100, 100) from
/// the top left, 200x100, tinted, in a half-transparent group; a missing picture beside it.
constexpr const char* kScene = R"({"objects":[
  {"name":"Canvas","components":[{"type":"Canvas","fields":{"referenceResolution":[1000,1000]}},
      {"type":"RectTransform"},{"type":"CanvasGroup","fields":{"alpha":0.5}}],"children":[
    {"name":"Picture","components":[{"type":"RectTransform","fields":{"anchorMin":[0,1],
        "anchorMax":[0,1],"pivot":[0,1],"anchoredPosition":[100,-100],"sizeDelta":[200,100]}},
      {"type":"Image","fields":{"sprite":"Quarters","color":"#FF8000"}}]},
    {"name":"Lost","components":[{"type":"RectTransform","fields":{"anchorMin":[0,1],
        "anchorMax":[0,1],"pivot":[0,1],"anchoredPosition":[400,-100],"sizeDelta":[50,50]}},
      {"type":"Image","fields":{"sprite":"Nowhere","color":"#00FFFF"}}]}]}]})";

// Paints a small scene on the CPU and hands the tests its raw vertices. FakeTextures stands in for
// the graphics card, so what was drawn with which picture can be read from the ImGui draw list.
class PicturePaint : public ::testing::Test {
protected:
    void SetUp() override {
        // The picture is written before the game and the first paint, because a lookup that fails
        // is remembered by the cache.
        data_.WriteQuarters("Quarters");
        game_ = data_.MakeGame();
        std::string err;
        ASSERT_TRUE(game_->Scenes().LoadSceneFromJson(Json::parse(kScene), "pictures.json", 0,
                                                      "Pictures", err))
            << err;
    }

    // Dereferences without checking: the name must belong to an object in kScene that has an
    // Image.
    Image& ImageOf(const char* name) { return *game_->FindObject(name)->GetComponent<Image>(); }

    /// The vertices drawn with `texture`, painted at 1000x1000.
    std::vector<ImDrawVert> Paint(std::uintptr_t texture) {
        // ImGui needs the display size before NewFrame. Together with the matching reference
        // resolution it makes one canvas unit one pixel.
        ImGui::GetIO().DisplaySize = {1000, 1000};
        ImGui::NewFrame();
        ImDrawList& list = *ImGui::GetBackgroundDrawList();
        UiPaintState state{1000, 1000};
        state.pictures = &cache_;
        PaintUi(*game_, state, list, imgui_.Font());
        std::vector<ImDrawVert> out;
        // Follows the indices of the commands that use this texture, so each three entries of the
        // result are one triangle. Indices count from the command's own VtxOffset, which has to be
        // added.
        for (const ImDrawCmd& cmd : list.CmdBuffer)
            if (cmd.TextureId == ImTextureID(texture))
                for (unsigned i = 0; i < cmd.ElemCount; ++i)
                    out.push_back(list.VtxBuffer[int(cmd.VtxOffset +
                                                     list.IdxBuffer[int(cmd.IdxOffset + i)])]);
        lost_.clear();
        // The missing picture has no texture to search by, so it is found by its colour: cyan,
        // with the group's alpha of 0.5 stored as 128.
        for (const ImDrawVert& v : list.VtxBuffer)
            if (v.col == IM_COL32(0, 255, 255, 128)) lost_.push_back(v);
        ImGui::EndFrame();
        return out;
    }

    PictureData data_;
    rendertest::CpuImGui imgui_;
    FakeTextures tex_;
    // Declared after tex_ and so destroyed before it: the cache hands its textures back on
    // destruction, through functions that point into tex_.
    PictureCache cache_{tex_.Maker()};
    std::unique_ptr<Game> game_;
    std::vector<ImDrawVert> lost_;  // the missing picture's plain-colour vertices
};

/// The bounds of a set of vertices' positions (x0, y0, x1, y1) and of their uvs.
std::pair<ImVec4, ImVec4> Bounds(const std::vector<ImDrawVert>& vs) {
    // Starts as an inside-out box that the first vertex replaces. With no vertices it stays that
    // way, so callers check for an empty set first.
    ImVec4 p{1e9f, 1e9f, -1e9f, -1e9f}, uv = p;
    for (const ImDrawVert& v : vs) {
        p = {std::min(p.x, v.pos.x), std::min(p.y, v.pos.y), std::max(p.z, v.pos.x),
             std::max(p.w, v.pos.y)};
        uv = {std::min(uv.x, v.uv.x), std::min(uv.y, v.uv.y), std::max(uv.z, v.uv.x),
              std::max(uv.w, v.uv.y)};
    }
    return {p, uv};
}

void ExpectNear(const ImVec4& a, const ImVec4& b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
    EXPECT_NEAR(a.w, b.w, 1e-3f) << what;
}

// A 200 x 100 rect at (100, 100) ends at (300, 200). The tint #FF8000 is (255, 128, 0), and the
// group's half alpha becomes 128.
TEST_F(PicturePaint, APictureFillsItsRectTintedAndFadedAndAMissingOneKeepsItsColour) {
    const auto vs = Paint(100);
    ASSERT_FALSE(vs.empty()) << "the picture's texture is drawn";
    const auto [pos, uv] = Bounds(vs);
    ExpectNear(pos, {100, 100, 300, 200}, "where the layout puts it");
    ExpectNear(uv, {0, 0, 1, 1}, "the whole picture, top row at the top");
    for (const ImDrawVert& v : vs)
        EXPECT_EQ(v.col, IM_COL32(255, 128, 0, 128)) << "the image's colour, at the group's alpha";
    ASSERT_FALSE(lost_.empty()) << "the missing picture is its plain colour";
    ExpectNear(Bounds(lost_).first, {400, 100, 450, 150}, "in its own rect");
    EXPECT_EQ(LinesWith(*game_, "picture 'Nowhere'"), 1);
    // A second frame shows that neither the load nor the log message is repeated.
    Paint(100);
    EXPECT_EQ(LinesWith(*game_, "picture 'Nowhere'"), 1) << "said once, not every frame";
    EXPECT_EQ(tex_.made.size(), 1u) << "loaded once";
}

// Origin 0 fills from the left or the bottom and 1 from the right or the top; the radial fill
// starts at the top. The right quarter of a rect from 100 to 300 begins at 300 - 0.25 * 200 = 250,
// so its u begins at 0.75. A quarter turn covers one quadrant around the centre (200, 150).
TEST_F(PicturePaint, FillsCutThePictureRatherThanSqueezeIt) {
    struct Case {
        const char* what;
        Image::FillMethod method;
        int origin;
        bool clockwise;
        float amount;
        ImVec4 pos, uv;
    };
    const Case cases[] = {
        {"left half",
         Image::FillMethod::Horizontal,
         0,
         true,
         0.5f,
         {100, 100, 200, 200},
         {0, 0, 0.5f, 1}},
        {"right quarter",
         Image::FillMethod::Horizontal,
         1,
         true,
         0.25f,
         {250, 100, 300, 200},
         {0.75f, 0, 1, 1}},
        {"bottom 40%",
         Image::FillMethod::Vertical,
         0,
         true,
         0.4f,
         {100, 160, 300, 200},
         {0, 0.6f, 1, 1}},
        {"top 40%",
         Image::FillMethod::Vertical,
         1,
         true,
         0.4f,
         {100, 100, 300, 140},
         {0, 0, 1, 0.4f}},
        {"a quarter turn clockwise from the top",
         Image::FillMethod::Radial360,
         0,
         true,
         0.25f,
         {200, 100, 300, 150},
         {0.5f, 0, 1, 0.5f}},
        {"a quarter turn the other way",
         Image::FillMethod::Radial360,
         0,
         false,
         0.25f,
         {100, 100, 200, 150},
         {0, 0, 0.5f, 0.5f}},
        {"the full turn",
         Image::FillMethod::Radial360,
         0,
         true,
         1,
         {100, 100, 300, 200},
         {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        Image& img = ImageOf("Picture");
        // The image is shared by all rows, so each row sets every fill field and inherits nothing
        // from the row before.
        img.type = Image::Type::Filled;
        img.fillMethod = c.method;
        img.fillOrigin = c.origin;
        img.fillClockwise = c.clockwise;
        img.fillAmount = c.amount;
        const auto vs = Paint(100);
        ASSERT_FALSE(vs.empty()) << c.what;
        const auto [pos, uv] = Bounds(vs);
        ExpectNear(pos, c.pos, c.what);
        ExpectNear(uv, c.uv, c.what);
        // Each vertex's uv is where it lies in the rect: the picture is cut, never squeezed.
        float area = 0;
        for (size_t i = 0; i < vs.size(); ++i) {
            // The rect starts at (100, 100) and is 200 wide and 100 high, so x = 250 must have u =
            // 0.75. A squeezed picture would still run from 0 to 1 here.
            EXPECT_NEAR(vs[i].uv.x, (vs[i].pos.x - 100) / 200, 1e-3f) << c.what;
            EXPECT_NEAR(vs[i].uv.y, (vs[i].pos.y - 100) / 100, 1e-3f) << c.what;
            // On the last vertex of each triangle, adds its area as half the cross product of two
            // edges. The absolute value makes the winding direction irrelevant.
            if (i % 3 == 2) {
                const ImVec2 a = vs[i - 2].pos, b = vs[i - 1].pos, d = vs[i].pos;
                area += std::abs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) / 2;
            }
        }
        const ImVec4& e = c.pos;
        // Bounds alone would miss holes and overlaps. A hole makes the sum too small and an
        // overlap too large: the right quarter must add up to 50 * 100 = 5000.
        EXPECT_NEAR(area, (e.z - e.x) * (e.w - e.y), 0.5f) << c.what << ": covered once, no gaps";
    }
}

// The same drawing as above, but through the real window, texture upload and screen pixels, which
// the CPU tests leave out.
TEST(PictureWindow, ANamedPictureIsDrawnWhereItsLayoutPutsIt) {
    // Declared first and kept for the whole test, so it outlives the window and everything made
    // after it.
    [[maybe_unused]] const rendertest::ThirdPartyAllocations thirdPartyAllocations;
    std::string why;
    auto window = rendertest::SilentHiddenWindow(why);
    // A machine without a display cannot run this, so the test is skipped with the reason instead
    // of failing.
    if (!window) GTEST_SKIP() << "no window to draw in: " << why;
    PictureData data;
    data.WriteQuarters("Quarters");
    auto game = data.MakeGame();
    // A black screen, the picture 200x200 at (100, 100) from the top left of 1280x720, and a
    // missing picture in cyan at (500, 100).
    std::string err;
    // Black is the first child and so lies behind the others. It gives the transparent quarter and
    // the surroundings a known colour to be compared with.
    ASSERT_TRUE(game->Scenes().LoadSceneFromJson(Json::parse(R"({"objects":[
      {"name":"Canvas","components":[{"type":"Canvas","fields":{"referenceResolution":[1280,720]}},
          {"type":"RectTransform"}],"children":[
        {"name":"Black","components":[{"type":"RectTransform","fields":{"anchorMin":[0,0],
            "anchorMax":[1,1]}},{"type":"Image","fields":{"color":"#000000"}}]},
        {"name":"Picture","components":[{"type":"RectTransform","fields":{"anchorMin":[0,1],
            "anchorMax":[0,1],"pivot":[0,1],"anchoredPosition":[100,-100],"sizeDelta":[200,200]}},
          {"type":"Image","fields":{"sprite":"Quarters"}}]},
        {"name":"Lost","components":[{"type":"RectTransform","fields":{"anchorMin":[0,1],
            "anchorMax":[0,1],"pivot":[0,1],"anchoredPosition":[500,-100],"sizeDelta":[100,100]}},
          {"type":"Image","fields":{"sprite":"Lost","color":"#00FFFF"}}]}]}]})"),
                                                 "window.json", 0, "Window", err))
        << err;
    for (int i = 0; i < 3; ++i) {
        game->Tick(1.0f / 60);
        window->Render(*game, 1.0f / 60);
    }
    // The expected positions and the row length used in at() both rest on this exact size, so the
    // test stops here if the window differs.
    ASSERT_EQ(window->Width(), 1280);
    ASSERT_EQ(window->Height(), 720);
    const std::vector<unsigned char> px = window->ReadPixels();
    auto at = [&](int x, int y) {
        // Three bytes per pixel with no alpha, rows counted from the top as in the layout.
        const size_t i = (size_t(y) * 1280 + size_t(x)) * 3;
        return std::array<int, 3>{px[i], px[i + 1], px[i + 2]};
    };
    struct Case {
        const char* what;
        int x, y;
        std::array<int, 3> rgb;
    };
    // The picture covers 100 to 300 both ways with its middle at 200. The quarters are probed at
    // their centres, 50 pixels from any edge, where smoothing between the stretched 25-pixel
    // texels cannot mix colours. The points outside lie 10 pixels past an edge, so a small shift
    // would show.
    const Case cases[] = {
        {"top-left quarter", 150, 150, {255, 0, 0}},
        {"top-right quarter", 250, 150, {0, 255, 0}},
        {"bottom-left quarter", 150, 250, {0, 0, 255}},
        {"the transparent quarter shows what is under it", 250, 250, {0, 0, 0}},
        {"left of the picture", 90, 150, {0, 0, 0}},
        {"right of the picture", 310, 150, {0, 0, 0}},
        {"below the picture", 150, 310, {0, 0, 0}},
        {"the missing picture is its colour", 550, 150, {0, 255, 255}},
    };
    for (const Case& c : cases) {
        const auto got = at(c.x, c.y);
        // Each channel may be off by up to 8 of 255, which leaves room for rounding on different
        // graphics drivers.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[size_t(k)], c.rgb[size_t(k)], 8)
                << c.what << " at " << c.x << "," << c.y << " channel " << k;
    }
    // Three frames were rendered, yet the missing picture is logged once.
    EXPECT_EQ(LinesWith(*game, "picture 'Lost'"), 1);
}

}  // namespace
}  // namespace kx
