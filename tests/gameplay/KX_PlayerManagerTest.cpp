// Drift scoring of the player manager: the 25 km/h line, the wait of driftTime before points, the
// running coin sum, banking with half-to-even coins, the combo multiplier, the collision wipe
// (also with no crash clips at all) and the other players' name labels as plain text.
#include <gtest/gtest.h>

#include <cmath>

#include "core/audio/Audio.h"
#include "core/audio/AudioTypes.h"
#include "core/graphics/GraphicsTypes.h"
#include "core/network/NetworkTypes.h"
#include "core/runtime/SceneManager.h"
#include "core/scenephysics/PhysicsContacts.h"
#include "core/scenephysics/PhysicsTypes.h"
#include "core/ui/Text.h"
#include "core/ui/UiTypes.h"
#include "gameplay/GameplayTypes.h"
#include "gameplay/KX_PlayerManager.h"
#include "gameplay/NicknameText.h"
#include "missions/MissionTypes.h"
#include "tests/missions/DataDir.h"
#include "vehicle/VehicleTypes.h"

namespace kx::test {
namespace {

Modules AllModules() {
    return {RegisterPhysicsTypes, RegisterAudioTypes,    RegisterUiTypes,
            RegisterNetworkTypes, RegisterGraphicsTypes, RegisterVehicleTypes,
            RegisterMissionTypes, RegisterGameplayTypes};
}

constexpr float kDt = 1.0f / 60;

// A bare "Car" object with only the player manager added, in an empty scene. Scoring is driven by
// passing hand-made frames to ScoreDriftFrame, and the scoring tests never tick the game, so no
// other frame can change the sums between two calls. `banks` counts the chains paid out.
struct PlayerFixture : ::testing::Test {
    std::unique_ptr<Game> game = MakeDataGame(ShippedData(), AllModules());
    KX_PlayerManager* player = nullptr;
    int banks = 0;
    ScopedConnection heard;

    void SetUp() override {
        std::string err;
        ASSERT_TRUE(game->Scenes().LoadSceneFromJson(Json::parse(R"({"objects":[]})"), "t.json", 0,
                                                     "T", err))
            << err;
        GameObject* car = game->CreateObject("Car");
        player = car->AddComponent<KX_PlayerManager>();
        ASSERT_NE(player, nullptr);
        heard = KX_PlayerManager::OnDriftScoreAchieved(*game).Connect(
            [this](KX_PlayerManager*) { ++banks; });
    }
    // A sliding frame whose distance fits its speed: 60 km/h is 16.67 m/s, so a frame of 0.5 s
    // covers 8.33 m. The fields not set here keep the defaults of DriftFrame.
    static DriftFrame Drifting(float kmh = 60, float dt = kDt) {
        DriftFrame f;
        f.speedKmh = kmh;
        f.isDrifting = true;
        f.dt = dt;
        f.distance = kmh / 3.6f * dt;
        return f;
    }
    // The same speed as the default slide, so the missing slide is the only thing that can stop
    // the timer.
    static DriftFrame Straight(float dt = kDt) {
        DriftFrame f = Drifting(60, dt);
        f.isDrifting = false;
        return f;
    }
};

TEST_F(PlayerFixture, CreationAddsTheDriftAssisterSensorInFrontOfTheCar) {
    // Looked up without a tick: the sensor child exists as soon as AddComponent returns. It sits 3
    // ahead of the car and 0.5 above its origin.
    GameObject* assister = player->Owner().Find("Drift Assister");
    ASSERT_NE(assister, nullptr);
    EXPECT_EQ(game->Layers().Name(assister->Layer()), "KX_DriftAssister");
    EXPECT_FLOAT_EQ(assister->LocalPosition().z, 3);
    EXPECT_FLOAT_EQ(assister->LocalPosition().y, 0.5f);
}

TEST_F(PlayerFixture, OnlyASlideAt25KmhOrMoreRunsTheTimer) {
    struct Case {
        float kmh;
        bool drifting;
        bool canScore;
        float wantTimer;
    } cases[] = {
        {25.0f, true, true, 0.5f},   // exactly 25 counts
        {24.99f, true, true, 0.0f},  // just below decays (from 0: stays 0)
        {80.0f, false, true, 0.0f},  // fast but gripping
        {80.0f, true, false, 0.0f},  // a finished run no longer scores
    };
    for (const Case& c : cases) {
        // Set afresh for each row, since a frame that counts adds its whole 0.5 s and would carry
        // over into the next row.
        player->totalDriftTime = 0;
        player->canScore = c.canScore;
        DriftFrame f = Drifting(c.kmh, 0.5f);
        f.isDrifting = c.drifting;
        player->ScoreDriftFrame(f);
        EXPECT_FLOAT_EQ(player->totalDriftTime, c.wantTimer) << c.kmh << " km/h";
    }
}

TEST_F(PlayerFixture, PointsStartWhenTheTimerReachesDriftTimeAndCoinsAddTheRunningTotal) {
    // Three seconds of 0.5 s frames: no points until the frame on which the timer reaches 3.
    for (int i = 0; i < 5; ++i) player->ScoreDriftFrame(Drifting(60, 0.5f));
    // Five frames bring the timer to 2.5 s, below the driftTime of 3 s.
    EXPECT_FLOAT_EQ(player->currentDriftPoints, 0);
    DriftFrame f = Drifting(60, 0.5f);
    f.driftPointsMP = 100;
    player->ScoreDriftFrame(f);  // timer 3.0: 0.5 s x 100 x 1
    // The coins take a thousandth of the points reached, here 50 / 1000 = 0.05.
    EXPECT_FLOAT_EQ(player->currentDriftPoints, 50);
    EXPECT_FLOAT_EQ(player->currentDriftCoins, 0.05f);
    player->ScoreDriftFrame(f);  // points 100; coins += the running total / 1000
    EXPECT_FLOAT_EQ(player->currentDriftPoints, 100);
    // 0.05 from the frame before plus 100 / 1000 = 0.15. The whole running total is added on each
    // frame, so a long chain earns coins faster than its points alone would suggest.
    EXPECT_FLOAT_EQ(player->currentDriftCoins, 0.15f);
    // All seven frames count, at 8.33 m each about 58.3 m, including the five that gave no points.
    EXPECT_NEAR(player->totalDriftDistance, 7 * 60 / 3.6f * 0.5f, 1e-3);
    // The timer keeps at most 1.5 s of credit beyond driftTime.
    for (int i = 0; i < 10; ++i) player->ScoreDriftFrame(f);
    // The timer was at 3.5 s, and ten more frames would take it to 8.5 s without the cap.
    EXPECT_FLOAT_EQ(player->totalDriftTime, 4.5f);
    // The slide was never broken, so nothing has been paid out however high the points went.
    EXPECT_EQ(banks, 0);
}

TEST_F(PlayerFixture, BankingRoundsTheChainsCoinsHalfToEven) {
    struct Case {
        // 2.5 and 3.5 are the telling rows: rounding halves up would give 3 and 4, while
        // half-to-even gives 2 and 4.
        float coins;
        float wantAdded;
    } cases[] = {{2.5f, 2}, {3.5f, 4}, {0.4f, 0}, {7.6f, 8}};
    for (const Case& c : cases) {
        // Starts at 10 rather than 0 to show that the rounded coins are added to the earlier total
        // and do not replace it.
        player->totalDriftCoins = 10;
        player->currentDriftPoints = 123;
        player->currentDriftCoins = c.coins;
        // A straight frame takes its own length off the timer: 3.0 - 1/60 = 2.98 s, so the chain
        // is banked on that very frame.
        player->totalDriftTime = 3.0f;  // one straight frame takes it below driftTime
        const int before = banks;
        EXPECT_TRUE(player->ScoreDriftFrame(Straight()));
        EXPECT_FLOAT_EQ(player->totalDriftCoins, 10 + c.wantAdded) << c.coins;
        EXPECT_FLOAT_EQ(player->currentDriftCoins, 0);
        EXPECT_FLOAT_EQ(player->currentDriftPoints, 0);
        EXPECT_EQ(banks, before + 1);
    }
}

TEST_F(PlayerFixture, AChainSurvivesABreakWhileTheTimerStaysAtDriftTime) {
    // Starts at the timer's cap, 1.5 s above driftTime; that surplus is the longest break a chain
    // can survive.
    player->totalDriftTime = 4.5f;
    player->currentDriftPoints = 500;
    EXPECT_FALSE(player->ScoreDriftFrame(Straight(1.0f)));  // 3.5: still in grace
    EXPECT_FLOAT_EQ(player->currentDriftPoints, 500);
    EXPECT_TRUE(player->ScoreDriftFrame(Straight(1.0f)));  // 2.5: banked
    // Banking moves the chain's points to the total as they are; only the coins are rounded.
    EXPECT_FLOAT_EQ(player->totalDriftPoints, 500);
    EXPECT_EQ(player->currentMP, 1) << "banking resets the multiplier in the same step";
}

TEST_F(PlayerFixture, TheMultiplierStepsAtItsThresholdsAndHoldsBetweenThem) {
    // The multiplier changes at 1000, 3000, 5000, 10000 and 20000 points, to 2, 3, 4, 5 and 10.
    // Each row gives the value held before, because between thresholds the step leaves it alone:
    // 2500 points with 2 stays at 2.
    struct Case {
        float points;
        int mpBefore;
        int want;
    } cases[] = {{999, 1, 1},  {1000, 1, 2},  {2500, 2, 2},  {3000, 2, 3},   {4999, 3, 3},
                 {5000, 3, 4}, {10000, 4, 5}, {15000, 5, 5}, {20000, 5, 10}, {35000, 10, 10}};
    for (const Case& c : cases) {
        // Well above driftTime, so the chain is running and the multiplier step is reached.
        player->totalDriftTime = 4.5f;
        player->currentMP = c.mpBefore;
        player->currentDriftPoints = c.points;
        DriftFrame f = Drifting(60, 0);  // no time passes: only the multiplier step runs
        player->ScoreDriftFrame(f);
        EXPECT_EQ(player->currentMP, c.want) << c.points;
    }
}

// One contact whose normal lies along the relative velocity, so the full speed goes into the
// surface. Layer 0 is the default, which the wipe does not ignore.
Collision SideHit(float speed, int otherLayer = 0) {
    Collision c;
    c.relativeVelocity = {speed, 0, 0};
    c.otherLayer = otherLayer;
    c.contacts.push_back(ContactPoint{});
    c.contacts.back().normal = {1, 0, 0};
    return c;
}

TEST_F(PlayerFixture, AHardSideHitWipesTheChainButKeepsItsCoins) {
    struct Case {
        const char* what;
        // The roof hit is four times the minimum speed, but its normal points up; the ignored
        // layer row is just as fast and sideways. Speed alone is therefore not enough for a wipe.
        Collision hit;
        bool wiped;
    } cases[] = {
        {"exactly minimumCollision (5)", SideHit(5), true},
        {"just below", SideHit(4.99f), false},
        {"a roof hit",
         [] {
             Collision c = SideHit(20);
             c.contacts[0].normal = {0, 1, 0};
             c.relativeVelocity = {0, 20, 0};
             return c;
         }(),
         false},
        {"an ignored layer (Ground)", SideHit(20, 10), false},
    };
    for (const Case& c : cases) {
        // Restored for each row because a wipe zeroes the points and the timer. Five points also
        // keep the chain under the limit for a crash sound.
        player->currentDriftPoints = 5;
        player->totalDriftTime = 4;
        player->currentDriftCoins = 1.25f;
        player->WipeDriftOnCollision(c.hit);
        // A wipe must clear both the points and the timer: with the timer left at 4 s, the next
        // slide would score at once without the three second wait.
        EXPECT_EQ(player->currentDriftPoints == 0 && player->totalDriftTime == 0, c.wiped)
            << c.what;
        EXPECT_FLOAT_EQ(player->currentDriftCoins, 1.25f) << c.what;
    }
    EXPECT_EQ(game->Get<AudioSystem>().StartCount("crash_1") +
                  game->Get<AudioSystem>().StartCount("crash_2") +
                  game->Get<AudioSystem>().StartCount("crash_3"),
              0)
        << "a chain of 10 points or less is wiped silently";
}

TEST_F(PlayerFixture, AWipeOfAChainWorthMoreThanTenPointsPlaysOneCrashClip) {
    // The first whole number above the limit of 10.
    player->currentDriftPoints = 11;
    player->WipeDriftOnCollision(SideHit(30));
    game->Tick(kDt);
    // The pattern accepts whichever crash clip was picked, so the test does not depend on the
    // choice.
    EXPECT_TRUE(game->Get<AudioSystem>().WasPlayed("crash_*"));
    EXPECT_NE(player->Owner().Find("Crashed SFX"), nullptr);
    EXPECT_FLOAT_EQ(player->currentDriftPoints, 0);
}

TEST(PlayerManagerCrashClips, WithNoCrashClipsTheWipeHappensSilently) {
    for (const char* clips : {"[]", "null"}) {
        // Each case has its own data directory and so its own settings, which is why this test
        // builds its game without the fixture.
        ScratchData data(clips);
        std::string settings =
            R"({"crashedAudioClips": )" + std::string(clips) + R"(, "ignoreLayers": ["Ground"]})";
        // The second case leaves the key out altogether, so an absent clip list is tested next to
        // an empty one.
        if (std::string(clips) == "null") settings = R"({"ignoreLayers": ["Ground"]})";
        data.WriteAsset("Settings", settings);
        auto g = MakeDataGame(data.Dir(), AllModules());
        std::string err;
        ASSERT_TRUE(
            g->Scenes().LoadSceneFromJson(Json::parse(R"({"objects":[]})"), "t.json", 0, "T", err));
        auto* p = g->CreateObject("Car")->AddComponent<KX_PlayerManager>();
        p->currentDriftPoints = 500;
        p->totalDriftTime = 4;
        p->WipeDriftOnCollision(SideHit(30));
        // A sound would have a frame to start in before the checks that nothing was played.
        g->Tick(kDt);
        EXPECT_FLOAT_EQ(p->currentDriftPoints, 0) << clips;
        EXPECT_FLOAT_EQ(p->totalDriftTime, 0) << clips;
        EXPECT_FALSE(g->Get<AudioSystem>().WasPlayed("*")) << clips;
        EXPECT_EQ(p->Owner().Find("Crashed SFX"), nullptr) << clips;
    }
}

TEST(NicknameText, IsShownAsPlainTextOnOneLineAndCapped) {
    // Names are cut to 20 characters, counted as characters and not as bytes: the 19 letter
    // Turkish name stays whole although it takes more than 20 bytes in UTF-8. In the tag row
    // "<color=red>" is 11 and "Boss" 4, which leaves 5 for "</col".
    struct Case {
        std::string stored, shown;
    } cases[] = {
        {"Ayse", "Ayse"},
        {"<color=red>Boss</color>", "<color=red>Boss</col"},  // tags kept as typed, then capped
        {"two\nlines\tand", "two lines and"},
        {"ÇağrıŞükrüÖzgürİpek", "ÇağrıŞükrüÖzgürİpek"},  // 19 characters, multibyte
        {"aaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaa"},
        {std::string("bad\xC3"), "bad"},  // a cut UTF-8 tail is dropped
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ShownNickname(c.stored), c.shown) << c.stored;
}

TEST_F(PlayerFixture, ANameLabelNeverInterpretsTags) {
    GameObject* labelObject = game->CreateObject("Name");
    auto* label = labelObject->AddComponent<Text>();
    ASSERT_NE(label, nullptr);
    // ChangeNicknameText writes to this label, so it has to be set before the call.
    player->playerName = label;
    const std::string stored = "<b>King</b>";
    player->ChangeNicknameText(stored);
    // With rich text off the label shows the tags as typed characters. The name has 11 characters,
    // so the length cap plays no part here.
    EXPECT_FALSE(label->richText);
    EXPECT_EQ(label->PlainText(), "<b>King</b>");
    EXPECT_EQ(stored, "<b>King</b>");
}

}  // namespace
}  // namespace kx::test
