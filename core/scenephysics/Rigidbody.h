#pragma once
// A simulated body: the colliders on its object and below it (down to another Rigidbody) make
// its shape. The physics step writes its pose back to the object.
#include "core/base/Math.h"
#include "core/physics/BodyId.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"

namespace kx {

class Rigidbody : public Component {
    KX_COMPONENT(Rigidbody, Component)
    float mass = 1;
    bool isKinematic = false;
    bool useGravity = true;
    float drag = 0;  ///< 0..1 of velocity lost per second
    float angularDrag = 0.05f;
    bool useCenterOfMass = false;
    Vec3 centerOfMass{};  ///< body space, when useCenterOfMass
    bool continuousCollision = false;
    bool allowSleep = true;

    /// m/s; zero before the body exists.
    Vec3 Velocity() const;
    void SetVelocity(Vec3 v);
    /// rad/s.
    Vec3 AngularVelocity() const;
    void SetAngularVelocity(Vec3 w);
    void AddForce(Vec3 force);
    void AddForceAtPosition(Vec3 force, Vec3 worldPoint);
    void AddImpulse(Vec3 impulse);
    void AddTorque(Vec3 torque);
    bool IsSleeping() const;
    void Sleep();
    void WakeUp();
    /// The body in the scene's physics world (null until the next fixed step after enabling).
    BodyId Body() const;

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace kx
