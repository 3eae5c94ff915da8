// The coin and diamond rules: read-modify-write of one key, the settings' start balances for a
// fresh profile, negative balances after an over-consume, sums clamped to the int range, and
// one change event per call, whether called from code or by name.
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "core/runtime/Operations.h"
#include "gameplay/GameplayTypes.h"
#include "gameplay/KX_API.h"
#include "gameplay/ProfileKeys.h"
#include "tests/missions/DataDir.h"

namespace kx::test {
namespace {

// The four calls that change a balance. Keeping them as values lets one table drive both the
// direct call in Apply and the call by name through OpName.
enum class Op { AddCurrency, ConsumeCurrency, AddDiamond, ConsumeDiamond };

// The text becomes the second half of "KX_API.AddCurrency" and the like, so it has to match the
// registered operation name exactly.
const char* OpName(Op op) {
    switch (op) {
        case Op::AddCurrency:
            return "AddCurrency";
        case Op::ConsumeCurrency:
            return "ConsumeCurrency";
        case Op::AddDiamond:
            return "AddDiamond";
        case Op::ConsumeDiamond:
            return "ConsumeDiamond";
    }
    // Not reached for the four listed values; it gives the function a result for a value outside
    // the enum.
    return "";
}

// The direct counterpart of the call by name. Both have to lead to the same method for an Op, or
// the two runs of a case would test different things.
void Apply(Game& g, Op op, int amount) {
    switch (op) {
        case Op::AddCurrency:
            return KX_API::AddCurrency(g, amount);
        case Op::ConsumeCurrency:
            return KX_API::ConsumeCurrency(g, amount);
        case Op::AddDiamond:
            return KX_API::AddDiamond(g, amount);
        case Op::ConsumeDiamond:
            return KX_API::ConsumeDiamond(g, amount);
    }
}

using Opt = std::optional<int>;
// Absent is not the same as 0: a missing balance key makes a read fall back to the settings, while
// a stored 0 is an empty purse.
constexpr Opt kAbsent = std::nullopt;

// Stored before the call (absent: the key is not there) and expected after it.
struct BalanceCase {
    // One call with the profile before and after it. Consuming 100 on a fresh profile reads the
    // start balance, stores 500 - 100 = 400, and counts 0 + 100 = 100 as spent. The diamond key
    // was never touched, so it has to stay absent.
    const char* what;
    Opt currency, diamond, spent;
    Op op;
    // May be negative, which turns an add into a deduction and the reverse. Consuming INT_MIN from
    // 0 gives 2147483648, one above the limit, so the balance stops at INT_MAX, while the spent
    // count 0 + INT_MIN still fits. The sums therefore need a type wider than int, because
    // negating INT_MIN as an int would overflow.
    int amount;
    Opt wantCurrency, wantDiamond, wantSpent;
};

// The scratch settings start a profile at 500 coins and 3 diamonds.
const BalanceCase kBalanceCases[] = {
    {"adding 0 on a fresh profile stores the start balance", kAbsent, kAbsent, kAbsent,
     Op::AddCurrency, 0, 500, kAbsent, kAbsent},
    {"adding starts from the settings' start balance", kAbsent, kAbsent, kAbsent, Op::AddCurrency,
     250, 750, kAbsent, kAbsent},
    {"adding a negative amount may go below zero", 10, kAbsent, kAbsent, Op::AddCurrency, -30, -20,
     kAbsent, kAbsent},
    {"consuming on a fresh profile counts the coins spent", kAbsent, kAbsent, kAbsent,
     Op::ConsumeCurrency, 100, 400, kAbsent, 100},
    {"consuming adds to the coins already spent", 1000, kAbsent, 50, Op::ConsumeCurrency, 100, 900,
     kAbsent, 150},
    {"an over-consume leaves a negative balance", 100, kAbsent, kAbsent, Op::ConsumeCurrency, 350,
     -250, kAbsent, 350},
    {"adding diamonds starts from the start diamonds", kAbsent, kAbsent, kAbsent, Op::AddDiamond, 7,
     kAbsent, 10, kAbsent},
    {"consuming diamonds leaves coins and coins spent alone", kAbsent, kAbsent, 40,
     Op::ConsumeDiamond, 1, kAbsent, 2, 40},
    {"an over-consume of diamonds leaves a negative balance", kAbsent, kAbsent, kAbsent,
     Op::ConsumeDiamond, 5, kAbsent, -2, kAbsent},
    {"a sum that reaches the int limit exactly is kept", INT_MAX - 100, kAbsent, kAbsent,
     Op::AddCurrency, 100, INT_MAX, kAbsent, kAbsent},
    {"a sum beyond the int limit stays at the limit", INT_MAX - 10, kAbsent, kAbsent,
     Op::AddCurrency, 100, INT_MAX, kAbsent, kAbsent},
    {"the largest add to the largest balance stays at the limit", INT_MAX, kAbsent, kAbsent,
     Op::AddCurrency, INT_MAX, INT_MAX, kAbsent, kAbsent},
    {"an over-consume beyond the int minimum stays at the minimum", INT_MIN + 10, kAbsent, 0,
     Op::ConsumeCurrency, 100, INT_MIN, kAbsent, 100},
    {"coins spent beyond the int limit stay at the limit", kAbsent, kAbsent, INT_MAX - 1,
     Op::ConsumeCurrency, 5, 495, kAbsent, INT_MAX},
    {"a negative consume of the int minimum clamps both keys", 0, kAbsent, 0, Op::ConsumeCurrency,
     INT_MIN, INT_MAX, kAbsent, INT_MIN},
    {"diamonds beyond the int limit stay at the limit", kAbsent, INT_MAX, kAbsent, Op::AddDiamond,
     1, kAbsent, INT_MAX, kAbsent},
    {"diamonds below the int minimum stay at the minimum", kAbsent, INT_MIN, kAbsent,
     Op::ConsumeDiamond, 1, kAbsent, INT_MIN, kAbsent},
};

// Gives each test its own data folder with small start balances that differ from the class
// defaults of 10000 and 0, so a result built on the wrong source stands out.
class BalanceRules : public ::testing::Test {
protected:
    void SetUp() override {
        data.WriteAsset("Settings", R"({"startCurrency": 500, "startDiamonds": 3})");
    }
    // Can be called repeatedly in one test; the games share the settings file, but the tests rely
    // on each one starting with a profile that has no balance keys.
    std::unique_ptr<Game> NewGame() const {
        return MakeDataGame(data.Dir(), {RegisterGameplayTypes});
    }

    // Belongs to the fixture and so outlives the games that a test body holds as locals; their
    // data folder is there until they are gone.
    ScratchData data;
};

void Store(PrefsStore& p, const PrefKey<int>& key, Opt v) {
    // An absent value writes nothing at all. Storing 0 in its place would hide the start balance
    // from the settings.
    if (v) p.Set(key, *v);
}

void ExpectKey(const PrefsStore& p, const PrefKey<int>& key, Opt want, const std::string& how) {
    if (want) {
        EXPECT_EQ(p.Find(key), want) << key.name << " " << how;
    } else {
        // Asks for the key itself, because reading a balance would give the start value and could
        // not show whether something was stored.
        EXPECT_FALSE(p.HasKey(key)) << key.name << " should be absent " << how;
    }
}

TEST_F(BalanceRules, EachCaseFromCodeAndByNameStoresItsResultAndRaisesOnce) {
    for (const BalanceCase& c : kBalanceCases) {
        // Both ways of calling start from a new game, since the first call has already changed the
        // balances and the spent count.
        for (bool byName : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byName ? " (by name)" : " (from code)"));
            auto g = NewGame();
            PrefsStore& p = g->Prefs();
            Store(p, keys::Currency, c.currency);
            Store(p, keys::Diamond, c.diamond);
            Store(p, keys::SpentCoin, c.spent);
            int raised = 0;
            // Declared after the game and the counter it uses, so it is disconnected before either
            // of them goes away.
            ScopedConnection heard = KX_API::OnPlayerCoinsChanged(*g).Connect([&] {
                ++raised;
                // Listeners see the stored result, not the balance before it.
                if (c.op == Op::AddCurrency || c.op == Op::ConsumeCurrency) {
                    // Each coin case in the table has a wanted currency, so the fallback value is
                    // not used; it just turns the optional into an int.
                    EXPECT_EQ(KX_API::GetCurrency(*g), c.wantCurrency.value_or(INT_MIN));
                }
            });
            if (byName) {
                std::string err;
                // The amount travels as text and is parsed back to an int, so the rows with
                // INT_MAX and INT_MIN also test parsing at both ends of the range.
                ASSERT_TRUE(CallAction(*g, std::string("KX_API.") + OpName(c.op),
                                       {{std::to_string(c.amount)}}, nullptr, err))
                    << err;
            } else {
                Apply(*g, c.op, c.amount);
            }
            // Consuming coins writes two keys, the balance and the spent count, but still raises
            // the event once. Diamond calls raise the same event as coin calls.
            EXPECT_EQ(raised, 1);
            ExpectKey(p, keys::Currency, c.wantCurrency, "");
            ExpectKey(p, keys::Diamond, c.wantDiamond, "");
            ExpectKey(p, keys::SpentCoin, c.wantSpent, "");
        }
    }
}

TEST_F(BalanceRules, AFreshProfileReadsTheStartBalancesWithoutStoringThem) {
    auto g = NewGame();
    EXPECT_EQ(KX_API::GetCurrency(*g), 500);
    EXPECT_EQ(KX_API::GetDiamond(*g), 3);
    // Reading has to leave the profile alone: a stored start balance would pin the player to
    // today's settings even if they change later.
    EXPECT_FALSE(g->Prefs().HasKey(keys::Currency));
    EXPECT_FALSE(g->Prefs().HasKey(keys::Diamond));
    // The key is written past KX_API, so a balance that KX_API had kept from the first read would
    // still say 500.
    g->Prefs().Set(keys::Currency, 42);
    EXPECT_EQ(KX_API::GetCurrency(*g), 42) << "every read goes to the profile";
}

TEST_F(BalanceRules, TwoConsumesOfOneHundredAddTwoHundredSpent) {
    auto g = NewGame();
    int raised = 0;
    ScopedConnection heard = KX_API::OnPlayerCoinsChanged(*g).Connect([&] { ++raised; });
    KX_API::ConsumeCurrency(*g, 100);
    KX_API::ConsumeCurrency(*g, 100);
    KX_API::ConsumeDiamond(*g, 1);
    // The diamond call does not count as coins spent: 100 + 100 = 200, with 500 - 200 = 300 coins
    // left. It does raise the event, which makes three.
    EXPECT_EQ(g->Prefs().Get(keys::SpentCoin), 200);
    EXPECT_EQ(KX_API::GetCurrency(*g), 300);
    EXPECT_EQ(raised, 3);
}

TEST_F(BalanceRules, ACallWithABadAmountChangesNothingAndRaisesNothing) {
    auto g = NewGame();
    int raised = 0;
    ScopedConnection heard = KX_API::OnPlayerCoinsChanged(*g).Connect([&] { ++raised; });
    // The first two lie one step outside the int range on either side. They are refused at the
    // argument, unlike large sums, which are clamped once two valid ints have been added.
    for (const char* amount : {"2147483648", "-2147483649", "lots", "1.5", ""}) {
        std::string err;
        EXPECT_FALSE(CallAction(*g, "KX_API.AddCurrency", {{amount}}, nullptr, err)) << amount;
        EXPECT_NE(err.find("KX_API.AddCurrency: argument 1: expected an integer"),
                  std::string::npos)
            << err;
    }
    std::string err;
    // A missing argument is refused as well, not taken as 0.
    EXPECT_FALSE(CallAction(*g, "KX_API.ConsumeCurrency", {}, nullptr, err));
    EXPECT_EQ(raised, 0);
    // Even adding 0 would have stored the start balance, so an absent key shows that the refused
    // calls never got as far as the profile.
    EXPECT_FALSE(g->Prefs().HasKey(keys::Currency));
    EXPECT_FALSE(g->Prefs().HasKey(keys::SpentCoin));
}

TEST(BalanceDefaults, AFreshSettingsAssetStartsAtTenThousandCoinsAndNoDiamonds) {
    ScratchData data;
    // An empty object is a valid settings file: each field it leaves out keeps the default of the
    // class.
    data.WriteAsset("Settings", "{}");
    auto g = MakeDataGame(data.Dir(), {RegisterGameplayTypes});
    EXPECT_EQ(KX_API::GetCurrency(*g), 10000);
    EXPECT_EQ(KX_API::GetDiamond(*g), 0);
    // Adding 0 writes the default balance into the profile, as it does for a start balance given
    // by the file.
    KX_API::AddCurrency(*g, 0);
    EXPECT_EQ(g->Prefs().Find(keys::Currency), 10000);
}

TEST(BalanceDefaults, WithoutASettingsAssetTheLoadIsReportedOnceAndAFreshAssetsValuesApply) {
    ScratchData data;  // no Settings.json
    auto g = MakeDataGame(data.Dir(), {RegisterGameplayTypes});
    EXPECT_EQ(KX_API::GetCurrency(*g), 10000);
    // Both reads need the settings, so this second one would log the failed load again if the
    // failure were not remembered.
    EXPECT_EQ(KX_API::GetDiamond(*g), 0);
    size_t reports = 0;
    // Each line that mentions the file adds 1, whatever its wording, so a differently phrased
    // second report would be counted too.
    for (const auto& l : g->Logs().Lines()) reports += l.find("Settings.json") != std::string::npos;
    EXPECT_EQ(reports, 1u);
}

TEST(BalanceEvent, IsHeldPerGameAndEndsWithItsObjectListener) {
    auto a = MakeDataGame(ShippedData(), {RegisterGameplayTypes});
    auto b = MakeDataGame(ShippedData(), {RegisterGameplayTypes});
    int heardA = 0, heardB = 0;
    ScopedConnection ca = KX_API::OnPlayerCoinsChanged(*a).Connect([&] { ++heardA; });
    ScopedConnection cb = KX_API::OnPlayerCoinsChanged(*b).Connect([&] { ++heardB; });
    KX_API::AddCurrency(*a, 5);
    EXPECT_EQ(heardA, 1);
    EXPECT_EQ(heardB, 0) << "another game's balance changed";
    // The other game's profile is separate as well, not just its event.
    EXPECT_EQ(b->Prefs().HasKey(keys::Currency), false);

    GameObject* menu = a->CreateObject("menu");
    int heardMenu = 0;
    // The returned connection is dropped on purpose of its owner argument: the listener lives as
    // long as the menu object does, not as long as a ScopedConnection.
    KX_API::OnPlayerCoinsChanged(*a).Connect(menu, [&] { ++heardMenu; });
    KX_API::ConsumeDiamond(*a, 1);
    a->Destroy(menu);
    // The tick lets the destruction take full effect before the next change is raised.
    a->Tick(0.02f);
    KX_API::ConsumeDiamond(*a, 1);
    EXPECT_EQ(heardMenu, 1);
    // One add and two diamond calls. The listener without an owner object heard all three, the
    // menu's just the one made while it existed.
    EXPECT_EQ(heardA, 3);
}

// --- ownership lists --------------------------------------------------------------------------

TEST(Unlocked, VehiclesAreTheOwnershipKeysThatExistInRosterOrder) {
    ScratchData data;
    data.WriteAsset("PlayerCars", R"({"playerCars": [
        {"car": "Player Cars/Super", "diamond": 50},
        {"car": "Player Cars/Hatch"},
        {"car": "Player Cars/Coupe", "price": 8000}]})");
    auto g = MakeDataGame(data.Dir(), {RegisterGameplayTypes});
    EXPECT_TRUE(KX_API::GetUnlockedVehicles(*g).empty());
    // The keys are stored in the opposite order to the roster, so the result can come out as
    // Super, Coupe only if the roster is walked rather than the profile.
    g->Prefs().Set<int>("CoupeOwned", keys::kOwned);
    g->Prefs().Set<int>("SuperOwned", keys::kOwned);
    g->Prefs().Set<int>("PickupOwned", keys::kOwned);  // not in this roster
    // Hatch is free, but only an existing key counts.
    EXPECT_EQ(KX_API::GetUnlockedVehicles(*g),
              (std::vector<std::string>{"SuperOwned", "CoupeOwned"}));
}

// The keys are stored out of order and mixed with near misses. Colour 10 and -1 lie just outside 0
// to 9 and wheel 50 is just past 49. "OwnedWheel01" is a different key from "OwnedWheel1", so keys
// are compared as whole text, not by the number in them.
TEST(Unlocked, PaintsAndWheelsTestExactlyTheirFixedKeysInAscendingOrder) {
    auto g = MakeDataGame(ShippedData(), {RegisterGameplayTypes});
    for (const char* k :
         {"OwnedColor9", "OwnedColor10", "OwnedColor0", "OwnedColor3", "OwnedColor-1",
          "OwnedWheel49", "OwnedWheel50", "OwnedWheel1", "OwnedWheel01"})
        g->Prefs().Set<int>(k, keys::kOwned);
    EXPECT_EQ(KX_API::GetUnlockedPaints(*g),
              (std::vector<std::string>{"OwnedColor0", "OwnedColor3", "OwnedColor9"}));
    EXPECT_EQ(KX_API::GetUnlockedWheels(*g),
              (std::vector<std::string>{"OwnedWheel1", "OwnedWheel49"}));

    // By name, the list comes back as the operation's result.
    Json result;
    std::string err;
    ASSERT_TRUE(CallAction(*g, "KX_API.GetUnlockedWheels", {}, nullptr, err, &result)) << err;
    // The result is a JSON list of the same key names in the same order as the direct call gives.
    EXPECT_EQ(result, Json::parse(R"(["OwnedWheel1", "OwnedWheel49"])"));
}

TEST(Description, KX_APIIsAClassWideTypeWithItsOperationsAndEvent) {
    auto g = MakeDataGame(ShippedData(), {RegisterGameplayTypes});
    const TypeInfo* t = g->Types().Find("KX_API");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->isComponent);
    EXPECT_FALSE(t->createAsset) << "KX_API is not a data asset";
    for (const char* op :
         {"GetCurrency", "GetDiamond", "AddCurrency", "ConsumeCurrency", "AddDiamond",
          "ConsumeDiamond", "GetUnlockedVehicles", "GetUnlockedPaints", "GetUnlockedWheels"}) {
        // The operations are static, so a call by name needs no object of this type; that is how
        // the tests above reach them with just a game.
        const OperationInfo* o = t->FindOperation(op);
        ASSERT_NE(o, nullptr) << op;
        EXPECT_TRUE(o->isStatic) << op;
    }
    // The declared parameter type is what a call by name checks its text against, hence the
    // "expected an integer" refusals.
    EXPECT_EQ(t->FindOperation("AddCurrency")->params.at(0).type, "int");
    EXPECT_EQ(t->FindOperation("GetCurrency")->resultType, "int");
    EXPECT_NE(t->FindEvent("OnPlayerCoinsChanged"), nullptr);
}

}  // namespace
}  // namespace kx::test
