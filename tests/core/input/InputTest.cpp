/*
 * Drives the Input service through its setters and checks what game code would read back. In the
 * fixture's tests a probe component samples one key and pointer button 0 in each Update, so the
 * history over several ticks can be compared with an expected list. Other checks call the getters
 * directly between ticks, where a change already shows and the edges of the finished frame are
 * gone. The order is always the same: set state, Tick, then read what was recorded or what is
 * left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/input/Input.h"
#include "tests/core/runtime/TestSupport.h"

namespace kx::test {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

/// What one component saw of a key and the primary pointer button in each frame's Update.
struct Seen {
    // Brace lists here and in the tests rely on this order: {true, true, false} is the frame of a
    // press, {false, false, true} the frame of a release.
    bool held, down, up;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Samples from inside Update because edges are gone once Tick returns, so a test reading
// afterwards would miss them.
class KeyProbe : public Component {
    KX_COMPONENT_INLINE(KeyProbe, Component) {}
    std::string key = "w";
    std::vector<Seen> keyFrames;
    std::vector<Seen> buttonFrames;
    void Update() override {
        Input& in = GetGame().Get<Input>();
        keyFrames.push_back({in.GetKey(key), in.GetKeyDown(key), in.GetKeyUp(key)});
        buttonFrames.push_back(
            {in.GetPointerButton(0), in.GetPointerButtonDown(0), in.GetPointerButtonUp(0)});
    }
};

struct InputFixture : ::testing::Test {
    std::unique_ptr<Game> g;
    KeyProbe* probe = nullptr;
    void SetUp() override {
        GameOptions o;
        o.dataDir = std::string(KX_SOURCE_DIR) + "/data";
        // The scene names KeyProbe by its string, so the type has to be registered before
        // LoadScene runs.
        o.modules.push_back([](TypeRegistry& r) { r.Register<KeyProbe>(); });
        g = std::make_unique<Game>(std::move(o));
        ASSERT_TRUE(
            LoadScene(*g, R"({"objects":[{"name":"p","components":[{"type":"KeyProbe"}]}]})"));
        // A borrowed pointer: the object belongs to the game's scene, so it is valid only while g
        // lives.
        probe = g->FindObject("p")->GetComponent<KeyProbe>();
        // The first frame's samples are thrown away, so entry 0 of each vector is the first Tick
        // of the test itself.
        g->Tick(kFrame);
        probe->keyFrames.clear();
        probe->buttonFrames.clear();
    }
    Input& In() { return g->Get<Input>(); }
};

TEST_F(InputFixture, KeyEdgesAreSeenForExactlyOneFrame) {
    ASSERT_TRUE(In().SetKey("w", true));
    g->Tick(kFrame);
    In().SetKey("w", true);  // still held: no second press
    g->Tick(kFrame);
    In().SetKey("w", false);
    g->Tick(kFrame);
    g->Tick(kFrame);
    const std::vector<Seen> expect = {
        {true, true, false}, {true, false, false}, {false, false, true}, {false, false, false}};
    EXPECT_EQ(probe->keyFrames, expect);
}

// The key is already up when Update runs, so held is false while both edges are true; a tap
// shorter than a frame is not lost.
TEST_F(InputFixture, ATapBetweenTwoFramesShowsBothEdges) {
    In().SetKey("w", true);
    In().SetKey("w", false);
    g->Tick(kFrame);
    g->Tick(kFrame);
    const std::vector<Seen> expect = {{false, true, true}, {false, false, false}};
    EXPECT_EQ(probe->keyFrames, expect);
}

TEST_F(InputFixture, PointerButtonEdgesAreSeenForExactlyOneFrame) {
    ASSERT_TRUE(In().SetPointerButton(0, true));
    g->Tick(kFrame);
    g->Tick(kFrame);
    In().SetPointerButton(0, false);
    g->Tick(kFrame);
    g->Tick(kFrame);
    const std::vector<Seen> expect = {
        {true, true, false}, {true, false, false}, {false, false, true}, {false, false, false}};
    EXPECT_EQ(probe->buttonFrames, expect);
    // The nearest values outside each end: valid buttons run from 0 to kPointerButtons - 1.
    for (int bad : {-1, Input::kPointerButtons}) {
        EXPECT_FALSE(In().SetPointerButton(bad, true));
        EXPECT_FALSE(In().GetPointerButton(bad));
    }
    EXPECT_TRUE(In().SetPointerPosition({320, 240}));
    EXPECT_EQ(In().PointerPosition(), (Vec2{320, 240}));
    // One bad coordinate refuses the whole position; the finite 0 for y is not stored either.
    EXPECT_FALSE(In().SetPointerPosition({NAN, 0}));
    EXPECT_EQ(In().PointerPosition(), (Vec2{320, 240}));
}

TEST_F(InputFixture, KeysAreIndependent) {
    In().SetKey("a", true);
    In().SetKey("space", true);
    g->Tick(kFrame);
    // No Tick follows, so the release must be readable at once, next to the state left over from
    // the last frame.
    In().SetKey("a", false);
    EXPECT_FALSE(In().GetKey("a"));
    EXPECT_TRUE(In().GetKeyUp("a"));
    EXPECT_TRUE(In().GetKey("space"));
    EXPECT_FALSE(In().GetKeyDown("space")) << "its press was seen in the frame that ended";
    EXPECT_FALSE(In().GetKey("d"));
}

TEST_F(InputFixture, UnknownKeyNamesAreRefusedAndReportedOnce) {
    for (const char* bad : {"W", "shift", "", "enter", "left shift"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Input::IsKnownKey(bad));
        EXPECT_FALSE(In().SetKey(bad, true));
        EXPECT_FALSE(In().GetKey(bad));
        EXPECT_FALSE(In().GetKeyDown(bad));
        // SetKey, GetKey and GetKeyDown have all met the bad name by now, yet together they may
        // log one line. Adding the bool counts the exact matches.
        size_t lines = 0;
        for (const auto& l : g->Logs().Lines())
            lines += l == "Input: unknown key '" + std::string(bad) + "'";
        EXPECT_EQ(lines, 1u);
    }
}

TEST(Input, KnowsTheDocumentedKeyNames) {
    const auto names = Input::KeyNames();
    const std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    for (const char* k :
         {"w",      "a",      "s",     "d",     "up",   "down", "left", "right",     "space",
          "escape", "return", "h",     "l",     "0",    "9",    "tab",  "backspace", "delete",
          "lshift", "rshift", "lctrl", "rctrl", "lalt", "ralt", "f1",   "f12"})
        EXPECT_TRUE(Input::IsKnownKey(k)) << k;
}

TEST_F(InputFixture, TouchesMoveThroughTheirPhases) {
    ASSERT_TRUE(In().SetTouch(7, {10, 20}, TouchPhase::Began));
    // A move before the first Tick keeps the phase Began but adds to the delta: 15 - 10 gives 5.
    ASSERT_TRUE(In().SetTouch(7, {15, 20}, TouchPhase::Moved));
    ASSERT_EQ(In().TouchCount(), 1);
    EXPECT_EQ(In().Touches()[0].phase, TouchPhase::Began) << "the first frame reads Began";
    EXPECT_EQ(In().Touches()[0].deltaPosition, (Vec2{5, 0}));
    g->Tick(kFrame);
    EXPECT_EQ(In().Touches()[0].phase, TouchPhase::Stationary);
    EXPECT_EQ(In().Touches()[0].deltaPosition, (Vec2{0, 0}));
    In().SetTouch(7, {15, 30}, TouchPhase::Moved);
    EXPECT_EQ(In().Touches()[0].phase, TouchPhase::Moved);
    EXPECT_EQ(In().Touches()[0].position, (Vec2{15, 30}));
    g->Tick(kFrame);
    // The ended touch stays listed until the next Tick is over; after that its finger id is
    // unknown, and only Began can bring it back.
    In().SetTouch(7, {15, 30}, TouchPhase::Ended);
    EXPECT_EQ(In().Touches()[0].phase, TouchPhase::Ended) << "an ended touch is seen once";
    g->Tick(kFrame);
    EXPECT_EQ(In().TouchCount(), 0);
    EXPECT_FALSE(In().SetTouch(7, {1, 1}, TouchPhase::Moved)) << "no such finger any more";
    EXPECT_FALSE(In().SetTouch(3, {1, 1}, TouchPhase::Ended));
    EXPECT_FALSE(In().SetTouch(3, {NAN, 1}, TouchPhase::Began));
}

TEST(Input, AccelerationRefusesNonFiniteValues) {
    auto g = MakeGame();
    Input& in = g->Get<Input>();
    EXPECT_TRUE(in.SetAcceleration({0.1f, -0.2f, -0.97f}));
    EXPECT_EQ(in.Acceleration(), (Vec3{0.1f, -0.2f, -0.97f}));
    EXPECT_FALSE(in.SetAcceleration({INFINITY, 0, 0}));
    EXPECT_EQ(in.Acceleration(), (Vec3{0.1f, -0.2f, -0.97f}));
}

TEST(Input, DrivingValuesClampAndAreHeldUntilChanged) {
    // The first two values clamp to -1..1 and the last two to 0..1, so {2, -3, 1.5, 7} becomes {1,
    // -1, 1, 1}. Infinities clamp like large numbers; NaN has no nearest bound, so it becomes 0
    // and is reported.
    struct Case {
        CarInput in, expect;
        bool reported;
    };
    const Case cases[] = {
        {{0.5f, -0.25f, 0.1f, 1}, {0.5f, -0.25f, 0.1f, 1}, false},
        {{2, -3, 1.5f, 7}, {1, -1, 1, 1}, false},
        {{-2, 3, -1, -0.5f}, {-1, 1, 0, 0}, false},
        {{-1, 1, 0, 0}, {-1, 1, 0, 0}, false},
        {{INFINITY, -INFINITY, 0, 0}, {1, -1, 0, 0}, false},
        {{NAN, 0.5f, NAN, 0}, {0, 0.5f, 0, 0}, true},
    };
    auto g = MakeGame();
    Input& in = g->Get<Input>();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in.throttle) + " " +
                     ::testing::PrintToString(c.in.steer));
        // The cases share one game, so a report from an earlier case must not count for this one.
        g->Logs().Clear();
        in.SetDriving(c.in);
        // Two frames pass after a single SetDriving: unlike key edges, driving values are not
        // reset by Tick.
        g->Tick(kFrame);
        g->Tick(kFrame);
        EXPECT_EQ(in.Driving(), c.expect);
        EXPECT_EQ(g->Logs().Contains("Input: a driving value is not a number; 0 used for it"),
                  c.reported);
    }
}

}  // namespace
}  // namespace kx::test
