// The settings and roster assets: the shipped files load and say what the game needs, and a
// broken file is refused with its file and JSON path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/audio/AudioTypes.h"
#include "core/graphics/GraphicsTypes.h"
#include "core/locale/Localization.h"
#include "core/network/NetworkTypes.h"
#include "core/network/NetworkView.h"
#include "core/runtime/SceneManager.h"
#include "core/scenephysics/PhysicsTypes.h"
#include "core/ui/Text.h"
#include "core/ui/UiTypes.h"
#include "gameplay/GameplayTypes.h"
#include "gameplay/KX_PlayerCars.h"
#include "gameplay/KX_PlayerManager.h"
#include "gameplay/KX_Settings.h"
#include "gameplay/PlayerData.h"
#include "tests/missions/DataDir.h"
#include "vehicle/CarController.h"
#include "vehicle/VehicleTypes.h"

namespace kx::test {
namespace {

TEST(ShippedSettings, LoadOnceWithTheirClipsAndIgnoredLayers) {
    auto g = MakeDataGame(ShippedData(), {RegisterGameplayTypes});
    KX_Settings* s = KX_Settings::Instance(*g);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KX_Settings::Instance(*g), s) << "loaded once and kept";
    // Amounts and list sizes are checked by lower bounds, so the shipped balance can be tuned
    // without touching this test.
    EXPECT_GT(s->startCurrency, 0);
    EXPECT_GT(s->driftTime, 0);
    EXPECT_FALSE(s->crashedAudioClips.empty());
    EXPECT_GE(s->gameplaySoundtrack.size(), 2u);
    EXPECT_FALSE(s->mainMenuSoundtrack.Empty());
    // The layer numbers are looked up by name in the shipped layer table. Find's result is
    // dereferenced directly, so both names have to exist there.
    const int ground = *g->Layers().Find("Ground");
    const int playerCar = *g->Layers().Find("PlayerCar");
    EXPECT_TRUE(s->ignoreLayers.Contains(ground));
    EXPECT_FALSE(s->ignoreLayers.Contains(playerCar));
    // A mask has bits 0 to 31. Shifting a 32-bit value by 32 is undefined in C++, so Contains has
    // to answer for 32 without doing that.
    EXPECT_FALSE(s->ignoreLayers.Contains(32));
}

TEST(ShippedRoster, HoldsEveryPlayerCarOnceWithFreeCoinAndDiamondCars) {
    auto g = MakeDataGame(ShippedData(), {RegisterGameplayTypes});
    const KX_PlayerCars* roster = KX_PlayerCars::Instance(*g);
    ASSERT_NE(roster, nullptr);
    // The set is filled from the file names without their extension. A directory iterator gives no
    // particular order, and a set makes the comparison independent of it.
    std::set<std::string> prefabs;
    for (const auto& f :
         std::filesystem::directory_iterator(ShippedData() + "/prefabs/Player Cars"))
        if (f.path().extension() == ".json") prefabs.insert(f.path().stem().string());
    std::set<std::string> inRoster;
    int free = 0, coins = 0, diamonds = 0;
    for (const SelectablePlayerCars& e : roster->playerCars) {
        inRoster.insert(e.car.CarName());
        // The bools add up as 0 or 1. The three counts are kept separately, so nothing here
        // demands that a car falls into exactly one group.
        free += e.IsFree();
        coins += e.IsSoldForCoins();
        diamonds += e.IsSoldForDiamonds();
        if (e.IsSoldForDiamonds()) {
            EXPECT_GT(e.diamond, 0) << e.car.name;
        }
        if (e.IsSoldForCoins()) {
            EXPECT_GT(e.price, 0) << e.car.name;
        }
    }
    EXPECT_EQ(inRoster, prefabs) << "the roster is the cars that exist, each once";
    // The set comparison alone would miss a duplicate: four entries with three different names
    // give the same set as three files. Comparing the list's length as well closes that gap.
    EXPECT_EQ(roster->playerCars.size(), prefabs.size());
    EXPECT_GE(free, 1);
    EXPECT_GE(coins, 2);
    EXPECT_GE(diamonds, 1);
    EXPECT_TRUE(roster->playerCars.at(0).IsFree()) << "the default selection (index 0) is owned";
}

// The roster's cars are the game's variants of the vehicle package's bare cars: the same car
// (the roster and its checks follow the variant to its base) with the network identity, the
// player manager and a hidden name label above the roof, wired to the manager.
TEST(ShippedRoster, EveryCarCarriesItsNetworkIdentityPlayerManagerAndNameLabel) {
    // Spawning a car creates its components, so the modules of all the packages a car draws on are
    // registered, unlike the tests that merely read assets.
    auto g = MakeDataGame(ShippedData(), {RegisterPhysicsTypes, RegisterAudioTypes, RegisterUiTypes,
                                          RegisterNetworkTypes, RegisterGraphicsTypes,
                                          RegisterVehicleTypes, RegisterGameplayTypes});
    std::string err;
    // An empty scene is loaded first, so the cars are spawned into a scene that holds nothing
    // else.
    ASSERT_TRUE(
        g->Scenes().LoadSceneFromJson(Json::parse(R"({"objects":[]})"), "t.json", 1, "T", err))
        << err;
    const KX_PlayerCars* roster = KX_PlayerCars::Instance(*g);
    ASSERT_NE(roster, nullptr);
    for (const SelectablePlayerCars& e : roster->playerCars) {
        SCOPED_TRACE(e.car.name);
        GameObject* car = g->Instantiate(e.car.name, {}, Quat::Identity(), nullptr, &err);
        ASSERT_NE(car, nullptr) << err;
        // The spawned object carries the bare car name, without the "Player Cars/" folder and
        // without a suffix for being a copy.
        EXPECT_EQ(car->Name(), e.car.CarName());
        EXPECT_NE(car->GetComponent<CarController>(), nullptr);
        EXPECT_NE(car->GetComponent<NetworkView>(), nullptr);
        auto* player = car->GetComponent<KX_PlayerManager>();
        ASSERT_NE(player, nullptr);
        GameObject* holder = player->playerNameCanvas.Get();
        ASSERT_NE(holder, nullptr);
        // The label hangs directly under the car's root, so its local height is measured from the
        // car itself.
        EXPECT_EQ(holder->Parent(), car);
        EXPECT_GT(holder->LocalPosition().y, 1.0f) << "above the roof";
        EXPECT_FALSE(holder->ActiveInHierarchy()) << "hidden until a remote owner is known";
        ASSERT_NE(player->playerName.Get(), nullptr);
        // With rich text off, tags that a player types into a name are shown as plain characters.
        EXPECT_FALSE(player->playerName.Get()->richText);
        // The bare car the vehicle package spawns stays free of the game's types.
        GameObject* bare =
            g->Instantiate("Vehicles/" + e.car.CarName(), {}, Quat::Identity(), nullptr, &err);
        // The base is found under the same car name in the Vehicles folder, so a car renamed in
        // one folder alone fails here.
        ASSERT_NE(bare, nullptr) << err;
        EXPECT_EQ(bare->GetComponent<KX_PlayerManager>(), nullptr);
        EXPECT_EQ(bare->GetComponent<NetworkView>(), nullptr);
        // Both are removed before the next round, so the cars of the roster do not pile up in the
        // scene.
        g->Destroy(car);
        g->Destroy(bare);
    }
}

TEST(ShippedPlayerData, LoadsEmpty) {
    auto g = MakeDataGame(ShippedData(), {RegisterGameplayTypes});
    const PlayerData* p = g->LoadAsset<PlayerData>("PlayerData");
    // A null here would mean that the shipped asset is missing or was refused; the empty name
    // below is the loaded value.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->playerName, "");
}

TEST(ShippedPhrases, EveryLanguageNamesTheDefaultPlayer) {
    auto g = MakeDataGame(ShippedData(), {RegisterGameplayTypes});
    auto& loc = g->Get<LocalizationService>();
    // Without this lower bound, a language list that came back empty would let the loop pass
    // without checking anything.
    ASSERT_GE(loc.Languages().size(), 2u);
    for (const std::string& lang : loc.Languages()) {
        // The phrase lookups below answer for the current language, so it has to be switched
        // before they are made.
        ASSERT_TRUE(loc.SetCurrentLanguage(lang));
        EXPECT_TRUE(loc.HasPhrase("Player (Text)")) << lang;
        // A phrase can be listed for a language and still have no text, so the text is checked as
        // well as the key.
        EXPECT_FALSE(loc.GetText("Player (Text)").empty()) << lang;
    }
}

// One asset file that must be refused. The path in the error counts list entries from 0, so
// /playerCars/1/car is the car of the second entry.
struct BrokenAsset {
    const char* what;
    const char* asset;  // "Settings" or "PlayerCars"
    const char* json;
    // May be just the beginning of the message, since the test searches for it as a part of the
    // report. The case of a car given as the number 3 uses this and leaves out how the found value
    // is described.
    const char* error;  // what the report says after the file's path
};

// Each row has one mistake, so the expected path is unambiguous; where an entry before it is good,
// as with Hatch ahead of the misspelt Hatchh, the row also shows that the index is right. The
// price 3000000000 is valid JSON but above the int limit of 2147483647, and it is refused rather
// than wrapped or cut down. A duplicate is reported at its second appearance.
const BrokenAsset kBroken[] = {
    {"a misspelt car", "PlayerCars", R"({"playerCars": [{"car": "Player Cars/Hatch"},
        {"car": "Player Cars/Hatchh", "price": 100}]})",
     "PlayerCars.json: /playerCars/1/car: unknown prefab 'Player Cars/Hatchh'"},
    {"a prefab that is not a car", "PlayerCars", R"({"playerCars": [{"car": "Wheels/Sport"}]})",
     "PlayerCars.json: /playerCars/0/car: expected a car template name (\"Player Cars/NAME\"), "
     "found \"Wheels/Sport\""},
    {"a car given as a number", "PlayerCars", R"({"playerCars": [{"car": 3}]})",
     "PlayerCars.json: /playerCars/0/car: expected a car template name"},
    {"an entry without a car", "PlayerCars", R"({"playerCars": [{"price": 100}]})",
     "PlayerCars.json: /playerCars/0/car: a roster entry needs a car"},
    {"a car twice", "PlayerCars",
     R"({"playerCars": [{"car": "Player Cars/Coupe"}, {"car": "Player Cars/Coupe"}]})",
     "PlayerCars.json: /playerCars/1/car: 'Player Cars/Coupe' is in the roster twice"},
    {"a price beyond an int", "PlayerCars",
     R"({"playerCars": [{"car": "Player Cars/Coupe", "price": 3000000000}]})",
     "PlayerCars.json: /playerCars/0/price: expected an integer in -2147483648..2147483647"},
    {"a misspelt entry field", "PlayerCars",
     R"({"playerCars": [{"car": "Player Cars/Coupe", "prize": 10}]})",
     "PlayerCars.json: /playerCars/0/prize: unknown field of SelectablePlayerCars"},
    {"a roster that is not a list", "PlayerCars", R"({"playerCars": {}})",
     "PlayerCars.json: /playerCars: expected a list"},
    {"a misspelt settings field", "Settings", R"({"startCurency": 10})",
     "Settings.json: /startCurency: unknown field of KX_Settings"},
    {"a start balance as text", "Settings", R"({"startCurrency": "lots"})",
     "Settings.json: /startCurrency: expected an integer"},
    {"an unknown crash clip", "Settings", R"({"crashedAudioClips": ["crash_1", "crash_9"]})",
     "Settings.json: /crashedAudioClips/1: unknown clip 'crash_9'"},
    {"an unknown menu track", "Settings", R"({"mainMenuSoundtrack": "music_none"})",
     "Settings.json: /mainMenuSoundtrack: unknown clip 'music_none'"},
    {"an unknown ignored layer", "Settings", R"({"ignoreLayers": ["Ground", "Grass"]})",
     "Settings.json: /ignoreLayers/1: unknown layer 'Grass'"},
    {"a negative layer mask", "Settings", R"({"ignoreLayers": -1})",
     "Settings.json: /ignoreLayers: expected a list of layer names or a 32-bit mask, found -1"},
    {"a zero drift time", "Settings", R"({"driftTime": 0})",
     "Settings.json: /driftTime: expected 0.01..1000000, found 0"},
    {"a file that is not an object", "Settings", R"([1, 2])",
     "Settings.json: /: expected an object of fields"},
};

TEST(BrokenAssets, AreRefusedWithTheFileAndJsonPath) {
    for (const BrokenAsset& c : kBroken) {
        SCOPED_TRACE(c.what);
        // Each row gets its own folder and its own Game. An asset is loaded once per Game and then
        // kept, so a shared Game could answer from an earlier row.
        ScratchData data;
        data.WriteAsset(c.asset, c.json);
        auto g = MakeDataGame(data.Dir(), {RegisterGameplayTypes});
        std::string err;
        const bool roster = std::string(c.asset) == "PlayerCars";
        // The two loads return unrelated pointer types, and a conditional expression needs one
        // common type, hence the casts to void*. Nothing but null is tested afterwards.
        void* loaded = roster ? static_cast<void*>(g->LoadAsset<KX_PlayerCars>(c.asset, &err))
                              : static_cast<void*>(g->LoadAsset<KX_Settings>(c.asset, &err));
        EXPECT_EQ(loaded, nullptr);
        // The expected text starts at the full path of the file. For the zero drift time it is the
        // folder, then "/assets/", then "Settings.json: /driftTime: expected 0.01..1000000, found
        // 0".
        EXPECT_NE(err.find(data.Dir() + "/assets/" + c.error), std::string::npos) << err;
        EXPECT_EQ(roster ? static_cast<void*>(KX_PlayerCars::Instance(*g))
                         : static_cast<void*>(KX_Settings::Instance(*g)),
                  nullptr)
            << "the accessor gives nothing too";
    }
}

// A roster car may be a variant: its identity and its CarController are looked for down the
// chain of bases, and a chain that breaks is refused with the file and JSON path.
TEST(RosterVariants, AreFollowedToTheirBaseAndABrokenChainIsRefused) {
    namespace fs = std::filesystem;
    // One folder serves all the cases: the prefabs are written once and just the roster file
    // changes from round to round.
    ScratchData scratch;
    // Our own prefabs folder in place of the shipped one.
    const fs::path prefabs = fs::path(scratch.Dir()) / "prefabs";
    // fs::remove takes away a single entry. A symbolic link goes without its target being touched,
    // whereas a folder with content would make this call throw.
    fs::remove(prefabs);
    auto write = [&](const std::string& name, const std::string& json) {
        const fs::path file = prefabs / (name + ".json");
        // Names contain a folder, such as "Things/Good", and an ofstream does not create missing
        // folders.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << json;
    };
    write("Things/Good", R"({"name": "Good", "components": [{"type": "CarController"}]})");
    write("Things/Prop", R"({"name": "Prop"})");
    // The variant's empty component list does not take away the CarController of its base. It
    // gives no name either, so its root keeps the base's "Good", which is also the name of the
    // variant's file.
    write("Player Cars/Good", R"({"prefab": "Things/Good", "components": []})");
    // The base is called "Prop" like the variant, so the name rule is met and the missing
    // CarController is the one thing left to refuse.
    write("Player Cars/Prop", R"({"prefab": "Things/Prop"})");
    // The base has the controller this time, but the variant's own name "Other" wins over the
    // inherited "Good" and no longer matches the file name "Renamed".
    write("Player Cars/Renamed", R"({"prefab": "Things/Good", "name": "Other"})");
    // A prefab that is its own base never reaches an end, so the limit on the depth of the chain
    // is what stops the search.
    write("Player Cars/Loop", R"({"prefab": "Player Cars/Loop"})");
    // The expected message for this one ends after the colon, because the reason why the base
    // could not be read follows there.
    write("Player Cars/Lost", R"({"prefab": "Things/Nope"})");
    const struct {
        const char* car;
        const char* error;  // empty: the roster loads
    } cases[] = {
        {"Good", ""},
        {"Prop", "prefab 'Player Cars/Prop' has no CarController on its root object"},
        {"Renamed", "prefab 'Player Cars/Renamed' must have its root object named \"Renamed\""},
        {"Loop", "prefab 'Player Cars/Loop' is a variant chain deeper than 16"},
        {"Lost", "prefab 'Player Cars/Lost': its base 'Things/Nope': "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.car);
        // For the first case this writes {"playerCars": [{"car": "Player Cars/Good"}]} over the
        // roster of the round before. The new Game below then reads it afresh, since a Game keeps
        // the roster it has loaded.
        scratch.WriteAsset("PlayerCars", std::string(R"({"playerCars": [{"car": "Player Cars/)") +
                                             c.car + R"("}]})");
        auto g = MakeDataGame(scratch.Dir(), {RegisterGameplayTypes});
        std::string err;
        const KX_PlayerCars* roster = g->LoadAsset<KX_PlayerCars>("PlayerCars", &err);
        if (*c.error == 0) {
            ASSERT_NE(roster, nullptr) << err;
            // The entry keeps the variant's identity, not that of the base which supplied the
            // controller.
            EXPECT_EQ(roster->playerCars.at(0).car.CarName(), c.car);
            continue;
        }
        EXPECT_EQ(roster, nullptr);
        // A broken prefab is reported at the roster entry that names it, so the message gives both
        // the place in the roster and the cause in the chain.
        EXPECT_NE(err.find("PlayerCars.json: /playerCars/0/car: " + std::string(c.error)),
                  std::string::npos)
            << err;
    }
}

TEST(LayerMaskField, ReadsANumberOrNamesAndWritesTheMask) {
    auto g = MakeDataGame(ShippedData(), {RegisterGameplayTypes});
    FieldReader r;
    // Layer names are resolved through the reader's game. Without this line the named list below
    // would be refused, as the last part of the test shows.
    r.game = g.get();
    LayerMask m;
    ASSERT_TRUE(FieldCodec<LayerMask>::Read(Json::parse(R"(["Default", "Building"])"), m, r))
        << r.error;
    // Default is layer 0 and Building is layer 12, so the mask is 1 + 4096 = 4097. It is written
    // back as that number, not as names, so a list of names does not survive a round trip as a
    // list.
    EXPECT_EQ(m.bits, (1u << 0) | (1u << 12));
    EXPECT_EQ(FieldCodec<LayerMask>::Write(m), Json(4097));
    // 4294967295 is 2^32 - 1, a mask with all 32 bits set. It does not fit a signed int, so the
    // reader has to accept the unsigned range.
    ASSERT_TRUE(FieldCodec<LayerMask>::Read(Json(4294967295u), m, r));
    EXPECT_TRUE(m.Contains(31));
    FieldReader outside;  // no game: names cannot be checked
    // m still holds all 32 bits from the step before. "Default" alone would have given a mask
    // without bit 31, so the check below notices any overwrite.
    EXPECT_FALSE(FieldCodec<LayerMask>::Read(Json::parse(R"(["Default"])"), m, outside));
    EXPECT_TRUE(m.Contains(31)) << "a refused value leaves the field alone";
}

}  // namespace
}  // namespace kx::test
