#pragma once
// The garage's wheel set-up of each car, kept in the profile under the car key (the name of the
// car's root object) followed by a fixed suffix, such as "Car3_FrontCamber".
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kx {

class CarController;
class PrefsStore;

enum class WheelSetupItem {
    FrontCamber,
    RearCamber,
    WheelRadius,
    WheelOffset,
    FrontSuspensionsDistance,
    RearSuspensionsDistance,
    FrontSuspensionsSpring,
    RearSuspensionsSpring,
    FrontSuspensionsDamper,
    RearSuspensionsDamper,
};

class CarSetupStore {
public:
    /// "_FrontCamber", "_RearCamber", ...
    static const char* Suffix(WheelSetupItem item);
    /// The item of a suffix, with or without its leading underscore.
    static std::optional<WheelSetupItem> ItemOf(std::string_view suffix);
    static std::span<const WheelSetupItem> Items();
    static std::string Key(const CarController& car, WheelSetupItem item);

    /// Sets the value on the wheels it belongs to (front, rear or all). A value the wheels
    /// cannot take is refused with the reason and changes nothing.
    static bool Apply(CarController& car, WheelSetupItem item, float value, std::string& error);
    /// Applies every stored item of the car; items never stored (or stored as another type, which
    /// the profile reports) keep the car's own values, and a stored value the wheels cannot take
    /// is reported with its key and skipped.
    static void Load(CarController& car, const PrefsStore& prefs);
    /// Applies the value and, when the wheels took it, writes its key.
    static bool Store(CarController& car, PrefsStore& prefs, WheelSetupItem item, float value,
                      std::string& error);
};

}  // namespace kx
