/*
 * Binds the car roster asset to its JSON fields and refuses a roster with a nameless or repeated
 * car. Describe wraps the setter of playerCars, so the check runs each time the field is set
 * through it.
 */
#include "gameplay/KX_PlayerCars.h"

#include <set>

#include "core/runtime/TypeBuilder.h"

namespace kx {

void SelectablePlayerCars::Describe(RecordBuilder<SelectablePlayerCars>& record) {
    KX_FIELDS(record, car, price, diamond);
}

void KX_PlayerCars::Describe(TypeBuilder<KX_PlayerCars>& type) {
    KX_FIELDS(type, playerCars);
    // Two entries of one car would share its ownership and set-up keys.
    for (FieldInfo& f : type.Info().fields) {
        if (f.name != "playerCars") continue;
        // The capture takes the old setter before the assignment replaces it.
        f.set = [inner = f.set](void* self, const Json& j, FieldReader& r) {
            auto& roster = static_cast<KX_PlayerCars*>(self)->playerCars;
            // Kept so that a failed check below can put the previous roster back.
            std::vector<SelectablePlayerCars> before = roster;
            if (!inner(self, j, r)) return false;
            std::set<std::string> seen;
            for (size_t i = 0; i < roster.size(); ++i) {
                if (roster[i].car.Empty()) {
                    roster = std::move(before);
                    r.Fail("/car: a roster entry needs a car");
                    return r.Nest(std::to_string(i));
                }
                // With cars A, B, A the insert fails at i = 2, and the error is nested under that
                // index.
                if (!seen.insert(roster[i].car.name).second) {
                    const std::string name = roster[i].car.name;
                    roster = std::move(before);
                    r.Fail("/car: '" + name + "' is in the roster twice");
                    return r.Nest(std::to_string(i));
                }
            }
            return true;
        };
    }
}

KX_PlayerCars* KX_PlayerCars::Instance(Game& game) {
    return game.LoadAsset<KX_PlayerCars>(kResourceName);
}

}  // namespace kx
