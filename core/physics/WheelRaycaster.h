#pragma once
// Wheel rays for btRaycastVehicle through the game's layers: Bullet's default raycaster would hit
// triggers and the car's own chassis.
#include <BulletDynamics/Vehicle/btVehicleRaycaster.h>

#include <cstdint>

#include "core/physics/BodyId.h"
#include "core/physics/LayerTable.h"

namespace kx {

class PhysicsWorld;

class WheelRaycaster final : public btVehicleRaycaster {
public:
    /// Rays see solid bodies on `layerMask` and never `chassis`. The world must outlive this.
    WheelRaycaster(PhysicsWorld& world, BodyId chassis, uint32_t layerMask = kDefaultRaycastLayers);

    /// Bullet's interface: the hit body's btRigidBody, or null when the wheel hangs free.
    void* castRay(const btVector3& from, const btVector3& to,
                  btVehicleRaycasterResult& result) override;

    void SetLayerMask(uint32_t layerMask) { layerMask_ = layerMask; }
    /// The body the last ray hit (the ground under the wheel), null after a miss.
    BodyId LastHit() const { return lastHit_; }

private:
    PhysicsWorld& world_;
    BodyId chassis_;
    uint32_t layerMask_;
    BodyId lastHit_;
};

}  // namespace kx
