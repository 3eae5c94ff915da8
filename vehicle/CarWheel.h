#pragma once
// One wheel of a car: its place on the car, its live set-up and the model that shows it. The
// car's data file gives the set-up when the car starts; after that the fields are the set-up,
// and a changed field reaches the running physics on the next fixed step.
#include "core/runtime/Component.h"
#include "core/runtime/Ref.h"

namespace kx {

class GameObject;

class CarWheel : public Component {
public:
    /// 0 front left, 1 front right, 2 rear left, 3 rear right.
    int index = 0;
    float radius = 0.34f;                 ///< m
    float camber = 0.0f;                  ///< degrees; negative tilts the top inwards
    float offset = 0.0f;                  ///< m along the axle, positive moves outwards
    float suspensionDistance = 0.3f;      ///< m of travel
    float spring = 35000.0f;              ///< N/m
    float damper = 4500.0f;               ///< N·s/m
    float targetPosition = 0.5f;          ///< 0..1, where the wheel rests, 0 = fully extended
    float forceAppPointDistance = 0.15f;  ///< m above the contact where tyre forces act
    /// The visible wheel; its world pose follows the simulated wheel every frame.
    Ref<GameObject> wheelModel;

    bool IsFront() const { return index == 0 || index == 1; }
};

}  // namespace kx
