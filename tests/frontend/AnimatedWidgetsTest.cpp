/*
 * Steps small scenes a frame at a time and checks what animated labels, sliding panels and a drag
 * handle show at chosen moments. A test typically builds its objects, sets the component's fields
 * and runs one frame, so that the component takes its starting state, and only then triggers the
 * change. The length of each later run comes from the component's speed or duration, to land just
 * before or just after an expected event. Counting and sliding are also tested as a chain, where
 * one panel waits for another and ends only when the counter inside it has finished.
 */
#include <cmath>

#include "FrontendTestSupport.h"
#include "core/audio/AudioSource.h"
#include "core/ui/Canvas.h"
#include "core/ui/PointerHandler.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Text.h"
#include "frontend/DraggableUIElement.h"
#include "frontend/KX_AnimateTextOnChange.h"
#include "frontend/KX_ButtonSlideAnimation.h"
#include "frontend/KX_CountAnimation.h"
#include "frontend/KX_TextPunch.h"

namespace kx::fetest {
namespace {

class AnimatedWidgets : public FrontendFixture {
protected:
    // Makes an object with a RectTransform, which the slides and the drag handle move through
    // anchoredPosition. With a null parent it stays where CreateObject put it.
    GameObject* Element(const std::string& name, GameObject* parent) {
        GameObject* o = G().CreateObject(name);
        if (parent) o->SetParent(parent, false);
        o->AddComponent<RectTransform>();
        return o;
    }
    GameObject* CanvasRoot() {
        GameObject* c = G().CreateObject("Canvas");
        c->AddComponent<Canvas>();
        return c;
    }
};

// Separators count only between digits of the whole part: "1,500" reads, while ",5", "5," and
// "1.5,0" do not. Outer spaces are dropped, one point is allowed, and trailing letters spoil the
// whole text.
TEST_F(AnimatedWidgets, LabelNumbersReadWithSignSeparatorsAndPoint) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        {"1500", 1500},
        {"1,500", 1500},
        {"-1,234,567", -1234567},
        {"+12.5", 12.5f},
        {" 80 ", 80},
        {"0.25", 0.25f},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {",5", std::nullopt},
        {"5,", std::nullopt},
        {"1.2.3", std::nullopt},
        {"-", std::nullopt},
        {"1.5,0", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<float> got = KX_CountAnimation::ParseNumber(c.text);
        // An ASSERT, so that the comparison below reads both optionals only when both hold a
        // value.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (got) {
            EXPECT_FLOAT_EQ(*got, *c.value) << c.text;
        }
    }
    // Shown numbers are rounded to the nearest whole and carry no separators, so a label that
    // started as "1,500" ends as "1500".
    EXPECT_EQ(KX_CountAnimation::Format(1499.6f), "1500");
    EXPECT_EQ(KX_CountAnimation::Format(-3.2f), "-3");
}

TEST_F(AnimatedWidgets, CounterCountsFromZeroToItsNumberInUnscaledTime) {
    GameObject* o = G().CreateObject("Score");
    Text* label = o->AddComponent<Text>();
    label->text = "1,500";
    auto* counter = o->AddComponent<KX_CountAnimation>();
    // Takes the number from the label, keeps it in originalValue and sets the label to "0". It has
    // to run before Count, which needs the stored number.
    counter->GetNumber();
    EXPECT_EQ(label->text, "0");
    EXPECT_FLOAT_EQ(counter->originalValue, 1500);
    Run(0.2f);
    EXPECT_EQ(label->text, "0") << "counting waits for Count";
    // Slow motion does not slow the count: 15000 a real second, 1500 in 0.1 s.
    G().Time().timeScale = 0.25f;
    counter->Count();
    // At 15000 a second a frame adds 250, so five frames show 1250 and the sixth reaches 1500.
    // Counted in scaled time, five frames at a quarter speed would only have reached about 312.
    Run(5 * kFrame);
    EXPECT_EQ(label->text, "1250");
    EXPECT_TRUE(counter->IsEnabled());
    Run(kFrame);
    EXPECT_EQ(label->text, "1500");
    // On reaching its number the counter raises the flag that others wait for and switches itself
    // off.
    EXPECT_TRUE(counter->endedAnimation);
    EXPECT_FALSE(counter->IsEnabled());
}

// There is nothing to count up to in either case: a negative number is shown as it is, and text
// that is no number becomes "0". One frame is enough to end both, so a slide waiting for the
// counter does not hang.
TEST_F(AnimatedWidgets, CounterBelowZeroOrOnATextEndsAtOnce) {
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : {Case{"-40", "-40"}, Case{"n/a", "0"}}) {
        GameObject* o = G().CreateObject("Score");
        Text* label = o->AddComponent<Text>();
        label->text = c.text;
        auto* counter = o->AddComponent<KX_CountAnimation>();
        counter->GetNumber();
        counter->Count();
        Run(kFrame);
        EXPECT_EQ(label->text, c.shown) << c.text;
        EXPECT_TRUE(counter->endedAnimation) << c.text;
    }
}

TEST_F(AnimatedWidgets, SlideArrivesFromEachSideAtItsSpeed) {
    using S = KX_ButtonSlideAnimation::SlideFrom;
    struct Case {
        S from;
        Vec2 start;
        float seconds;  // 5000 units a second
    };
    const Vec2 place{40, 30};
    const Case cases[] = {{S::Left, {-2000, 30}, 2040 / 5000.f},
                          {S::Right, {2000, 30}, 1960 / 5000.f},
                          {S::Top, {40, 500}, 470 / 5000.f},
                          {S::Buttom, {40, -500}, 530 / 5000.f}};
    GameObject* canvas = CanvasRoot();
    for (const Case& c : cases) {
        GameObject* o = Element("Panel", canvas);
        o->GetComponent<RectTransform>()->anchoredPosition = place;
        auto* slide = o->AddComponent<KX_ButtonSlideAnimation>();
        slide->slideFrom = c.from;
        // The first frame stores the panel's place as the target and moves it to its start
        // outside. Only the axis it slides along changes; the other keeps its value.
        Run(kFrame);
        EXPECT_EQ(o->GetComponent<RectTransform>()->anchoredPosition, c.start);
        slide->Animate();
        // Rounded down to whole frames, this stops one frame short. From the left, 2040 units take
        // 0.408 s, or 24.48 frames of a sixtieth: after 24 the panel has gone 2000 and still has
        // 40 to go, and the next frame brings it home.
        Run(std::floor(c.seconds / kFrame) * kFrame);
        EXPECT_NE(o->GetComponent<RectTransform>()->anchoredPosition, place);
        EXPECT_TRUE(slide->IsEnabled());
        Run(kFrame);
        // Compared exactly: the last step, longer than the way left, must land on the place and
        // not beyond it.
        EXPECT_EQ(o->GetComponent<RectTransform>()->anchoredPosition, place);
        EXPECT_TRUE(slide->endedAnimation);
        EXPECT_FALSE(slide->IsEnabled());
    }
}

TEST_F(AnimatedWidgets, SlideWaitsForTheOneBeforeThenItsCounterEndsIt) {
    // The sliding sound is looked for under the camera with this tag, so finding no AudioSource
    // there shows that the second slide has not begun.
    GameObject* camera = G().CreateObject("Main Camera");
    camera->SetTag("MainCamera");
    GameObject* canvas = CanvasRoot();
    GameObject* first = Element("First", canvas);
    auto* firstSlide = first->AddComponent<KX_ButtonSlideAnimation>();
    GameObject* second = Element("Second", canvas);
    auto* secondSlide = second->AddComponent<KX_ButtonSlideAnimation>();
    // Animate on the second slide only arms it; it stays at its start until the first slide has
    // ended.
    secondSlide->playWhenThisEnds = firstSlide;
    secondSlide->labelSlideAudioClip = "label_slide";
    // The counter sits on a child of the second panel. The slide starts it on arrival and does not
    // count as ended before it is done.
    GameObject* score = Element("Score", second);
    Text* label = score->AddComponent<Text>();
    label->text = "3000";
    auto* counter = score->AddComponent<KX_CountAnimation>();
    Run(kFrame);
    // Called before the slides start, so the label reads "0" all the way in.
    counter->GetNumber();
    firstSlide->Animate();
    secondSlide->Animate();
    // From -2000 to 0 takes 0.4 s, so after 0.3 s the first panel is still under way and the
    // second has not moved.
    Run(0.3f);
    EXPECT_EQ(second->GetComponent<RectTransform>()->anchoredPosition, (Vec2{-2000, 0}));
    EXPECT_EQ(camera->GetComponentInChildren<AudioSource>(), nullptr);
    Run(0.15f);  // the first has arrived; the second moves and sounds
    ASSERT_TRUE(firstSlide->endedAnimation);
    // Looked up again after each run, because the sound object may be removed in between and the
    // reference then gives null.
    AudioSource* sound = secondSlide->slidingAudioSource.Get();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->clip.name, "label_slide");
    EXPECT_TRUE(sound->IsPlaying());
    EXPECT_EQ(label->text, "0");
    // 0.85 s in all: the second panel arrives a little after 0.8 s, and its count to 3000 takes
    // 0.2 s more, so this moment falls inside the count.
    Run(0.4f);  // arrived: sound stopped, counting, the slide not ended until the count is
    EXPECT_EQ(second->GetComponent<RectTransform>()->anchoredPosition, (Vec2{0, 0}));
    // Stopped on arrival, or already removed after its clip's length.
    AudioSource* after = secondSlide->slidingAudioSource.Get();
    EXPECT_TRUE(after == nullptr || !after->IsPlaying());
    EXPECT_TRUE(counter->actNow);
    EXPECT_NE(label->text, "0");
    // Brings the total to 1.1 s, past the end of the count.
    Run(0.25f);
    EXPECT_EQ(label->text, "3000");
    EXPECT_TRUE(secondSlide->endedAnimation);
    EXPECT_FALSE(secondSlide->IsEnabled());
}

TEST_F(AnimatedWidgets, ASlideThatActsWhenEnabledStartsOverOnEveryShowing) {
    GameObject* o = Element("Panel", CanvasRoot());
    o->GetComponent<RectTransform>()->anchoredPosition = {5, 5};
    auto* slide = o->AddComponent<KX_ButtonSlideAnimation>();
    slide->slideFrom = KX_ButtonSlideAnimation::SlideFrom::Top;
    slide->actWhenEnabled = true;
    // The second pass shows that the stored place survives: if a new showing took the current
    // position as its target at the wrong moment, the panel would end somewhere else.
    for (int showing = 0; showing < 2; ++showing) {
        o->SetActive(false);
        o->SetActive(true);
        // No frame has run since SetActive, so enabling alone puts the panel at its start and it
        // is not seen at rest first.
        EXPECT_EQ(o->GetComponent<RectTransform>()->anchoredPosition, (Vec2{5, 500}));
        // The way from 500 to 5 takes about 0.1 s, half of this run.
        Run(0.2f);
        EXPECT_EQ(o->GetComponent<RectTransform>()->anchoredPosition, (Vec2{5, 5}));
        EXPECT_TRUE(slide->endedAnimation);
        EXPECT_TRUE(slide->IsEnabled()) << "stays on to act at the next showing";
    }
}

TEST_F(AnimatedWidgets, LabelTurnsRedOnlyWhenItsNumberFalls) {
    struct Case {
        const char* from;
        const char* to;
        bool red;
    };
    // The numbers are compared, not the texts: "999" is below "1,000" though it sorts after it.
    // Text that is no number acts like 0, so 5 to "oops" falls and "oops" to 5 rises. "7" to "7.0"
    // changes the text but not the value.
    const Case cases[] = {{"120", "80", true}, {"80", "120", false}, {"1,000", "999", true},
                          {"5", "oops", true}, {"oops", "5", false}, {"7", "7.0", false}};
    Run(1);  // past the first second, when only the rest colour follows the label
    for (const Case& c : cases) {
        GameObject* o = G().CreateObject("Score");
        Text* label = o->AddComponent<Text>();
        label->text = c.from;
        label->color = Color::White();
        auto* react = o->AddComponent<KX_AnimateTextOnChange>();
        react->changeColorToRedOnLowerValue = true;
        react->changeColorOnChange = true;  // the red rule wins
        react->color = Color{0, 0, 1, 1};
        // Gives the component a frame to remember the first text; the change below is measured
        // against it.
        Run(kFrame);
        label->text = c.to;
        Run(kFrame);
        // A rise leaves the label white, not blue: with the red rule on, the ordinary change
        // colour is not used at all.
        EXPECT_EQ(label->color, c.red ? (Color{1, 0, 0, 1}) : Color::White())
            << c.from << " -> " << c.to;
    }
}

TEST_F(AnimatedWidgets, LabelShakesWithinItsRangeThenRests) {
    Run(1);
    GameObject* o = G().CreateObject("Name");
    o->SetLocalPosition({100, 50, 0});
    Text* label = o->AddComponent<Text>();
    label->text = "A";
    auto* react = o->AddComponent<KX_AnimateTextOnChange>();
    react->changeColorOnChange = true;
    react->color = Color{0, 1, 0, 1};
    react->shake = true;
    // 0.2 s is about 12 frames, so the ten frames checked below all fall within the shake.
    react->damageTime = 0.2f;
    react->shakeRange = 20;
    Run(kFrame);
    label->text = "B";
    bool moved = false;
    for (int i = 0; i < 10; ++i) {
        Run(kFrame);
        const Vec3 p = o->LocalPosition();
        // One matching frame is enough, since a random offset may happen to be close to zero.
        moved = moved || p != Vec3{100, 50, 0};
        // A range of 20 is the full width, so each axis moves at most 10 either way; the extra
        // 0.001 is for float rounding.
        EXPECT_LE(std::fabs(p.x - 100), 10.001f);
        EXPECT_LE(std::fabs(p.y - 50), 10.001f);
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(label->color, (Color{0, 1, 0, 1}));
    Run(0.1f);
    // The object must return to the exact spot it had before, with no offset left over from the
    // last shake.
    EXPECT_EQ(o->LocalPosition(), (Vec3{100, 50, 0}));
    // A colour change alone shakes when asked to.
    react->shake = false;
    react->shakeOnColorChange = true;
    // The text stays the same here, so only the colour can start this shake.
    label->color = Color{0, 0, 0, 1};
    Run(2 * kFrame);
    EXPECT_NE(o->LocalPosition(), (Vec3{100, 50, 0}));
    Run(0.3f);
    EXPECT_EQ(o->LocalPosition(), (Vec3{100, 50, 0}));
}

TEST_F(AnimatedWidgets, LabelAnimationPlaysOnChangeThenTheColourFadesBackUnlessPermanent) {
    for (bool permanent : {false, true}) {
        SCOPED_TRACE(permanent);
        Run(1);
        GameObject* o = G().CreateObject("Score");
        Text* label = o->AddComponent<Text>();
        label->text = "10";
        label->color = Color::White();
        // Added before the reacting component, which looks for its animation when it is created.
        auto* punch = o->AddComponent<KX_TextPunch>();
        punch->duration = 0.3f;
        auto* react = o->AddComponent<KX_AnimateTextOnChange>();
        ASSERT_EQ(react->anim.Get(), punch);  // its own animation, found when created
        react->changeColorOnChange = true;
        react->color = Color{0, 0, 1, 1};
        react->permanent = permanent;
        Run(kFrame);
        label->text = "20";
        Run(kFrame);
        EXPECT_TRUE(punch->IsPlaying());
        EXPECT_EQ(label->color, (Color{0, 0, 1, 1}));
        // While the animation plays the colour holds; the label swells and settles.
        Run(0.15f);
        // About halfway through the 0.3 s, when the label is well above its normal size.
        EXPECT_GT(o->LocalScale().x, 1.1f);
        EXPECT_EQ(label->color, (Color{0, 0, 1, 1}));
        // Now past the 0.3 s: the animation is over and the scale is back at exactly one.
        Run(0.2f);
        EXPECT_FALSE(punch->IsPlaying());
        EXPECT_EQ(o->LocalScale(), Vec3::One());
        Run(1);
        // White and this blue both have full blue, so the red channel is what shows the fade, from
        // 0 back to 1. A permanent colour must not have moved at all.
        if (permanent)
            EXPECT_EQ(label->color, (Color{0, 0, 1, 1}));
        else
            EXPECT_LT(std::fabs(label->color.b - 1) + std::fabs(label->color.r - 1), 0.01f);
        G().Destroy(o);
    }
}

TEST_F(AnimatedWidgets, DragHandleStaysInsideItsFrameAtAnyScale) {
    for (const float scale : {1.f, 2.f}) {
        GameObject* canvasObject = CanvasRoot();
        // At 1920 x 1080 the canvas factor is 1; doubling both sides makes it 2.
        canvasObject->GetComponent<Canvas>()->SetScreenSize({1920 * scale, 1080 * scale});
        GameObject* frame = Element("Frame", canvasObject);
        auto* frameRect = frame->GetComponent<RectTransform>();
        frameRect->sizeDelta = {200, 100};
        frameRect->anchoredPosition = {300, -100};
        GameObject* handle = Element("Handle", frame);
        handle->GetComponent<RectTransform>()->sizeDelta = {10, 10};
        auto* drag = handle->AddComponent<DraggableUIElement>();
        drag->frameImage = frameRect;
        drag->Awake();  // the frame was set after it woke
        EXPECT_FLOAT_EQ(drag->_factorFromDef, scale);
        // Half the frame's 200 x 100 in screen units: 100, 50 at scale 1 and 200, 100 at scale 2.
        EXPECT_EQ(drag->_frameImageFixedRect, (Vec2{100 * scale, 50 * scale}));
        Vec2 seen{};
        int raised = 0;
        // Declared after the two locals its handler captures by reference, so it is destroyed
        // before them.
        ScopedConnection c = drag->OnDragging.Connect([&] {
            ++raised;
            seen = handle->GetComponent<RectTransform>()->anchoredPosition;
        });
        auto at = [&] { return handle->GetComponent<RectTransform>()->anchoredPosition; };
        // The pointer values are movements, added to the current position. Both scales expect the
        // same result, so the movement is not divided by the canvas factor.
        ASSERT_TRUE(DispatchPointerEvent(*handle, PointerEventKind::Drag, {30, 20}));
        EXPECT_EQ(at(), (Vec2{30, 20})) << scale;
        ASSERT_TRUE(DispatchPointerEvent(*handle, PointerEventKind::Drag, {500, 500}));
        EXPECT_EQ(seen, (Vec2{30, 20})) << "raised before the move";
        // The handle's middle stops at the frame's edge; its own size of 10 does not narrow the
        // range.
        EXPECT_EQ(at(), (Vec2{100, 50})) << scale;
        ASSERT_TRUE(DispatchPointerEvent(*handle, PointerEventKind::Drag, {-1000, -1000}));
        EXPECT_EQ(at(), (Vec2{-100, -50})) << scale;
        drag->moveX = false;
        // With moveX off the 60 is ignored and x keeps its -100, while y goes from -50 to -30.
        ASSERT_TRUE(DispatchPointerEvent(*handle, PointerEventKind::Drag, {60, 20}));
        EXPECT_EQ(at(), (Vec2{-100, -30})) << scale;
        // The event is raised once for each drag, also when the move is cut short at the edge or
        // one axis is locked.
        EXPECT_EQ(raised, 4);
        G().Destroy(canvasObject);
        Run(kFrame);
    }
}

}  // namespace
}  // namespace kx::fetest
