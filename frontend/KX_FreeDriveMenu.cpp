/*
 * Links the drift toggle and the free-drive button to stored preferences and the scene loader.
 * Start copies the stored choice into the toggle, SetDriftMode writes it back, and StartFreeDrive
 * hands the load to the carrier.
 */
#include "frontend/KX_FreeDriveMenu.h"

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Toggle.h"
#include "frontend/PersistentCarrier.h"

namespace kx {

namespace {
constexpr int kFreeDriveScene = 1;
}

void KX_FreeDriveMenu::Describe(TypeBuilder<KX_FreeDriveMenu>& type) {
    KX_FIELDS(type, driftModeToggle);
    KX_OPERATIONS(type, SetDriftMode, StartFreeDrive);
}

void KX_FreeDriveMenu::Start() {
    // Setting the toggle without notifying keeps this initial display from running its change
    // handler. Only a stored 1 shows as on; the default 0 and other values show as off.
    if (Toggle* t = driftModeToggle.Get())
        t->SetIsOnWithoutNotify(GetGame().Prefs().Get(kDriftMode) == 1);
}

void KX_FreeDriveMenu::SetDriftMode(bool on) { GetGame().Prefs().Set(kDriftMode, on ? 1 : 0); }

void KX_FreeDriveMenu::StartFreeDrive() {
    PersistentCarrier* carrier = PersistentCarrier::Instance(GetGame());
    if (!carrier) {
        GetGame().ReportError("KX_FreeDriveMenu: no PersistentCarrier to load free driving");
        return;
    }
    carrier->NotifyAndLoadScene(kFreeDriveScene, false);
}

}  // namespace kx
