#pragma once
// Wheel rays of one car. Rays skip the car's own body, anything without contact response
// (trigger volumes) and objects outside the collision mask. Against boxes and planes the ray is
// solved exactly in the shape's frame, so a ground box of any size gives millimetre-true
// contacts (Bullet's iterative convex ray test drifts by centimetres on kilometre boxes).
#include <btBulletDynamicsCommon.h>

#include <vector>

namespace kx {

struct RayHit {
    bool hit = false;
    float distance = 0.0f;  ///< m from the ray's start
    btVector3 point{0, 0, 0};
    btVector3 normal{0, 1, 0};  ///< faces the ray's start
    const btCollisionObject* object = nullptr;
};

class WheelRaycaster : public btVehicleRaycaster {
public:
    /// `self` is the car's own body; `mask` is matched against the objects' filter groups.
    WheelRaycaster(btCollisionWorld& world, const btCollisionObject* self, int mask);

    void SetMask(int mask) { mask_ = mask; }
    int Mask() const { return mask_; }
    /// The car's own body, when the world has rebuilt it.
    void SetSelf(const btCollisionObject* self) { self_ = self; }
    /// Other colliders that belong to the car (bumpers, the drift helper) and must be skipped;
    /// the caller removes them before they are freed.
    void AddIgnored(const btCollisionObject* object);
    void RemoveIgnored(const btCollisionObject* object);

    /// Whether a wheel ray may hit this object at all.
    bool Accepts(const btCollisionObject* object) const;

    /// Collects the objects a wheel could touch inside this box; wheel queries of the step use
    /// this list instead of walking the broadphase once per ray. In a heap of bodies only the
    /// fixed ones and the nearest others are kept, up to kMaxCandidates.
    void GatherCandidates(const btVector3& aabbMin, const btVector3& aabbMax);
    /// Drops the step's candidates: the world may free any of them before the next step.
    void ForgetCandidates();

    /// Closest hit among the gathered candidates along from → to.
    RayHit CastAmongCandidates(const btVector3& from, const btVector3& to) const;

    /// Closest hit among the gathered candidates of a convex shape swept from → to; distance
    /// is how far the shape's origin travelled.
    RayHit SweepAmongCandidates(const btConvexShape& shape, const btTransform& from,
                                const btTransform& to) const;

    /// How many gathered candidates overlap this box; `concave` tells whether any of them is a
    /// mesh (where one ray cannot tell a kerb from the road).
    int CandidatesIn(const btVector3& aabbMin, const btVector3& aabbMax, bool& concave) const;

    /// Closest hit over the whole world with the same filtering (for one-off queries).
    RayHit Cast(const btVector3& from, const btVector3& to) const;

    /// btVehicleRaycaster: the same filtered ray over the whole world.
    void* castRay(const btVector3& from, const btVector3& to,
                  btVehicleRaycasterResult& result) override;

private:
    static constexpr size_t kMaxCandidates = 32;  // far more than a wheel ever stands near
    static constexpr size_t kKeptCandidates = 64;
    static constexpr int kScannedParts = 8;  // smaller compounds are looked at every time

    btCollisionWorld& world_;
    const btCollisionObject* self_;
    int mask_;
    std::vector<const btCollisionObject*> ignored_;
    std::vector<btCollisionObject*> candidates_;
    // Whether a large compound (the tiled ground) is all boxes, looked up once and kept only
    // while it is among the candidates, so the list never outgrows what the wheels are near.
    struct CompoundKind {
        const btCollisionShape* shape;
        bool boxes;
        int parts;
    };
    mutable std::vector<CompoundKind> compoundKinds_;
    /// Boxes, planes and compounds of boxes: shapes with flat faces the exact ray test handles.
    bool IsFlatFaced(const btCollisionShape* shape) const;
};

/// Exact ray test against one object; false when the ray misses it.
bool RayTestObject(const btVector3& from, const btVector3& to, btCollisionObject* object,
                   RayHit& hit);

}  // namespace kx
