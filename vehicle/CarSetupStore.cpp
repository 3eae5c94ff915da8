/*
 * Ties each wheel item to a key suffix, an axle and a field of WheelSetup, and uses that one table
 * to look up, check and write values. Load goes from the profile to the wheels: it builds each
 * key, looks for a float and hands it to Apply. Store goes through Apply first and then into the
 * profile. Apply works in two passes, so a car is never left with just some of its wheels changed.
 */
#include "vehicle/CarSetupStore.h"

#include <array>

#include "core/prefs/PrefsStore.h"
#include "core/runtime/Game.h"
#include "core/runtime/GameObject.h"
#include "vehicle/CarController.h"
#include "vehicle/sim/CarParams.h"

namespace kx {

namespace {
// The axle says which wheels an item touches and the member pointer which of their values, so
// Apply needs no case per item.
struct ItemInfo {
    WheelSetupItem item;
    const char* suffix;
    enum Axle { Front, Rear, All } axle;
    float WheelSetup::*field;
};

// Rows stand in the order of WheelSetupItem because InfoOf uses the enum value as the index.
// RearCamber is 1 and finds the second row; a row out of place would give an item the suffix and
// field of another.
constexpr std::array<ItemInfo, 10> kItems{{
    {WheelSetupItem::FrontCamber, "_FrontCamber", ItemInfo::Front, &WheelSetup::camber},
    {WheelSetupItem::RearCamber, "_RearCamber", ItemInfo::Rear, &WheelSetup::camber},
    {WheelSetupItem::WheelRadius, "_WheelRadius", ItemInfo::All, &WheelSetup::radius},
    {WheelSetupItem::WheelOffset, "_WheelOffset", ItemInfo::All, &WheelSetup::offset},
    {WheelSetupItem::FrontSuspensionsDistance, "_FrontSuspensionsDistance", ItemInfo::Front,
     &WheelSetup::suspensionDistance},
    {WheelSetupItem::RearSuspensionsDistance, "_RearSuspensionsDistance", ItemInfo::Rear,
     &WheelSetup::suspensionDistance},
    {WheelSetupItem::FrontSuspensionsSpring, "_FrontSuspensionsSpring", ItemInfo::Front,
     &WheelSetup::spring},
    {WheelSetupItem::RearSuspensionsSpring, "_RearSuspensionsSpring", ItemInfo::Rear,
     &WheelSetup::spring},
    {WheelSetupItem::FrontSuspensionsDamper, "_FrontSuspensionsDamper", ItemInfo::Front,
     &WheelSetup::damper},
    {WheelSetupItem::RearSuspensionsDamper, "_RearSuspensionsDamper", ItemInfo::Rear,
     &WheelSetup::damper},
}};

constexpr std::array<WheelSetupItem, 10> kItemList{WheelSetupItem::FrontCamber,
                                                   WheelSetupItem::RearCamber,
                                                   WheelSetupItem::WheelRadius,
                                                   WheelSetupItem::WheelOffset,
                                                   WheelSetupItem::FrontSuspensionsDistance,
                                                   WheelSetupItem::RearSuspensionsDistance,
                                                   WheelSetupItem::FrontSuspensionsSpring,
                                                   WheelSetupItem::RearSuspensionsSpring,
                                                   WheelSetupItem::FrontSuspensionsDamper,
                                                   WheelSetupItem::RearSuspensionsDamper};

const ItemInfo& InfoOf(WheelSetupItem item) { return kItems[static_cast<size_t>(item)]; }

bool Affects(const ItemInfo& info, const CarWheel& w) {
    // Comparing the two flags covers both axles: for wheel index 2, a Front row gives true ==
    // false and is skipped, while a Rear row gives false == false and applies.
    return info.axle == ItemInfo::All || (info.axle == ItemInfo::Front) == w.IsFront();
}

}  // namespace

const char* CarSetupStore::Suffix(WheelSetupItem item) { return InfoOf(item).suffix; }

std::optional<WheelSetupItem> CarSetupStore::ItemOf(std::string_view suffix) {
    for (const ItemInfo& i : kItems) {
        const std::string_view s = i.suffix;
        if (suffix == s || suffix == s.substr(1)) return i.item;
    }
    return std::nullopt;
}

std::span<const WheelSetupItem> CarSetupStore::Items() { return kItemList; }

std::string CarSetupStore::Key(const CarController& car, WheelSetupItem item) {
    // Cars whose root objects share a name also share their stored values.
    return car.Owner().Root().Name() + Suffix(item);
}

bool CarSetupStore::Apply(CarController& car, WheelSetupItem item, float value,
                          std::string& error) {
    const ItemInfo& info = InfoOf(item);
    // Check every wheel first, so a refused value leaves all of them as they were.
    for (const auto& r : car.wheels) {
        CarWheel* w = r.Get();
        if (!w || !Affects(info, *w)) continue;
        // The whole candidate is checked, not just the new value, so another field that is already
        // out of range also refuses the change.
        WheelSetup candidate = w->setup;
        candidate.*info.field = value;
        // Skipping the underscore gives messages such as "FrontCamber.camber: expected a value in
        // [-30, 30], got 45".
        if (!ValidateWheelSetup(candidate, info.suffix + 1, error)) return false;
    }
    for (const auto& r : car.wheels)
        if (CarWheel* w = r.Get(); w && Affects(info, *w)) w->setup.*info.field = value;
    return true;
}

void CarSetupStore::Load(CarController& car, const PrefsStore& prefs) {
    for (const ItemInfo& i : kItems) {
        const std::string key = Key(car, i.item);
        // Only a stored float applies: a default of 0 would drop the car onto zero springs. A key
        // of another type is reported by the profile and left alone.
        const std::optional<float> stored = prefs.Find<float>(key);
        if (!stored) continue;
        std::string error;
        if (!Apply(car, i.item, *stored, error))
            car.GetGame().ReportError("loadStoredStats: stored " + key + " refused: " + error);
    }
}

bool CarSetupStore::Store(CarController& car, PrefsStore& prefs, WheelSetupItem item, float value,
                          std::string& error) {
    // Applying first keeps a refused value out of the profile, where each later Load would only
    // report it again.
    if (!Apply(car, item, value, error)) return false;
    prefs.Set<float>(Key(car, item), value);
    return true;
}

}  // namespace kx
