#pragma once
// One wheel of a car: its place on the car, its live set-up and the model that shows it. The
// car's data file gives the set-up when the car starts; after that the record is the set-up,
// and a changed value reaches the running physics on the next fixed step.
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Ref.h"
#include "vehicle/sim/CarParams.h"

namespace kx {

class GameObject;

KX_EXTERNAL_RECORD(WheelSetup)

class CarWheel : public Component {
    KX_COMPONENT(CarWheel, Component)
    /// 0 front left, 1 front right, 2 rear left, 3 rear right.
    int index = 0;
    WheelSetup setup;
    /// The visible wheel; its world pose follows the simulated wheel every frame.
    Ref<GameObject> wheelModel;

    bool IsFront() const { return index == 0 || index == 1; }
};

}  // namespace kx
