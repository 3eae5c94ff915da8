/*
 * Checks four small widgets by calling them as the game would and reading the labels, panels and
 * positions they leave behind. The message line and the popups are timed: the tests stop shortly
 * before and shortly after the deadline, and overlap two messages to show that an older timer does
 * not cut a newer one short. The tooltip is pure geometry and needs no ticks, while the cycling
 * button depends on its setup being done before it is activated.
 */
#include "FrontendTestSupport.h"
#include "core/ui/Button.h"
#include "core/ui/Text.h"
#include "frontend/KX_InfoDisplayer.h"
#include "frontend/KX_UIInformer.h"
#include "frontend/KX_UIShowInfoOnMouseEnter.h"
#include "frontend/UIChangeTextOnClickButton.h"

namespace kx::fetest {
namespace {

using Widgets = FrontendFixture;

TEST_F(Widgets, EveryMessageShowsForItsFullTwoSeconds) {
    KX_UIInformer* informer = KX_UIInformer::Instance(G());
    ASSERT_NE(informer, nullptr);
    Text* label = informer->infoText.Get();
    informer->Info("first");
    Run(1.5f);
    informer->Info("second");
    // The timer of "first" would run out at 2.0 s, which falls inside this stretch from 1.5 s to
    // 3.4 s. The label still reads "second" at its end, so the old timer did not clear it; the
    // next 0.15 s pass the proper end at 3.5 s.
    Run(1.9f);
    EXPECT_EQ(label->text, "second");
    Run(0.15f);
    EXPECT_EQ(label->text, "");
}

TEST_F(Widgets, PopupsShowTheirKindForThreeSeconds) {
    GameObject* root = G().CreateObject("Popups");
    auto* popups = root->AddComponent<KX_InfoDisplayer>();
    GameObject* panels[3];
    Text* labels[3];
    for (int i = 0; i < 3; ++i) {
        panels[i] = G().CreateObject("panel" + std::to_string(i));
        // New objects start active, so the panels are hidden by hand; otherwise the check for a
        // single open panel would fail on the first popup.
        panels[i]->SetActive(false);
        labels[i] = G().CreateObject("label" + std::to_string(i))->AddComponent<Text>();
    }
    popups->notEnoughMoney = panels[0];
    popups->reward = panels[1];
    popups->info = panels[2];
    popups->notEnoughMoneyDescText = labels[0];
    popups->rewardDescText = labels[1];
    popups->infoDescText = labels[2];
    using T = KX_InfoDisplayer::InfoType;
    // The kinds 0, 1 and 2 stand for not enough money, reward and info, matching the order of the
    // panels array. 2.9 s is just inside the three seconds, and 0.15 s more is just past them.
    for (int kind = 0; kind < 3; ++kind) {
        popups->ShowInfo("title", "about " + std::to_string(kind), T(kind));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(panels[i]->ActiveSelf(), i == kind) << kind;
        EXPECT_EQ(labels[kind]->text, "about " + std::to_string(kind));
        Run(2.9f);
        EXPECT_TRUE(panels[kind]->ActiveSelf()) << kind;
        Run(0.15f);
        EXPECT_FALSE(panels[kind]->ActiveSelf()) << kind;
    }
    // A second popup within the first's three seconds keeps its own full time.
    popups->ShowInfo("", "a", T::Info);
    Run(2);
    popups->ShowInfo("", "b", T::Rewarded);
    // "a" was due to close at 3 s and "b" opened at 2 s, so at 4.5 s the first deadline has passed
    // while "b" has half a second left.
    Run(2.5f);
    EXPECT_TRUE(panels[1]->ActiveSelf());
    // An undefined kind does nothing, and closes nothing.
    popups->ShowInfo("", "x", T(7));
    // This brings "b" to 3.1 s. It closes on time, so the undefined kind did not restart its timer
    // either.
    Run(0.6f);
    EXPECT_FALSE(panels[1]->ActiveSelf());
    popups->ShowInfo("", "c", T::Info);
    popups->ShowInfo("", "x", T(-1));
    EXPECT_TRUE(panels[2]->ActiveSelf());
    EXPECT_EQ(labels[2]->text, "c");
}

TEST_F(Widgets, TooltipSwitchesSideOnlyOffTheScreensWidth) {
    struct Case {
        float minX, maxX, width;
        bool left;
    };
    // The side changes when the whole width of the tip is off the screen. With a width of 1920, a
    // tip from 1919 to 2100 still has its left edge inside and stays, while one from 1921
    // switches. At the other edge, a tip ending at 0 stays and one ending at -1 switches.
    const Case cases[] = {
        {100, 300, 1920, false},   {1500, 1700, 1920, false},  // beyond the height, inside width
        {1919, 2100, 1920, false}, {1921, 2100, 1920, true},  {-300, -1, 1920, true},
        {-300, 0, 1920, false},    {800, 900, 720, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KX_UIShowInfoOnMouseEnter::GoesLeft(c.minX, c.maxX, c.width), c.left)
            << c.minX << ".." << c.maxX << " on " << c.width;
    GameObject* o = G().CreateObject("Tip");
    auto* tip = o->AddComponent<KX_UIShowInfoOnMouseEnter>();
    // The offset is 135 across and 50 down: 500 + 135 = 635 and 400 - 50 = 350. On the left side
    // the horizontal part is mirrored, 500 - 135 = 365.
    EXPECT_EQ(tip->Placement({500, 400}, false), (Vec3{635, 350, 0}));
    EXPECT_EQ(tip->Placement({500, 400}, true), (Vec3{365, 350, 0}));
}

TEST_F(Widgets, CyclingButtonShowsTheFirstLabelThenTheLocalisedNext) {
    GameObject* o = G().CreateObject("Filter");
    // Kept inactive while it is put together, so that the component starts with its label, its
    // texts and the listener below in place. The first event is raised on starting, and a listener
    // connected after activation could miss it.
    o->SetActive(false);
    auto* button = o->AddComponent<Button>();
    GameObject* label = G().CreateObject("Label");
    label->SetParent(o, false);
    Text* text = label->AddComponent<Text>();
    auto* cycle = o->AddComponent<UIChangeTextOnClickButton>();
    cycle->texts = {"All", "Free", "Race", "Nonsense"};
    int raised = 0;
    ScopedConnection c = cycle->OnClickedButtonEvent.Connect([&] { ++raised; });
    o->SetActive(true);
    Run(kFrame);
    EXPECT_EQ(text->text, "All");
    EXPECT_EQ(raised, 1);
    // "Nonsense" has no phrase, so the third press gives an empty label but still counts as a
    // step; the fourth press wraps around to "All".
    const char* expected[] = {"Free", "Race", "", "All"};
    for (int i = 0; i < 4; ++i) {
        button->Press();
        EXPECT_EQ(text->text, expected[i]) << i;
        EXPECT_EQ(cycle->TypeIndex(), (i + 1) % 4);
    }
    // One event on starting and one for each of the four presses.
    EXPECT_EQ(raised, 5);
}

}  // namespace
}  // namespace kx::fetest
