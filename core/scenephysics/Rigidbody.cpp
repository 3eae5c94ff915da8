/*
 * Forwards a rigid body's calls to the body that the physics system holds for it in a physics
 * world. Enabling marks the component for building and disabling removes its body. The accessors
 * in between look up the world and body afresh through Live, so no body id is cached here. Without
 * a world, reads give zero, false or whatever id the system returns, and writes are dropped.
 */
#include "core/scenephysics/Rigidbody.h"

#include "core/runtime/Game.h"
#include "core/runtime/TypeBuilder.h"
#include "core/scenephysics/PhysicsSystem.h"

namespace kx {

namespace {
// The world and body of a rigid body, built first if it is still pending.
std::pair<PhysicsWorld*, BodyId> Live(const Rigidbody& rb) {
    // Sync handles everything pending, not just this body, and runs again on each call while no
    // world is found. The world can still be null afterwards, so callers test it before use.
    auto& sys = rb.GetGame().Get<PhysicsSystem>();
    if (!sys.WorldOfBody(rb)) sys.Sync();
    return {sys.WorldOfBody(rb), sys.BodyOf(rb)};
}
}  // namespace

void Rigidbody::OnEnable() { GetGame().Get<PhysicsSystem>().MarkDirty(*this); }
void Rigidbody::OnDisable() { GetGame().Get<PhysicsSystem>().Remove(*this); }

BodyId Rigidbody::Body() const { return Live(*this).second; }

Vec3 Rigidbody::Velocity() const {
    auto [w, b] = Live(*this);
    // Two fallbacks: no world gives zero, and so does a world that returns no value for this body.
    return w ? w->LinearVelocity(b).value_or(Vec3{}) : Vec3{};
}
void Rigidbody::SetVelocity(Vec3 v) {
    if (auto [w, b] = Live(*this); w) w->SetLinearVelocity(b, v);
}
Vec3 Rigidbody::AngularVelocity() const {
    auto [w, b] = Live(*this);
    return w ? w->AngularVelocity(b).value_or(Vec3{}) : Vec3{};
}
void Rigidbody::SetAngularVelocity(Vec3 v) {
    if (auto [w, b] = Live(*this); w) w->SetAngularVelocity(b, v);
}
void Rigidbody::AddForce(Vec3 f) {
    // A force given while there is no world is lost, not queued for later.
    if (auto [w, b] = Live(*this); w) w->ApplyForce(b, f);
}
void Rigidbody::AddForceAtPosition(Vec3 f, Vec3 p) {
    if (auto [w, b] = Live(*this); w) w->ApplyForceAt(b, f, p);
}
void Rigidbody::AddImpulse(Vec3 i) {
    if (auto [w, b] = Live(*this); w) w->ApplyImpulse(b, i);
}
void Rigidbody::AddTorque(Vec3 t) {
    if (auto [w, b] = Live(*this); w) w->ApplyTorque(b, t);
}
bool Rigidbody::IsSleeping() const {
    auto [w, b] = Live(*this);
    return w && w->IsSleeping(b).value_or(false);
}
void Rigidbody::Sleep() {
    if (auto [w, b] = Live(*this); w) w->Sleep(b);
}
void Rigidbody::WakeUp() {
    if (auto [w, b] = Live(*this); w) w->Wake(b);
}

// RegisterPhysicsTypes lists the same fields and properties, so a change to one list concerns the
// other.
void Rigidbody::Describe(TypeBuilder<Rigidbody>& type) {
    KX_FIELDS(type, mass, isKinematic, useGravity, drag, angularDrag, useCenterOfMass, centerOfMass,
              continuousCollision, allowSleep);
    type.Property("velocity", &Rigidbody::Velocity);
    type.Property("angularVelocity", &Rigidbody::AngularVelocity);
    type.Property("isSleeping", &Rigidbody::IsSleeping);
}

}  // namespace kx
