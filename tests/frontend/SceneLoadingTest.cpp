/*
 * Drives the loading panel through PersistentCarrier::NotifyAndLoadScene, or directly through
 * CheckSceneLoad, and checks that the panel opens at once and closes again whatever becomes of the
 * load. The outcomes covered are a load that works, an index outside the build table, a broken
 * scene file and a refusal by the network room. Two further tests cover what outlives a scene
 * change and the language toggle. Since showing, waiting and fading are spread over frames, the
 * checks made before a tick and those made after Run test different things.
 */
#include "FrontendTestSupport.h"
#include "core/locale/Localization.h"
#include "core/network/LoopbackHub.h"
#include "core/network/NetworkService.h"
#include "core/tween/Tween.h"
#include "core/ui/Image.h"
#include "frontend/LanguageToggle.h"
#include "frontend/LoadingPanelHandler.h"
#include "frontend/PersistentCarrier.h"

namespace kx::fetest {
namespace {

using SceneLoading = FrontendFixture;

TEST_F(SceneLoading, OfflineLoadShowsThePanelAndClosesItSoonAfterTheSceneIsIn) {
    PersistentCarrier* carrier = PersistentCarrier::Instance(G());
    ASSERT_NE(carrier, nullptr);
    LoadingPanelHandler* panel = Find<LoadingPanelHandler>();
    carrier->NotifyAndLoadScene(2, false);
    EXPECT_EQ(PersistentCarrier::OnNotifySceneLoad(G()).Count(), 1u);
    EXPECT_TRUE(panel->IsShowing());
    EXPECT_TRUE(panel->loadingImage->Owner().ActiveSelf());
    // No tick has run since the call, so this is the value the call itself sets, before the fill
    // animation moves it.
    EXPECT_FLOAT_EQ(panel->loadingText->fillAmount, 0.815f);
    int frames = 0;
    // The limit of 60 frames turns a load that never arrives into a failed assertion below instead
    // of an endless loop.
    while (G().Scenes().ActiveSceneIndex() != 2 && frames < 60) {
        G().Tick(kFrame);
        ++frames;
    }
    ASSERT_EQ(G().Scenes().ActiveSceneIndex(), 2);
    // 0.25 s of fill and 0.25 s of fade, plus the frame the wait notices the scene in.
    Run(0.55f);
    EXPECT_FALSE(panel->IsShowing());
    EXPECT_FALSE(panel->loadingImage->Owner().ActiveSelf());
    EXPECT_FALSE(panel->loadingText->Owner().ActiveSelf());
    EXPECT_EQ(panel->PendingWaits(), 0);
}

TEST_F(SceneLoading, ASecondCheckStopsTheFirstAnimationsAndCloseEndsEveryWait) {
    LoadingPanelHandler* panel = Find<LoadingPanelHandler>();
    TweenManager& tweens = G().Get<TweenManager>();
    // Tween counts are compared with this baseline, so tweens that already run elsewhere in the
    // menu do not disturb them.
    const size_t before = tweens.ActiveCount();
    // Scenes 1 and 2 are not loaded: both waits stay pending.
    panel->CheckSceneLoad(1);
    Run(0.5f);
    panel->CheckSceneLoad(2);
    // Four tweens belong to one check. If the animations of the first check were still alive next
    // to those of the second, the count would be above before + 4.
    EXPECT_EQ(tweens.ActiveCount(), before + 4);
    Run(0.5f);
    // Waits behave differently from animations: the second check does not replace the first one's
    // wait, so both are still pending.
    EXPECT_EQ(panel->PendingWaits(), 2);
    panel->Close();
    // Close drops the waits within the call, while the panel itself needs the following 0.6 s to
    // fade out and give its tweens back.
    EXPECT_EQ(panel->PendingWaits(), 0);
    Run(0.6f);
    EXPECT_FALSE(panel->IsShowing());
    EXPECT_EQ(tweens.ActiveCount(), before);
    // A later load of one of those scenes does not close anything again.
    panel->CheckSceneLoad(0);
    // Scene 0 is already loaded, yet the panel shows within the call; closing is left to later
    // frames. It also shows that a panel ended by Close can be opened again.
    EXPECT_TRUE(panel->IsShowing());
}

TEST_F(SceneLoading, AnIndexOutsideTheBuildTableClosesThePanelAtOnce) {
    LoadingPanelHandler* panel = Find<LoadingPanelHandler>();
    // The build table has indices 0 to 2, so -1 and 3 are the nearest values outside it on either
    // side and 17 lies well beyond.
    for (int index : {-1, 3, 17}) {
        PersistentCarrier::Instance(G())->NotifyAndLoadScene(index, false);
        // Nothing will ever load for such an index, so a wait left here would hold the panel open;
        // the time below is just for the fade.
        EXPECT_EQ(panel->PendingWaits(), 0) << index;
        Run(0.6f);
        EXPECT_FALSE(panel->IsShowing()) << index;
        EXPECT_EQ(G().Scenes().ActiveSceneIndex(), 0) << index;
    }
}

TEST_F(SceneLoading, ThePictureStartsFromItsRecordedPoseEveryTime) {
    LoadingPanelHandler* panel = Find<LoadingPanelHandler>();
    GameObject& picture = panel->loadingImage->Owner();
    for (int round = 0; round < 3; ++round) {
        // The pose is read before the panel opens, so round 0 sees the menu file's values and
        // rounds 1 and 2 see what the previous showing left behind. An animation that did not put
        // the picture back would drift further with each round.
        EXPECT_EQ(picture.LocalPosition(), (Vec3{10, 20, 0})) << round;
        EXPECT_EQ(picture.LocalScale(), Vec3::One()) << round;
        panel->CheckSceneLoad(0);  // loaded already: closes after the first frame
        Run(2);
        EXPECT_FALSE(panel->IsShowing()) << round;
    }
}

TEST_F(SceneLoading, ReloadingTheMenuKeepsOneOfEachSurvivingObject) {
    PersistentCarrier* first = PersistentCarrier::Instance(G());
    // Loading scene 0 again reads a menu file that holds a second carrier and a second panel. The
    // newcomers have to give way: the pointer comparison below shows that the first carrier
    // stayed, not merely that one is left.
    first->NotifyAndLoadScene(0, false);
    Run(1);
    EXPECT_EQ(PersistentCarrier::Instance(G()), first);
    EXPECT_EQ(G().FindObjectsOfType<PersistentCarrier>().size(), 1u);
    EXPECT_EQ(G().FindObjectsOfType<LoadingPanelHandler>().size(), 1u);
    // Play has no objects of its own, so a carrier found afterwards can only be the one that was
    // carried over.
    first->NotifyAndLoadScene(1, false);
    Run(1);
    EXPECT_EQ(G().Scenes().ActiveSceneIndex(), 1);
    EXPECT_EQ(PersistentCarrier::Instance(G()), first);
}

/// The carrier's reports in the log.
std::vector<std::string> CarrierReports(Game& game) {
    std::vector<std::string> out;
    // With a start position of 0, rfind can match only at the beginning, so a line that mentions
    // the carrier further in is not counted. The lines are copied, which keeps the result
    // independent of later logging.
    for (const std::string& line : game.Logs().Lines())
        if (line.rfind("PersistentCarrier: ", 0) == 0) out.push_back(line);
    return out;
}

TEST_F(SceneLoading, ASceneThatFailsToLoadIsReportedOnceAndThePanelCloses) {
    // The file is replaced after Boot and still takes effect, because the scene is read when it is
    // loaded. Index 2 stays in the build table, so this goes past the range check and fails on the
    // unknown component type.
    std::ofstream(dir_ / "scenes" / "Play2.json") << R"({"objects":[{"name":"x","components":[
        {"type":"NoSuchComponent"}]}]})";
    LoadingPanelHandler* panel = Find<LoadingPanelHandler>();
    PersistentCarrier::Instance(G())->NotifyAndLoadScene(2, false);
    EXPECT_TRUE(panel->IsShowing());
    Run(1);
    // Sixty frames have passed, so a report repeated on each frame of waiting would show up as a
    // larger count.
    EXPECT_EQ(CarrierReports(G()).size(), 1u);
    EXPECT_EQ(G().Scenes().ActiveSceneIndex(), 0);
    // Nothing is coming: the panel does not cover the menu for good.
    EXPECT_FALSE(panel->IsShowing());
    EXPECT_EQ(panel->PendingWaits(), 0);
    EXPECT_NE(PersistentCarrier::Instance(G()), nullptr);
}

TEST_F(SceneLoading, ALoadTheRoomRefusesIsReportedAndThePanelCloses) {
    // This instance joins a room another made, so it is no master client: the room refuses.
    auto hub = std::make_shared<LoopbackHub>();
    GameOptions o;
    o.dataDir = dir_.string();
    o.instanceName = "host";
    o.modules = {RegisterAudioTypes, RegisterUiTypes, RegisterNetworkTypes, RegisterGraphicsTypes,
                 RegisterFrontendTypes};
    // A second complete Game over the same data folder plays the room's owner; the fixture's game
    // is the guest. The two share nothing but the hub and the files.
    Game host(std::move(o));
    ASSERT_TRUE(host.Boot());
    NetworkService& hostNet = host.Get<NetworkService>();
    NetworkService& net = G().Get<NetworkService>();
    hostNet.UseBinding(LoopbackBinding(hub));
    net.UseBinding(LoopbackBinding(hub));
    // Replaces Run here, because Run ticks the fixture's game alone and the host has to advance in
    // step with it. The hub moves first in each round, then both games tick by the same amount of
    // time.
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            hub->Advance(kFrame);
            host.Tick(kFrame);
            G().Tick(kFrame);
        }
    };
    ASSERT_TRUE(hostNet.Connect({"kxdrive", "1", "host"}).Ok());
    ASSERT_TRUE(net.Connect({"kxdrive", "1", "guest"}).Ok());
    // Connecting, creating and joining each get a few frames to complete before the next request
    // builds on them.
    frames(3);
    ASSERT_TRUE(hostNet.CreateRoom("R").Ok());
    frames(3);
    ASSERT_TRUE(net.JoinRoom("R").Ok());
    frames(3);
    ASSERT_TRUE(net.InRoom());
    ASSERT_FALSE(net.IsMasterClient());

    LoadingPanelHandler* panel = Find<LoadingPanelHandler>();
    PersistentCarrier::Instance(G())->NotifyAndLoadScene(1, true);
    // No frame has run since the call, so the refusal is reported within it. The report names the
    // scene, Play, rather than the index 1 that was asked for.
    EXPECT_EQ(CarrierReports(G()),
              std::vector<std::string>{"PersistentCarrier: the room could not load Play: network "
                                       "scene load: only the master client loads scenes"});
    // 40 frames are about 0.67 s, enough for the 0.25 s fill and the 0.25 s fade.
    frames(40);
    EXPECT_FALSE(panel->IsShowing());
    EXPECT_EQ(panel->PendingWaits(), 0);
    EXPECT_EQ(G().Scenes().ActiveSceneIndex(), 0);
    // The host has stayed in its menu as well, so the refused request did not reach the other side
    // of the room.
    EXPECT_EQ(host.Scenes().ActiveSceneIndex(), 0);
}

TEST_F(SceneLoading, ChangeLanguageTakesOnlyAnotherOfTheGamesLanguages) {
    GameObject* holder = G().CreateObject("Toggle");
    GameObject* en = G().CreateObject("englishOn");
    GameObject* tr = G().CreateObject("turkishOn");
    auto* toggle = holder->AddComponent<LanguageToggle>();
    // The markers are filled in before the first tick, so the toggle has them when it starts.
    toggle->markers = {{"English", en->AddComponent<Image>()},
                       {"Turkish", tr->AddComponent<Image>()}};
    Run(kFrame);
    LocalizationService& locale = G().Get<LocalizationService>();
    struct Case {
        const char* ask;
        const char* current;
        bool englishShown;
    };
    // The rows run in order on one toggle, and the language carries over from row to row. After
    // Turkish is chosen, the unknown name, the empty name and the lower-case "english" each leave
    // it in place, which shows that the match is exact and case-sensitive. The last row proves the
    // toggle still works after those refusals.
    const Case cases[] = {{"English", "English", true},  {"Turkish", "Turkish", false},
                          {"Turkish", "Turkish", false}, {"Klingon", "Turkish", false},
                          {"", "Turkish", false},        {"english", "Turkish", false},
                          {"English", "English", true}};
    for (const Case& c : cases) {
        toggle->ChangeLanguage(c.ask);
        EXPECT_EQ(locale.CurrentLanguage(), c.current) << c.ask;
        // Exactly one of the two markers is active after each row, and it is the marker's
        // GameObject that is switched, not just its Image.
        EXPECT_EQ(en->ActiveSelf(), c.englishShown) << c.ask;
        EXPECT_EQ(tr->ActiveSelf(), !c.englishShown) << c.ask;
    }
}

}  // namespace
}  // namespace kx::fetest
