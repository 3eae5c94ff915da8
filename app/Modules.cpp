#include "app/Modules.h"

#include "core/ui/UiTypes.h"
#include "vehicle/VehicleTypes.h"

namespace kx {

std::vector<std::function<void(TypeRegistry&)>> GameModules() {
    return {RegisterUiTypes, RegisterVehicleTypes};
}

}  // namespace kx
