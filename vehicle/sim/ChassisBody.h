#pragma once
// A chassis rigid body built from a CarParams: its chassis box around a body origin at the
// centre of mass. The game builds its bodies in the physics world; tests, benchmarks and tools
// use this one.
#include <btBulletDynamicsCommon.h>

#include <memory>

#include "core/base/Math.h"
#include "vehicle/sim/CarParams.h"

namespace kx {

class ChassisBody {
public:
    /// Adds the body to `world` with the car frame at `position`/`rotation`; removed again when
    /// the ChassisBody goes away.
    ChassisBody(btDiscreteDynamicsWorld& world, const CarParams& params, Vec3 position,
                Quat rotation = Quat::Identity(), int group = btBroadphaseProxy::DefaultFilter,
                int mask = btBroadphaseProxy::AllFilter);
    ~ChassisBody();
    ChassisBody(const ChassisBody&) = delete;
    ChassisBody& operator=(const ChassisBody&) = delete;

    btRigidBody& Body() { return *body_; }

private:
    btDiscreteDynamicsWorld& world_;
    std::unique_ptr<btBoxShape> box_;
    std::unique_ptr<btCompoundShape> shape_;
    std::unique_ptr<btDefaultMotionState> motion_;
    std::unique_ptr<btRigidBody> body_;
};

}  // namespace kx
